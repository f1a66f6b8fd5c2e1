#pragma once
// What the protocols need of the main window: the product directory for remote paths, the
// local file a download writes, the progress of a transfer and the traffic for the debug list.
// The window implements it; tests fake it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/NewFile.h"

class IProtocolHost {
  public:
    virtual ~IProtocolHost() = default;
    // The site's Directory and the product's RemoteFolder joined by separator.
    virtual std::string ProductDirectory(const std::string& separator) = 0;
    // Creates the download's local file at localPath as a new file (see NewFile.h): an existing
    // one is replaced, never written through, unless failIfExists refuses it (EEXIST). Raises
    // EPathError with the message "Cannot create file "<localPath>". <reason>".
    virtual std::unique_ptr<TNewFile> CreateLocalFile(const std::string& localPath,
                                                      bool failIfExists) = 0;
    virtual void ProgressBegin(int64_t total) = 0;
    virtual void ProgressUpdate(int64_t done) = 0;
    virtual void ProgressEnd() = 0;
    // Appends text (possibly several lines) to the debug list, prefix before each line.
    virtual void AddDebugLines(const std::string& prefix, const std::string& text) = 0;
};

// The message with which a local file that cannot be created is reported.
inline EPathError LocalFileError(const std::string& localPath, const TPathFailure& failure) {
    return EPathError("Cannot create file \"" + localPath + "\". ", failure);
}
