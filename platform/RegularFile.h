#pragma once
// Opening a regular file without waiting, and reading a small configuration file whole. Only a
// regular file is opened, so that a FIFO or a device named in its place can neither hang nor
// flood the program.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/FolderWalk.h"

// The refusal of a path that is no regular file: a folder, FIFO, device or socket.
class ENotRegularFile : public EPathError {
  public:
    using EPathError::EPathError;
};

// Opens the regular file at path for reading (a symbolic link to one is followed) without
// waiting for a writer or a device, and fills info with its status. Raises ENotRegularFile
// ("Is a directory" for a folder, else "Not a regular file") or, when it cannot be opened,
// EPathError with the system's reason.
TFd OpenRegularFile(const std::string& path, struct stat& info);

// The bytes of the regular file at path (a symbolic link to one is followed), or nullopt when
// there is no file (nor a link that leads to one). The open never blocks, so a FIFO or device is
// refused at once. what names the file in messages: raises Exception "<what> <path> is not a
// regular file", "<what> <path> cannot be read: <reason>" (a file that is there but cannot be
// opened, such as one without read permission) or "<what> <path> is larger than <maxMiB> MiB",
// and EOSError ("Can't read <path>: <reason>") when reading fails.
std::optional<std::string> ReadRegularFile(const std::string& path, const std::string& what,
                                           int64_t maxMiB);
