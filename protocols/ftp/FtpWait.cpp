/*
 * Turns the limits of a network wait into short slices, and into the exception that ends it. The
 * factories fix the deadline once, on a clock that ignores changes of the system time, so progress
 * does not extend it: a fresh period needs a fresh object. SliceMs looks at the deadline and
 * EndIfCancelled at the cancel, independently of each other.
 */
#include "protocols/ftp/FtpWait.h"

#include <algorithm>

#include "platform/Exception.h"
#include "platform/Pump.h"
#include "protocols/ProtocolBase.h"

TFtpWait::TFtpWait(TFtpClock::time_point deadline, std::string timeoutMessage, bool endsOnCancel,
                   TTimeout kind)
    : FDeadline(deadline),
      FTimeoutMessage(std::move(timeoutMessage)),
      FEndsOnCancel(endsOnCancel),
      FKind(kind) {}

TFtpWait TFtpWait::UntilConnected(TFtpClock::time_point deadline) {
    return {deadline, "Connect timed out.", true, TTimeout::Unreachable};
}

TFtpWait TFtpWait::ForCleanUp() {
    const TFtpClock::duration limit =
        CancelRequested() ? TFtpClock::duration(kFtpCancelledCleanUpLimit) : kFtpCleanUpLimit;
    return {TFtpClock::now() + limit, "The FTP server did not answer in time.", false,
            TTimeout::Failure};
}

TFtpWait TFtpWait::ForData(int seconds) {
    // The default wait has no deadline, yet a cancel still ends it.
    if (seconds <= 0) return {};
    return {TFtpClock::now() + std::chrono::seconds(seconds),
            "No data arrived for " + std::to_string(seconds) + " s.", true, TTimeout::Break};
}

int TFtpWait::SliceMs() const {
    if (FDeadline == TFtpClock::time_point::max()) return kPumpSliceMs;
    auto now = TFtpClock::now();
    if (now >= FDeadline) {
        if (FKind == TTimeout::Unreachable) throw EConnectFailed(FTimeoutMessage);
        if (FKind == TTimeout::Break) throw ETransferBroken(FTimeoutMessage);
        throw Exception(FTimeoutMessage);
    }
    // The cast drops fractions, so 0.4 ms left would give a slice of 0 and no waiting; adding 1
    // gives 1.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - now).count() + 1;
    return static_cast<int>(std::min<int64_t>(kPumpSliceMs, left));
}

void TFtpWait::EndIfCancelled() const {
    if (FEndsOnCancel && CancelRequested()) throw EIdClosedSocket();
}
