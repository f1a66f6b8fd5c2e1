#include "Exception.h"

#include <cstring>

void RaiseOSError(const std::string& context, int error) {
    throw EOSError(context + ": " + std::strerror(error), error);
}
