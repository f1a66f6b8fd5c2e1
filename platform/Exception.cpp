#include "Exception.h"

#include <cerrno>
#include <cstring>

void RaiseOSError(const std::string& context, int error) {
    throw EOSError(context + ": " + std::strerror(error), error);
}

std::string LastErrorText() {
    return std::strerror(errno);
}
