#pragma once
// A copy source opened and read on a worker thread of its own, a few blocks ahead, while the
// window's thread waits for each result in slices of kPumpSliceMs, pumping the window's events
// in between. A share that stops answering holds an open, a status query or a read in the
// system (a mounted share) or in the SMB library for as long as their timeouts allow, or for
// ever; with the calls on the worker, a cancel is heard within a slice all the same. The worker
// also keeps the share busy while the window's thread writes.
//
// A source given up while its worker is still inside a call (a cancel, a failure, the end of a
// copy) leaves the worker to finish that call alone. The worker owns the source it opened and
// everything its calls touch, shared with this source only through a state that lives as long
// as either of them, so nothing is freed under it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CopySource.h"

// Bytes asked of the source per read, and how many such blocks the worker reads ahead: it has
// read at most kReadAheadBlocks + 1 blocks beyond what the reader has taken.
constexpr size_t kReadAheadBlockSize = 1 << 20;
constexpr size_t kReadAheadBlocks = 4;

// What the worker opened: the source, and its name as messages give it.
struct TOpenedSource {
    std::unique_ptr<ICopySource> Source;
    std::string Name;
};

// Opens a source on the worker; raises EPathError when it cannot. It must hold nothing that
// may go before the worker does: it can outlive everything but what it owns.
using TSourceOpener = std::function<TOpenedSource()>;

// What the source and its worker share (ReadAheadSource.cpp).
struct TReadAhead;

class TReadAheadSource : public ICopySource {
  public:
    // Runs open on the worker, waiting in pumped slices. Raises the EPathError open raised; a
    // stop asked meanwhile, by the user's cancel (CancelRequested) or a non-zero *cancel,
    // raises one for what with ECANCELED. cancel may be null and is read during every wait.
    TReadAheadSource(const std::string& what, TSourceOpener open, const volatile int32_t* cancel);
    // Lets the worker go: it stops reading ahead and frees the source on its own.
    ~TReadAheadSource() override;
    TReadAheadSource(const TReadAheadSource&) = delete;
    TReadAheadSource& operator=(const TReadAheadSource&) = delete;

    // The name the opener gave the source.
    const std::string& Name() const { return FName; }
    int64_t Size() const override { return FSize; }
    int64_t ModifiedAt() const override { return FModifiedAt; }
    // Reads up to count bytes, waiting in pumped slices for the worker when it has nothing
    // ready; a stop asked meanwhile gives -1 with errno ECANCELED.
    int64_t Read(void* buffer, int64_t count) override;
    // Only before the first Read, when the worker has read nothing yet (a resumed copy starts
    // there): the worker reads from offset on. ESPIPE once reading has begun.
    int Seek(int64_t offset) override;

  private:
    bool WaitForWorker(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
    int NextBlock();
    void Abandon();

    std::shared_ptr<TReadAhead> FShared;
    const volatile int32_t* FCancel;
    std::string FName;
    int64_t FSize = 0;
    int64_t FModifiedAt = 0;
    std::vector<uint8_t> FBlock;  // the block being handed out
    size_t FBlockUsed = 0;        // how much of it has been
};
