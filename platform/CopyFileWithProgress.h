#pragma once
// A file copy that reports its progress and can be cancelled, with the contract of the Windows
// copy the program was written against: the progress routine hears the start of each stream
// (a file here has one) and the end of each chunk, and a non-zero cancel flag stops the copy at
// its next progress point. Unlike that copy it keeps the window alive: between chunks it pumps
// the window's events, so that the user can cancel, and it stops when the user has.
#include <cstdint>
#include <functional>

#include "platform/CopySource.h"
#include "platform/Stream.h"

// Why the progress routine is called.
constexpr uint32_t CALLBACK_CHUNK_FINISHED = 0;
constexpr uint32_t CALLBACK_STREAM_SWITCH = 1;

// What the progress routine answers: PROGRESS_CONTINUE goes on, anything else cancels the copy.
constexpr int PROGRESS_CONTINUE = 0;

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
};

using TCopyProgressRoutine = std::function<int(const TCopyProgress& progress)>;

// Copies source, from its current read position to its end, into destination chunk by chunk.
// alreadyCopied counts the bytes an earlier, broken copy got (0 for a whole copy): the progress
// routine's totals start there. Between chunks the window's events are pumped (PumpEvents, at
// most once per kPumpSliceMs), and the copy stops when the user has cancelled
// (CancelRequested), when *cancel is non-zero, or when the routine answers other than
// PROGRESS_CONTINUE. Returns 0 when the copy completed, else the errno of the source's failure
// (ECANCELED for a stop); a failing write to destination raises the stream's error. What was
// written stays for the caller to remove. progress may be empty and cancel null; *cancel is read
// at every progress point.
int CopyFileWithProgress(ICopySource& source, TStream& destination,
                         const TCopyProgressRoutine& progress, const volatile int32_t* cancel,
                         int64_t alreadyCopied = 0);
