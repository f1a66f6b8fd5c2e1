#pragma once
// A share file read over SMB, for the file copy and the LOCAL protocol. libsmbclient blocks in
// each call until the server answers, for as long as its timeout allows; so a worker thread of
// the source's own makes every call of the library (one context, used by that thread alone),
// reading a few blocks ahead, and the window's thread waits for each result in slices of
// kPumpSliceMs, pumping the window's events in between: a cancel is heard within a slice even
// while the server holds a read. The worker also keeps the network busy while the window's
// thread writes.
//
// A source given up while its worker is still inside the library (a cancel, a failure, the
// end of a copy) leaves the worker to finish that call alone. The worker owns all the call
// touches (context, buffers, credentials), shared with the source only through a state that
// lives as long as either of them, so nothing is freed under it; it then frees its context.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CopySource.h"
#include "SmbFile.h"

// What the source and its worker share (SmbCopySource.cpp).
struct TSmbReadAhead;

class TSmbCopySource : public ICopySource {
  public:
    // Opens the file at url (smb://server/share/path) with credentials, waiting in pumped
    // slices. Raises EPathError naming url with the reason (see TSmbFile::Open); a stop asked
    // meanwhile, by the user's cancel (CancelRequested) or a non-zero *cancel, raises it with
    // ECANCELED. cancel may be null and is read during every wait.
    TSmbCopySource(const std::string& url, const TSmbCredentials& credentials,
                   const volatile int32_t* cancel);
    // Lets the worker go: it stops reading ahead and frees its context on its own.
    ~TSmbCopySource() override;
    TSmbCopySource(const TSmbCopySource&) = delete;
    TSmbCopySource& operator=(const TSmbCopySource&) = delete;

    int64_t Size() const override { return FSize; }
    int64_t ModifiedAt() const override { return FModifiedAt; }
    // Reads up to count bytes, waiting in pumped slices for the worker when it has nothing
    // ready; a stop asked meanwhile gives -1 with errno ECANCELED.
    int64_t Read(void* buffer, int64_t count) override;
    // Only before the first Read, when the worker has read nothing yet (a resumed copy starts
    // there): the worker reads from offset on. ESPIPE once reading has begun.
    int Seek(int64_t offset) override;

  private:
    bool StopAsked() const;
    bool WaitForWorker(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
    int NextBlock();
    void Abandon();

    std::shared_ptr<TSmbReadAhead> FShared;
    const volatile int32_t* FCancel;
    int64_t FSize = 0;
    int64_t FModifiedAt = 0;
    std::vector<uint8_t> FBlock;  // the block being handed out
    size_t FBlockUsed = 0;        // how much of it has been
};
