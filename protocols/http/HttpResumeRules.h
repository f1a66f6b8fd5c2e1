#pragma once
// The rules of a resumed GET: what it asks for, what the server's answer means for the bytes
// held, and whether the bytes held in the end make the whole file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "protocols/http/HttpResponseHead.h"

// A resumed GET that the server answered with a part other than the one asked for (another
// start, another version of the file, a coded body) or with 416: the download has to start
// over.
class EResumeRefused : public Exception {
  public:
    using Exception::Exception;
};

// The status codes of a part of a file, and of a range the file does not have.
constexpr int kPartialContent = 206;
constexpr int kRangeNotSatisfiable = 416;

// What the head of a success response to a resumed GET means for the bytes held.
enum class THttpResumeVerdict {
    Continue,  // a part that goes on after them, of the same version
    Replace,   // the whole file: it replaces them
    Refuse,    // a part other than the one asked for: the download has to start over
};

// The validator a resumed request names in If-Range: the response's ETag unless it is a weak
// one (which If-Range may not carry), else its Last-Modified; empty when it has neither, and for
// a content-coded body, whose bytes are not the file's.
std::string ValidatorOf(const THttpResponseHead& head);

// The headers that ask for the rest of a file after the offset bytes held, while it is the
// version validator names.
std::vector<std::string> RangeHeaderLines(int64_t offset, const std::string& validator);

// The verdict on head, the success response to a GET made with offset bytes held of the
// version validator names. A part must start at offset, must not name another version, and
// must not be content-coded (its bytes would be the coded file's).
THttpResumeVerdict JudgeResumedHead(const THttpResponseHead& head, int64_t offset,
                                    const std::string& validator);

// The size of the file a response tells, -1 when unknown: a part's whole length, or the length
// of a body sent as it is.
int64_t FileSizeOf(const THttpResponseHead& head);

// The message of a resumed GET that ended well with held bytes of a file of total (-1: unknown)
// bytes, when held is not the whole file: a server may send less than the rest asked for.
std::optional<std::string> ShortOfTheFile(int64_t held, int64_t total);
