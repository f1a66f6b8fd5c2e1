/*
 * Gives an expansion two read-only ways into an archive. The buffered reader keeps its own
 * position apart from that of the stream beneath, which runs ahead by whatever the buffer holds; a
 * seek only changes that position, and the next read decides whether the buffer still serves. The
 * file part keeps its position to itself too, and passes an absolute offset with every read, so
 * parts sharing a descriptor do not disturb each other.
 */
#include "archive/ArchiveStreams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/Exception.h"

namespace {

constexpr int64_t kReadBufferSize = 64 * 1024;

// The new position of a seek from position within a stream of size bytes (size is asked only
// for a seek from the end); raises for a position before the start.
int64_t SeekTarget(int64_t position, int64_t offset, TSeekOrigin origin,
                   const std::function<int64_t()>& size) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0
                   : origin == TSeekOrigin::soCurrent ? position
                                                      : size();
    // Only the start is guarded; a position past the end is accepted, and reading there yields
    // nothing.
    if (base + offset < 0) throw Exception("Stream seek error");
    return base + offset;
}

[[noreturn]] void RefuseWriting() {
    throw Exception("Stream write error: the stream is read only");
}

}  // namespace

int64_t ReadUpTo(TStream& stream, void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    // One Read may bring less than asked for, so only a result of 0 or less counts as the end.
    for (int64_t got; done < count && (got = stream.Read(out + done, count - done)) > 0;) {
        done += got;
    }
    return done;
}

TBufferedReader::TBufferedReader(TStream& source)
    : FSource(source),
      FBuffer(std::make_unique<uint8_t[]>(kReadBufferSize)),
      FStart(source.Position()),
      FPosition(FStart) {}

TBufferedReader::~TBufferedReader() {
    // Bytes read ahead but not handed out are given back: with 65536 bytes buffered from position
    // 0 and 100 consumed, the source goes back to 100.
    if (FPosition == FStart + FFilled) return;
    try {
        FSource.SetPosition(FPosition);
    } catch (const std::exception&) {
        // The stream beneath is being given up with this reader; its position no longer matters.
    }
}

void TBufferedReader::Reposition() {
    if (FPosition != FStart + FFilled) FSource.SetPosition(FPosition);
    FStart = FPosition;
    FFilled = 0;
}

int64_t TBufferedReader::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (FPosition < FStart || FPosition >= FStart + FFilled) {
        Reposition();
        // A large read goes straight to the caller's memory. FStart then follows FPosition with
        // the buffer empty, which keeps FStart + FFilled equal to the source's position.
        if (count >= kReadBufferSize) {
            int64_t got = FSource.Read(buffer, count);
            FStart = FPosition += got;
            return got;
        }
        FFilled = FSource.Read(FBuffer.get(), kReadBufferSize);
    }
    // Hands out only what the buffer still holds, so a read may be short before the end; at the
    // end FFilled is 0 and so is the result.
    int64_t got = std::min(count, FStart + FFilled - FPosition);
    std::memcpy(buffer, FBuffer.get() + (FPosition - FStart), static_cast<size_t>(got));
    FPosition += got;
    return got;
}

int64_t TBufferedReader::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = SeekTarget(FPosition, offset, origin, [this] {
        // The stream beneath moves to its end, so the buffer starts again there.
        FStart = FSource.Seek(0, TSeekOrigin::soEnd);
        FFilled = 0;
        return FStart;
    });
    return FPosition;
}

void TBufferedReader::WriteBuffer(const void*, int64_t) {
    RefuseWriting();
}

void TBufferedReader::SetSize(int64_t) {
    RefuseWriting();
}

TFilePart::TFilePart(int fd, std::string name, int64_t offset, int64_t count)
    : FFd(fd), FName(std::move(name)), FOffset(offset), FCount(count) {}

int64_t TFilePart::Read(void* buffer, int64_t count) {
    // After a seek past the part's end this is negative, which the next line treats as the end.
    count = std::min(count, FCount - FPosition);
    if (count <= 0) return 0;
    for (;;) {
        ssize_t got = ::pread(FFd, buffer, static_cast<size_t>(count), FOffset + FPosition);
        if (got >= 0) {
            FPosition += got;
            return got;
        }
        // A read interrupted by a signal is simply repeated.
        if (errno != EINTR) RaiseOSError("Read error on \"" + FName + "\"", errno);
    }
}

int64_t TFilePart::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = SeekTarget(FPosition, offset, origin, [this] { return FCount; });
    return FPosition;
}

void TFilePart::WriteBuffer(const void*, int64_t) {
    RefuseWriting();
}

void TFilePart::SetSize(int64_t) {
    RefuseWriting();
}
