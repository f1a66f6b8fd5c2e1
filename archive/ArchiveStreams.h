#pragma once
// Streams over an archive being expanded: a buffered reader for the walk through the members,
// and a view of one member's stored data that a worker thread reads on its own.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Stream.h"

// Reads up to count bytes, as many as stream has; returns how many arrived.
int64_t ReadUpTo(TStream& stream, void* buffer, int64_t count);

// Reads another stream through a buffer, so that member headers and small members cost no
// system call each and a seek inside the buffer costs none either. It only reads. When it goes,
// the stream beneath is left at the position read up to.
class TBufferedReader : public TStream {
  public:
    explicit TBufferedReader(TStream& source);
    ~TBufferedReader() override;
    TBufferedReader(const TBufferedReader&) = delete;
    TBufferedReader& operator=(const TBufferedReader&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Writing raises: the archive is never written while it is read.
    void WriteBuffer(const void* buffer, int64_t count) override;
    void SetSize(int64_t newSize) override;

  private:
    // Points the stream beneath at FPosition and empties the buffer.
    void Reposition();

    TStream& FSource;
    std::unique_ptr<uint8_t[]> FBuffer;
    int64_t FStart;       // position of FBuffer[0]; the stream beneath stands at FStart + FFilled
    int64_t FFilled = 0;  // bytes held
    int64_t FPosition;    // where the next read begins
};

// The count bytes of a file from offset on, read with positioned reads of the open descriptor
// fd, so that several threads can each read a part of one file at the same time. It only reads;
// name is the file's name in messages. fd must stay open while the view is used.
class TFilePart : public TStream {
  public:
    TFilePart(int fd, std::string name, int64_t offset, int64_t count);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void WriteBuffer(const void* buffer, int64_t count) override;
    void SetSize(int64_t newSize) override;

  private:
    int FFd;
    std::string FName;
    int64_t FOffset;
    int64_t FCount;
    int64_t FPosition = 0;  // within the part
};
