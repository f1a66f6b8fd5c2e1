#pragma once
// The archive component's and writer's errors: each carries only its fixed message.
#include <string>

#include "platform/Exception.h"

#define GETSOURCE_ARCHIVE_ERROR(Name)                                     \
    class Name : public Exception {                                       \
      public:                                                             \
        explicit Name(const std::string& message) : Exception(message) {} \
    };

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
