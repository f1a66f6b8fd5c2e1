#pragma once
// A whole open file mapped read-only for the life of the object, so that a large file can be
// read as one block of bytes without a copy on the heap: its pages come from the page cache and
// go back to it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class TReadOnlyMap {
  public:
    // Maps all of the file open on fd (which stays the caller's); path names it in the error.
    // Raises EOSError when the file cannot be mapped.
    TReadOnlyMap(int fd, const std::string& path);
    ~TReadOnlyMap();
    TReadOnlyMap(const TReadOnlyMap&) = delete;
    TReadOnlyMap& operator=(const TReadOnlyMap&) = delete;

    std::span<const uint8_t> Bytes() const { return {FData, FSize}; }

  private:
    const uint8_t* FData = nullptr;
    size_t FSize = 0;
};
