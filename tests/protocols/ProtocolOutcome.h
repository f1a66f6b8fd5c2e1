#pragma once
// What a protocol test reads from a download: the bytes of a memory stream, and the message of
// the error an action raises.
#include <functional>
#include <string>

#include "platform/Stream.h"
#include "protocols/ProtocolBase.h"

inline std::string StreamText(const TMemoryStream& stream) {
    return {stream.Bytes().begin(), stream.Bytes().end()};
}

// The message of the error action raises, "" when it raises none; broken, when given, tells
// whether it was a break.
inline std::string ErrorOf(const std::function<void()>& action, bool* broken = nullptr) {
    try {
        action();
    } catch (const Exception& error) {
        if (broken) *broken = dynamic_cast<const ETransferBroken*>(&error) != nullptr;
        return error.what();
    }
    return "";
}
