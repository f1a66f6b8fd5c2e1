#pragma once
// Checks that tests share: the message of the error an action raises, and a wait for a state.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/Exception.h"

// The message of the error of kind Error that action raises, or "" when it raises none. An error
// of another kind passes through, and so fails the test.
template <typename Error = Exception, typename Action>
std::string ErrorOf(Action action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

// Polls condition every 20 ms until it holds or timeout passes; whether it held.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    for (auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}
