/*
 * Holds the limits of one FTP wait: SliceMs turns the deadline into the length of the next slice
 * or raises once it has passed, and EndIfCancelled raises when a cancel counts.
 */
#include "FtpWait.h"

#include <algorithm>

#include "Exception.h"
#include "ProtocolBase.h"
#include "Pump.h"

TFtpWait::TFtpWait(TFtpClock::time_point deadline, std::string timeoutMessage, bool endsOnCancel,
                   bool connecting)
    : deadline_(deadline),
      timeoutMessage_(std::move(timeoutMessage)),
      endsOnCancel_(endsOnCancel),
      connecting_(connecting) {}

TFtpWait TFtpWait::UntilConnected(TFtpClock::time_point deadline) {
    return {deadline, "Connect timed out.", true, true};
}

TFtpWait TFtpWait::ForCleanUp() {
    // The limit is chosen once, here; a cancel that comes later does not shorten it, since this
    // wait ignores cancels.
    const TFtpClock::duration limit =
        CancelRequested() ? TFtpClock::duration(kFtpCancelledCleanUpLimit) : kFtpCleanUpLimit;
    return {TFtpClock::now() + limit, "The FTP server did not answer in time.", false, false};
}

int TFtpWait::SliceMs() const {
    if (deadline_ == TFtpClock::time_point::max()) return kPumpSliceMs;
    auto now = TFtpClock::now();
    if (now >= deadline_) {
        if (connecting_) throw EConnectFailed(timeoutMessage_);
        throw Exception(timeoutMessage_);
    }
    // The cast drops fractions, so 0.4 ms left becomes 0 + 1 = 1 rather than a zero-length slice.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count() + 1;
    return static_cast<int>(std::min<int64_t>(kPumpSliceMs, left));
}

void TFtpWait::EndIfCancelled() const {
    if (endsOnCancel_ && CancelRequested()) throw EIdClosedSocket();
}
