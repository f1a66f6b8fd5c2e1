#pragma once
// The bytes a protocol test's memory stream holds, as text.
#include <string>

#include "platform/Stream.h"

inline std::string StreamText(const TMemoryStream& stream) {
    return {stream.Bytes().begin(), stream.Bytes().end()};
}
