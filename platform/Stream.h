#pragma once
// Seekable byte streams: the file and memory streams the archive code and the protocols read
// and write. Reads may be short (0 means the end); writes are all or an exception.
#include <cstdint>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
  public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns how many were read, 0 at the end of the stream.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes all count bytes or raises an exception.
    virtual void WriteBuffer(const void* buffer, int64_t count) = 0;
    // Moves the position and returns the new one.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    // Cuts or extends the stream to newSize bytes.
    virtual void SetSize(int64_t newSize) = 0;

    // Reads exactly count bytes or raises EReadError.
    void ReadBuffer(void* buffer, int64_t count);
    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    int64_t Size();
};

// A file on disk, opened for the life of the object.
class TFileStream : public TStream {
  public:
    enum Mode { fmOpenRead, fmOpenReadWrite, fmCreate };
    // fmCreate makes the file or empties an existing one; failures raise EOSError naming the path.
    TFileStream(const std::string& path, Mode mode);
    // Takes over an open descriptor; path names it in error messages.
    TFileStream(int fd, const std::string& path) : FPath(path), FFd(fd) {}
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    void WriteBuffer(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    int Handle() const { return FFd; }
    const std::string& FileName() const { return FPath; }
    // Closes the file now, so that a failure of the last write-back is seen: 0 or the errno.
    // Reads and writes after it fail.
    int Close();

  private:
    std::string FPath;
    int FFd = -1;
};

// A growable block of memory.
class TMemoryStream : public TStream {
  public:
    int64_t Read(void* buffer, int64_t count) override;
    void WriteBuffer(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    const std::vector<uint8_t>& Bytes() const { return FData; }

  private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};
