#include "CopyFileWithProgress.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "Pump.h"

namespace {

using TClock = std::chrono::steady_clock;

// Writes all count bytes; 0 or the errno of the failure.
int WriteAll(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        ssize_t put = ::write(fd, data, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += put;
        count -= static_cast<size_t>(put);
    }
    return 0;
}

// Whether the copy is to stop: the user cancelled or the cancel flag is set.
bool StopAsked(const volatile int32_t* cancel) {
    return (cancel != nullptr && *cancel != 0) || CancelRequested();
}

// Calls the progress routine, pumps the window's events when the last pump is a slice ago, and
// answers whether the copy may go on.
bool ReportProgress(const TCopyProgress& state, const TCopyProgressRoutine& progress,
                    const volatile int32_t* cancel, TClock::time_point& lastPump) {
    if (progress && progress(state) != PROGRESS_CONTINUE) return false;
    if (StopAsked(cancel)) return false;
    const TClock::time_point now = TClock::now();
    if (now - lastPump < std::chrono::milliseconds(kPumpSliceMs)) return true;
    lastPump = now;
    PumpEvents();
    return !StopAsked(cancel);
}

}  // namespace

int CopyFileWithProgress(ICopySource& source, int destination, const TCopyProgressRoutine& progress,
                         const volatile int32_t* cancel) {
    const int64_t size = source.Size();
    TCopyProgress state{size, 0, size, 0, 1, CALLBACK_STREAM_SWITCH};
    TClock::time_point lastPump = TClock::now();
    if (!ReportProgress(state, progress, cancel, lastPump)) return ECANCELED;
    std::vector<uint8_t> buffer(kCopyChunkSize);
    state.CallbackReason = CALLBACK_CHUNK_FINISHED;
    for (;;) {
        const int64_t got = source.Read(buffer.data(), kCopyChunkSize);
        if (got < 0) return errno;
        if (got == 0) return 0;
        if (int error = WriteAll(destination, buffer.data(), static_cast<size_t>(got)))
            return error;
        state.TotalBytesTransferred += got;
        state.StreamBytesTransferred = state.TotalBytesTransferred;
        if (!ReportProgress(state, progress, cancel, lastPump)) return ECANCELED;
    }
}
