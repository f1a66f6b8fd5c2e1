#pragma once
// Reading a small configuration file whole. Only a regular file is read, so that a FIFO or a
// device named in its place can neither hang nor flood the program, and only up to a size limit.
#include <cstdint>
#include <optional>
#include <string>

// The bytes of the regular file at path (a symbolic link to one is followed), or nullopt when
// it cannot be opened (missing, not readable). The open never blocks, so a FIFO or device is
// refused at once. what names the file in messages: raises Exception "<what> <path> is not a
// regular file" or "<what> <path> is larger than <maxMiB> MiB", and EOSError ("Can't read
// <path>: <reason>") when reading fails.
std::optional<std::string> ReadRegularFile(const std::string& path, const std::string& what,
                                           int64_t maxMiB);
