#include "CopyFileWithProgress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace {
// Owns one open descriptor and closes it.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Closes now, so that a failure of the last write-back is seen; 0 or the errno.
    int Close() {
        int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// Opens path, retrying when a signal interrupts the call; -1 with errno on failure.
int OpenRetrying(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Why an existing destination must not be opened for writing: 0 when it may be, EACCES for a
// file without write bits (kept even for root, as a read-only file is), EBUSY for the source
// itself, which truncating would destroy.
int DestinationRefusal(const std::string& destination, const struct stat& source) {
    struct stat existing;
    if (::stat(destination.c_str(), &existing) != 0) return 0;
    if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino) return EBUSY;
    if (S_ISREG(existing.st_mode) && (existing.st_mode & 0222) == 0) return EACCES;
    return 0;
}

// Writes all count bytes; 0 or the errno of the failure.
int WriteAll(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        ssize_t put = ::write(fd, data, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += put;
        count -= static_cast<size_t>(put);
    }
    return 0;
}

// Calls the progress routine and reads the cancel flag; false when the copy is to stop.
bool ReportProgress(const TCopyProgress& state, const TCopyProgressRoutine& progress,
                    const volatile int32_t* cancel) {
    if (progress && progress(state) != PROGRESS_CONTINUE) return false;
    return cancel == nullptr || *cancel == 0;
}

// Copies the open source into the open destination chunk by chunk, reporting the stream start
// and every chunk; 0 or the errno of the failure.
int CopyChunks(int source, int destination, int64_t size, const TCopyProgressRoutine& progress,
               const volatile int32_t* cancel) {
    TCopyProgress state{size, 0, size, 0, 1, CALLBACK_STREAM_SWITCH, source, destination};
    if (!ReportProgress(state, progress, cancel)) return ECANCELED;
    std::vector<uint8_t> buffer(kCopyChunkSize);
    state.CallbackReason = CALLBACK_CHUNK_FINISHED;
    for (;;) {
        ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        if (int error = WriteAll(destination, buffer.data(), static_cast<size_t>(got)))
            return error;
        state.TotalBytesTransferred += got;
        state.StreamBytesTransferred = state.TotalBytesTransferred;
        if (!ReportProgress(state, progress, cancel)) return ECANCELED;
    }
}

// Sets errno for the caller and answers a failed copy.
bool Failed(int error) {
    errno = error;
    return false;
}
}  // namespace

bool CopyFileWithProgress(const std::string& source, const std::string& destination,
                          const TCopyProgressRoutine& progress, const volatile int32_t* cancel,
                          uint32_t flags) {
    FileDescriptor input(OpenRetrying(source, O_RDONLY));
    if (!input.IsOpen()) return false;
    struct stat sourceInfo;
    if (::fstat(input.Get(), &sourceInfo) != 0) return false;
    if (S_ISDIR(sourceInfo.st_mode)) return Failed(EISDIR);
    if (int refusal = DestinationRefusal(destination, sourceInfo)) return Failed(refusal);

    int createFlags = O_WRONLY | O_CREAT | O_TRUNC;
    if (flags & COPY_FILE_FAIL_IF_EXISTS) createFlags |= O_EXCL;
    int error = 0;
    {
        FileDescriptor output(OpenRetrying(destination, createFlags));
        if (!output.IsOpen()) return false;
        error = CopyChunks(input.Get(), output.Get(), sourceInfo.st_size, progress, cancel);
        if (error == 0) error = output.Close();
    }
    if (error == 0) return true;
    ::unlink(destination.c_str());
    return Failed(error);
}
