/*
 * Implements byte streams over a file descriptor and over a growing vector. The base class builds
 * exact reads and the size query from the virtual Read and Seek, so both kinds share them. The
 * file stream leaves its position to the kernel and turns failed reads, writes, seeks and resizes
 * into exceptions with the errno, while the memory stream keeps a position of its own.
 */
#include "platform/Stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

// Read may return less than asked, so this loops: 10 bytes that come as 6 and 4 take count from 10
// to 4 to 0. When the stream ends sooner, the bytes already read stay in buffer and the position
// has moved on.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        int64_t got = Read(out, count);
        if (got <= 0) throw Exception("Stream read error");
        out += got;
        count -= got;
    }
}

// Measured by seeking to the end and back, so the position is the same afterwards unless a seek
// raises.
int64_t TStream::Size() {
    int64_t here = Position();
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    SetPosition(here);
    return size;
}

TFileStream::TFileStream(const std::string& path, Mode mode) : FPath(path) {
    int flags = mode == fmOpenRead        ? O_RDONLY
                : mode == fmOpenReadWrite ? O_RDWR
                                          : O_RDWR | O_CREAT | O_TRUNC;
    do {
        FFd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (FFd < 0 && errno == EINTR);
    if (FFd < 0) {
        RaiseOSError(
            std::string(mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"") + path +
                "\"",
            errno);
    }
}

TFileStream::~TFileStream() {
    Close();
}

int TFileStream::Close() {
    if (FFd < 0) return 0;
    const int result = ::close(FFd);
    // Cleared even when close fails, so that the destructor or a second call cannot close a number
    // that has been given out again.
    FFd = -1;
    return result == 0 ? 0 : errno;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    for (;;) {
        ssize_t got = ::read(FFd, buffer, static_cast<size_t>(count));
        if (got >= 0) return got;
        if (errno != EINTR) RaiseOSError("Read error on \"" + FPath + "\"", errno);
    }
}

void TFileStream::WriteBuffer(const void* buffer, int64_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        ssize_t put = ::write(FFd, in, static_cast<size_t>(count));
        if (put < 0) {
            if (errno == EINTR) continue;
            RaiseOSError("Write error on \"" + FPath + "\"", errno);
        }
        in += put;
        count -= put;
    }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                 : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                    : SEEK_END;
    off_t at = ::lseek(FFd, offset, whence);
    if (at < 0) RaiseOSError("Seek error on \"" + FPath + "\"", errno);
    return at;
}

void TFileStream::SetSize(int64_t newSize) {
    if (::ftruncate(FFd, newSize) != 0) RaiseOSError("Cannot resize \"" + FPath + "\"", errno);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    // Held at 0 because Seek allows a position past the end: with 10 bytes and position 15 the
    // difference of -5 becomes 0, and the read reports the end.
    int64_t available = std::max<int64_t>(0, static_cast<int64_t>(FData.size()) - FPosition);
    int64_t got = std::min(count, available);
    if (got > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(got));
    FPosition += got;
    return got;
}

void TMemoryStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count <= 0) return;
    // A write past the end grows the vector first, and resize fills any gap with zeros: 4 bytes
    // written at position 10 of an empty stream make it 14 bytes long.
    if (FPosition + count > static_cast<int64_t>(FData.size()))
        FData.resize(static_cast<size_t>(FPosition + count));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0
                   : origin == TSeekOrigin::soCurrent ? FPosition
                                                      : static_cast<int64_t>(FData.size());
    if (base + offset < 0) throw Exception("Stream seek error");
    FPosition = base + offset;
    return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
    FData.resize(static_cast<size_t>(newSize));
    // Shrinking pulls the position back to the new end; growing leaves it alone.
    FPosition = std::min(FPosition, newSize);
}
