#pragma once
// The limits of one network wait: when it gives up, and whether the user's cancel ends it. A
// wait runs in slices; between slices the window processes its events, and a cancel confirmed
// there ends every wait a cancel may end within a slice.
#include <chrono>
#include <string>

using TFtpClock = std::chrono::steady_clock;

// How long each network step of the clean-up (the replies after our ABOR, sending QUIT) may
// take: a peer that never answers must not hold a cancelled run open.
constexpr std::chrono::seconds kFtpCleanUpLimit{3};
// The same after the user's cancel, which must end the run within a second however dead the
// link: a live server's replies come well within it.
constexpr std::chrono::milliseconds kFtpCancelledCleanUpLimit{500};

class TFtpWait {
  public:
    // As long as the peer takes; only the user's cancel ends it.
    TFtpWait() = default;
    // Until deadline, then EConnectFailed "Connect timed out."; the user's cancel ends it
    // earlier.
    static TFtpWait UntilConnected(TFtpClock::time_point deadline);
    // kFtpCleanUpLimit from now (kFtpCancelledCleanUpLimit once the user has cancelled); the
    // cancel that started the clean-up does not cut it short.
    static TFtpWait ForCleanUp();
    // For a transfer that may receive nothing for at most seconds from now (0: no limit), then
    // ETransferBroken "No data arrived for N s."; the user's cancel ends it earlier.
    static TFtpWait ForData(int seconds);

    // The length of the next slice in milliseconds; raises once the deadline has passed.
    int SliceMs() const;
    // Raises EIdClosedSocket when the user has cancelled and this wait is one a cancel ends.
    void EndIfCancelled() const;

  private:
    // What a time-out is: a plain error, a failure to connect, or a break of the transfer.
    enum class TTimeout { Failure, Unreachable, Break };

    TFtpWait(TFtpClock::time_point deadline, std::string timeoutMessage, bool endsOnCancel,
             TTimeout kind);

    TFtpClock::time_point FDeadline = TFtpClock::time_point::max();
    std::string FTimeoutMessage;
    bool FEndsOnCancel = true;
    TTimeout FKind = TTimeout::Failure;
};
