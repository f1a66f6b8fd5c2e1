/*
 * Builds error messages from errno values and the system's text for them.
 */
#include "platform/Exception.h"

#include <cerrno>
#include <cstring>

std::string OSErrorText(const std::string& context, int error) {
    return context + ": " + std::strerror(error);
}

void RaiseOSError(const std::string& context, int error) {
    // The number travels beside the text, so handlers can test ErrorCode.
    throw EOSError(OSErrorText(context, error), error);
}

std::string LastErrorText() {
    return std::strerror(errno);
}
