#pragma once
// The archive component's and codec's exception classes: each carries only its fixed message.
#include <stdexcept>
#include <string>

// Codec and archive errors derive from the standard exception alone, so these libraries build
// without the rest of the program.
#define GETSOURCE_ARCHIVE_ERROR(Name)                                          \
    class Name : public std::runtime_error {                                   \
    public:                                                                    \
        explicit Name(const std::string& message) : std::runtime_error(message) {} \
    };

GETSOURCE_ARCHIVE_ERROR(ELZHBadDecodeTable)
GETSOURCE_ARCHIVE_ERROR(EUnableToCompress)
GETSOURCE_ARCHIVE_ERROR(EInsufficientDiskSpace)
GETSOURCE_ARCHIVE_ERROR(EUnrecognizedCompressionMethod)
GETSOURCE_ARCHIVE_ERROR(EInvalidHeaderArchiveType)
GETSOURCE_ARCHIVE_ERROR(EInvalidHeader)
GETSOURCE_ARCHIVE_ERROR(EBadChecksum)
GETSOURCE_ARCHIVE_ERROR(EInvalidKey)
// The archive ends before the members its header counts.
GETSOURCE_ARCHIVE_ERROR(ETruncatedArchive)

#undef GETSOURCE_ARCHIVE_ERROR

inline const char* const kBadDecodeTableMessage = "Bad decode table in archive!";
