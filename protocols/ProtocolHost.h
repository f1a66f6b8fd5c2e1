#pragma once
// What the protocols need of the main window: the product directory for remote paths, the
// progress of a transfer and the traffic for the debug list. The window implements it; tests fake it.
#include <cstdint>
#include <string>

class IProtocolHost {
public:
    virtual ~IProtocolHost() = default;
    // The site's Directory and the product's RemoteFolder joined by separator.
    virtual std::string ProductDirectory(const std::string& separator) = 0;
    virtual void ProgressBegin(int64_t total) = 0;
    virtual void ProgressUpdate(int64_t done) = 0;
    virtual void ProgressEnd() = 0;
    // Appends text (possibly several lines) to the debug list, prefix before each line.
    virtual void AddDebugLines(const std::string& prefix, const std::string& text) = 0;
};
