#pragma once
// How long a run with retries waits before its next attempt at a site.
#include <chrono>
#include <exception>

// The back-off's longest step, and the longest wait a busy site may ask for.
constexpr std::chrono::seconds kLongestBackOff{60};
constexpr std::chrono::seconds kLongestRetryAfter{300};

// The back-off's step after the failed attempt (1 for the first): 1, 2, 4 ... seconds, capped
// at kLongestBackOff.
std::chrono::seconds BackOffStep(int attempt);

// The wait after the failed attempt error ended: what a busy site asked for (at most
// kLongestRetryAfter), else a random wait from 0 to the back-off's step, so that many clients
// cut off together do not all come back together.
std::chrono::milliseconds RetryWait(const std::exception& error, int attempt);
