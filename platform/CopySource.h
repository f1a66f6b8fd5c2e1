#pragma once
// Where a copy reads from: a file of a mounted share here; a source that reads over the network
// can take its place.
#include <cstdint>
#include <string>

#include "platform/FileDescriptor.h"

// Whether a copy is to stop: the user cancelled (CancelRequested) or its own cancel flag, which
// may be null, is non-zero.
bool CopyStopAsked(const volatile int32_t* cancel);

class ICopySource {
  public:
    virtual ~ICopySource() = default;
    // The size in bytes when the copy starts.
    virtual int64_t Size() const = 0;
    // The last modification in nanoseconds since the epoch when the copy starts; with Size it
    // tells a file changed between two copies from the same file.
    virtual int64_t ModifiedAt() const = 0;
    // Reads up to count bytes: the count read, 0 at the end, or -1 with errno set.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Moves the next Read to offset bytes from the start, so that a broken copy can go on where
    // it stopped: 0, or the errno of the failure.
    virtual int Seek(int64_t offset) = 0;
};

// A regular file opened for copying. Opening never waits, and anything but a regular file is
// refused: a FIFO without a writer would hold the open, a FIFO or a terminal its reads, and a
// device such as /dev/zero never ends.
class TFileCopySource : public ICopySource {
  public:
    // Opens path for reading; raises EPathError with the system's reason, "Is a directory" for
    // a folder or "Not a regular file" for a FIFO, device or socket.
    explicit TFileCopySource(const std::string& path);

    int64_t Size() const override { return FSize; }
    int64_t ModifiedAt() const override { return FModifiedAt; }
    int64_t Read(void* buffer, int64_t count) override;
    int Seek(int64_t offset) override;

  private:
    TFd FFd;
    int64_t FSize = 0;
    int64_t FModifiedAt = 0;
};
