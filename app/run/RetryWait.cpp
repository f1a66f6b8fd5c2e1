/*
 * Works out the wait between attempts, from the site's own figure or a random back-off; the caller
 * does the waiting.
 */
#include "app/run/RetryWait.h"

#include <algorithm>
#include <random>

#include "protocols/ProtocolBase.h"

std::chrono::seconds BackOffStep(int attempt) {
    // Attempt 7 gives 64 seconds, cut to 60 below; the clamp keeps the shift in range.
    const int doublings = std::clamp(attempt - 1, 0, 6);
    return std::min(kLongestBackOff, std::chrono::seconds(int64_t(1) << doublings));
}

std::chrono::milliseconds RetryWait(const std::exception& error, int attempt) {
    const auto* busy = dynamic_cast<const EServerBusy*>(&error);
    // A negative RetryAfterSeconds falls through to the back-off, while 0 means no wait.
    if (busy && busy->RetryAfterSeconds >= 0)
        return std::chrono::seconds(
            std::min<int64_t>(busy->RetryAfterSeconds, kLongestRetryAfter.count()));
    static std::mt19937_64 random{std::random_device{}()};
    const std::chrono::milliseconds step = BackOffStep(attempt);
    return std::chrono::milliseconds(
        std::uniform_int_distribution<int64_t>(0, step.count())(random));
}
