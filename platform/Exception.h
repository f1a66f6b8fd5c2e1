#pragma once
// The common base of every error the system raises: an exception that carries a message text.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// An operating-system call failed; the message holds the context and the system's text for errno.
class EOSError : public Exception {
  public:
    EOSError(const std::string& message, int error) : Exception(message), ErrorCode(error) {}
    int ErrorCode;
};

// Work that stopped because the user cancelled it; a cancelled run ends on it without a word.
class ECancelled : public Exception {
  public:
    explicit ECancelled(const std::string& message) : Exception(message) {}
};

// "<context>: <strerror(error)>", the message of a failed system call.
std::string OSErrorText(const std::string& context, int error);

// Raises EOSError with OSErrorText(context, error).
[[noreturn]] void RaiseOSError(const std::string& context, int error);

// The system's text for the last error (errno) of the calling thread.
std::string LastErrorText();
