#include "platform/ReadAheadSource.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/FolderWalk.h"
#include "platform/Pump.h"

struct TReadAhead {
    std::mutex Lock;
    std::condition_variable Changed;
    // Told by the source.
    bool Reading = false;                     // blocks are wanted
    int64_t StartAt = 0;                      // where the first read begins
    bool Abandoned = false;                   // the source is gone
    std::vector<std::vector<uint8_t>> Spare;  // blocks handed out, for the worker to fill again
    // Told by the worker.
    bool Opened = false;             // the open has ended, as OpenFailure says
    std::exception_ptr OpenFailure;  // what the opener raised
    std::string Name;
    int64_t Size = 0;
    int64_t ModifiedAt = 0;
    std::deque<std::vector<uint8_t>> Blocks;  // read ahead, in order
    bool Ended = false;                       // no block follows those in Blocks
    int ReadError = 0;                        // the errno when a failed read ended them
};

namespace {

// An empty block to read into: one handed back by the source, or a new one.
std::vector<uint8_t> TakeSpare(TReadAhead& shared) {
    std::lock_guard<std::mutex> lock(shared.Lock);
    if (shared.Spare.empty()) return {};
    std::vector<uint8_t> block = std::move(shared.Spare.back());
    shared.Spare.pop_back();
    return block;
}

// Reads blocks ahead, from where the source asked the first read to begin, while they are
// wanted and there is room, until the end, a failed read, or the source is gone.
void ReadAhead(TReadAhead& shared, ICopySource& source) {
    for (bool first = true;; first = false) {
        int64_t startAt = 0;
        {
            std::unique_lock<std::mutex> lock(shared.Lock);
            shared.Changed.wait(lock, [&] {
                return shared.Abandoned ||
                       (shared.Reading && shared.Blocks.size() < kReadAheadBlocks);
            });
            if (shared.Abandoned) return;
            startAt = shared.StartAt;
        }
        std::vector<uint8_t> block = TakeSpare(shared);
        block.resize(kReadAheadBlockSize);
        const int seekError = first && startAt > 0 ? source.Seek(startAt) : 0;
        const int64_t got =
            seekError == 0 ? source.Read(block.data(), static_cast<int64_t>(block.size())) : -1;
        const int error = seekError != 0 ? seekError : errno;
        std::lock_guard<std::mutex> lock(shared.Lock);
        if (got > 0) {
            block.resize(static_cast<size_t>(got));
            shared.Blocks.push_back(std::move(block));
        } else {
            shared.Ended = true;
            shared.ReadError = got == 0 ? 0 : (error != 0 ? error : EIO);
        }
        shared.Changed.notify_all();
        if (got <= 0) return;
    }
}

// The worker's whole life: open the source, tell how that went, read ahead. The source is
// freed when it returns, whatever became of the TReadAheadSource.
void Work(std::shared_ptr<TReadAhead> shared, TSourceOpener open) {
    TOpenedSource opened;
    std::exception_ptr failure;
    try {
        opened = open();
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(shared->Lock);
        shared->Opened = true;
        shared->OpenFailure = failure;
        if (opened.Source) {
            shared->Name = opened.Name;
            shared->Size = opened.Source->Size();
            shared->ModifiedAt = opened.Source->ModifiedAt();
        }
        shared->Changed.notify_all();
    }
    if (opened.Source) ReadAhead(*shared, *opened.Source);
}

// The failure of the source what.
EPathError SourceError(const std::string& what, int error, const std::string& reason) {
    return EPathError("", TPathFailure{what, error, reason});
}

}  // namespace

TReadAheadSource::TReadAheadSource(const std::string& what, TSourceOpener open,
                                   const volatile int32_t* cancel)
    : FShared(std::make_shared<TReadAhead>()), FCancel(cancel) {
    try {
        std::thread(Work, FShared, std::move(open)).detach();
    } catch (const std::system_error& error) {
        throw SourceError(what, error.code().value(), error.what());
    }
    std::unique_lock<std::mutex> lock(FShared->Lock);
    if (!WaitForWorker(lock, [this] { return FShared->Opened; })) {
        lock.unlock();
        Abandon();
        throw SourceError(what, ECANCELED, std::strerror(ECANCELED));
    }
    if (FShared->OpenFailure) std::rethrow_exception(FShared->OpenFailure);
    FName = FShared->Name;
    FSize = FShared->Size;
    FModifiedAt = FShared->ModifiedAt;
}

TReadAheadSource::~TReadAheadSource() {
    Abandon();
}

int64_t TReadAheadSource::Read(void* buffer, int64_t count) {
    if (FBlockUsed == FBlock.size()) {
        if (const int error = NextBlock()) {
            errno = error;
            return -1;
        }
        if (FBlock.empty()) return 0;
    }
    const size_t given = std::min(static_cast<size_t>(count), FBlock.size() - FBlockUsed);
    std::memcpy(buffer, FBlock.data() + FBlockUsed, given);
    FBlockUsed += given;
    return static_cast<int64_t>(given);
}

int TReadAheadSource::Seek(int64_t offset) {
    std::lock_guard<std::mutex> lock(FShared->Lock);
    if (FShared->Reading) return ESPIPE;
    FShared->StartAt = offset;
    return 0;
}

// Waits, with lock held on the shared state, until ready() holds; every slice without it the
// window's events are pumped. False when a stop was asked first.
bool TReadAheadSource::WaitForWorker(std::unique_lock<std::mutex>& lock,
                                     const std::function<bool()>& ready) {
    while (!FShared->Changed.wait_for(lock, std::chrono::milliseconds(kPumpSliceMs), ready)) {
        lock.unlock();
        PumpEvents();
        const bool stop = CopyStopAsked(FCancel);
        lock.lock();
        if (stop) return false;
    }
    return true;
}

// Hands the finished block back and takes the next one from the worker, waiting for it: 0 with
// a block, or with none at the end; else the errno of a failed read, ECANCELED for a stop.
int TReadAheadSource::NextBlock() {
    std::unique_lock<std::mutex> lock(FShared->Lock);
    if (FBlock.capacity() > 0) FShared->Spare.push_back(std::move(FBlock));
    FBlock.clear();
    FBlockUsed = 0;
    FShared->Reading = true;
    FShared->Changed.notify_all();
    if (!WaitForWorker(lock, [this] { return !FShared->Blocks.empty() || FShared->Ended; }))
        return ECANCELED;
    if (FShared->Blocks.empty()) return FShared->ReadError;
    FBlock = std::move(FShared->Blocks.front());
    FShared->Blocks.pop_front();
    FShared->Changed.notify_all();
    return 0;
}

// Tells the worker that the source is gone.
void TReadAheadSource::Abandon() {
    std::lock_guard<std::mutex> lock(FShared->Lock);
    FShared->Abandoned = true;
    FShared->Changed.notify_all();
}
