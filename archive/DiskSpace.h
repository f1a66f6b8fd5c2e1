#pragma once
// Free space for an expanded file, in the signed 32-bit terms of the archive's sizes.
#include <cstdint>
#include <string>

// Bytes available for writing the file at path: the free space of the file system that will
// hold it, plus the size of a file already there (its space is freed by the replacement),
// held to 2147483647. -1 when the file system cannot be asked.
int32_t SpaceForFile(const std::string& path);
