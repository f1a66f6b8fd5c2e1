/*
 * Copies a source into a stream through one reused buffer, updating one progress record in place.
 * ReportProgress runs before the first read and after each written chunk, and its false answer
 * becomes ECANCELED. Reading starts where the source stands, so a resumed copy needs its Seek done
 * beforehand.
 */
#include "platform/CopyFileWithProgress.h"

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/Pump.h"

namespace {

using TClock = std::chrono::steady_clock;

// Calls the progress routine, pumps the window's events when the last pump is a slice ago, and
// answers whether the copy may go on.
bool ReportProgress(const TCopyProgress& state, const TCopyProgressRoutine& progress,
                    const volatile int32_t* cancel, TClock::time_point& lastPump) {
    if (progress && progress(state) != PROGRESS_CONTINUE) return false;
    if (CopyStopAsked(cancel)) return false;
    const TClock::time_point now = TClock::now();
    if (now - lastPump < std::chrono::milliseconds(kPumpSliceMs)) return true;
    lastPump = now;
    PumpEvents();
    // Asked again because the events just pumped may have set the flag or cancelled the run.
    return !CopyStopAsked(cancel);
}

}  // namespace

int CopyFileWithProgress(ICopySource& source, TStream& destination,
                         const TCopyProgressRoutine& progress, const volatile int32_t* cancel,
                         int64_t alreadyCopied) {
    const int64_t size = source.Size();
    // With alreadyCopied 100 and a 250-byte source, the totals start at 100 and reach 250 after
    // the remaining 150 bytes.
    TCopyProgress state{size, alreadyCopied, size, alreadyCopied, 1, CALLBACK_STREAM_SWITCH};
    TClock::time_point lastPump = TClock::now();
    if (!ReportProgress(state, progress, cancel, lastPump)) return ECANCELED;
    std::vector<uint8_t> buffer(kCopyChunkSize);
    state.CallbackReason = CALLBACK_CHUNK_FINISHED;
    for (;;) {
        const int64_t got = source.Read(buffer.data(), kCopyChunkSize);
        if (got < 0) return errno;
        if (got == 0) return 0;
        destination.WriteBuffer(buffer.data(), got);
        state.TotalBytesTransferred += got;
        state.StreamBytesTransferred = state.TotalBytesTransferred;
        // The last chunk is reported too, so a stop there returns ECANCELED although every byte
        // was written.
        if (!ReportProgress(state, progress, cancel, lastPump)) return ECANCELED;
    }
}
