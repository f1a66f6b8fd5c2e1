#pragma once
// A file copy that reports its progress and can be cancelled, with the contract of the Windows
// copy the program was written against: the progress routine hears the start of each stream
// (a file here has one) and the end of each chunk, a non-zero cancel flag stops the copy at its
// next progress point, and a failure leaves its reason in errno.
#include <cstdint>
#include <functional>
#include <string>

// Why the progress routine is called.
constexpr uint32_t CALLBACK_CHUNK_FINISHED = 0;
constexpr uint32_t CALLBACK_STREAM_SWITCH = 1;

// What the progress routine answers: PROGRESS_CONTINUE goes on, anything else cancels the copy.
constexpr int PROGRESS_CONTINUE = 0;

// Copy flag: fail when the destination exists.
constexpr uint32_t COPY_FILE_FAIL_IF_EXISTS = 1;

// Bytes read and written per chunk; the progress routine is called after each.
constexpr int64_t kCopyChunkSize = 64 * 1024;

// The state of a copy as the progress routine sees it. A file has one stream, so the stream
// counts equal the file counts.
struct TCopyProgress {
    int64_t TotalFileSize;
    int64_t TotalBytesTransferred;
    int64_t StreamSize;
    int64_t StreamBytesTransferred;
    uint32_t StreamNumber;  // 1 for the first stream
    uint32_t CallbackReason;
    int SourceFile;  // the open descriptors, valid during the call
    int DestinationFile;
};

using TCopyProgressRoutine = std::function<int(const TCopyProgress& progress)>;

// Copies source to destination, replacing an existing writable destination unless flags hold
// COPY_FILE_FAIL_IF_EXISTS. Returns true when the copy completed; otherwise false with errno set
// (ECANCELED when *cancel became non-zero or the routine asked to stop) and no destination file
// left behind. A destination without write bits is never replaced (EACCES). progress and
// cancel may be empty/null; *cancel is read at every progress point, so the routine may set it.
bool CopyFileWithProgress(const std::string& source, const std::string& destination,
                          const TCopyProgressRoutine& progress, const volatile int32_t* cancel,
                          uint32_t flags);
