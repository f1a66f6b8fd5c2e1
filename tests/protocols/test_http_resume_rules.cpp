// The rules of a resumed GET on response heads alone: which part continues the bytes held, which
// replaces them and which is refused, the validator a later attempt names, and the file size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/http/HttpResumeRules.h"

namespace {
// The head of the response made of these header lines after the status line.
THttpResponseHead Head(const std::string& status, const std::vector<std::string>& headers) {
    THttpResponseHead head;
    head.AddLine("HTTP/1.1 " + status + "\r\n");
    for (const std::string& h : headers) head.AddLine(h + "\r\n");
    head.AddLine("\r\n");
    return head;
}

// The quotation marks are part of the value: an ETag is compared, and sent back in If-Range, with
// them.
const char kETag[] = "\"v1\"";
const char kDate[] = "Thu, 01 Jan 2026 12:00:00 GMT";
}  // namespace

// A 206 continues the file only if its Content-Range starts at the offset and nothing in the head
// contradicts the validator: with 5 bytes held, bytes 5-9/10 fits and bytes 0-9/10 does not. A
// missing ETag is no contradiction, but a missing range is refused, and so is a coded part, whose
// bytes cannot follow plain ones.
TEST(HttpResumeRules, VerdictOnTheHeadOfAResumedGet) {
    const struct {
        const char* name;
        THttpResponseHead head;
        int64_t offset;
        std::string validator;
        THttpResumeVerdict verdict;
    } cases[] = {
        {"part at the offset, same ETag",
         Head("206 Partial Content", {"Content-Range: bytes 5-9/10", "ETag: \"v1\""}), 5, kETag,
         THttpResumeVerdict::Continue},
        {"part naming no version", Head("206 Partial Content", {"Content-Range: bytes 5-9/10"}), 5,
         kETag, THttpResumeVerdict::Continue},
        {"part at the offset, same date",
         Head("206 Partial Content",
              {"Content-Range: bytes 5-9/10", std::string("Last-Modified: ") + kDate}),
         5, kDate, THttpResumeVerdict::Continue},
        {"part elsewhere", Head("206 Partial Content", {"Content-Range: bytes 0-9/10"}), 5, kETag,
         THttpResumeVerdict::Refuse},
        {"part of another ETag",
         Head("206 Partial Content", {"Content-Range: bytes 5-9/10", "ETag: \"v2\""}), 5, kETag,
         THttpResumeVerdict::Refuse},
        {"part of another date",
         Head("206 Partial Content",
              {"Content-Range: bytes 5-9/10", "Last-Modified: Fri, 02 Jan 2026 12:00:00 GMT"}),
         5, kDate, THttpResumeVerdict::Refuse},
        {"part without a range", Head("206 Partial Content", {}), 5, kETag,
         THttpResumeVerdict::Refuse},
        {"part though nothing was held",
         Head("206 Partial Content", {"Content-Range: bytes 0-9/10"}), 0, "",
         THttpResumeVerdict::Refuse},
        {"coded part",
         Head("206 Partial Content", {"Content-Range: bytes 5-9/10", "Content-Encoding: gzip"}), 5,
         kETag, THttpResumeVerdict::Refuse},
        {"whole file", Head("200 OK", {"Content-Length: 10"}), 5, kETag,
         THttpResumeVerdict::Replace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JudgeResumedHead(c.head, c.offset, c.validator), c.verdict);
    }
}

// The validator is empty where the head names nothing usable, and the size is -1 where the file's
// length cannot be told. A gzip body gives neither, since its Content-Length of 7 counts coded
// bytes. For the part, the size is the 10 after the slash of Content-Range, not its Content-Length
// of 5.
TEST(HttpResumeRules, ValidatorAndFileSizeOfAResponse) {
    const struct {
        const char* name;
        THttpResponseHead head;
        std::string validator;
        int64_t size;
    } cases[] = {
        {"strong ETag first",
         Head("200 OK", {"ETag: \"v1\"", "Last-Modified: x", "Content-Length: 10"}), kETag, 10},
        {"weak ETag gives way to the date", Head("200 OK", {"ETag: W/\"w\"", "Last-Modified: x"}),
         "x", -1},
        {"nothing to name", Head("200 OK", {"Content-Length: 3"}), "", 3},
        {"coded body",
         Head("200 OK", {"ETag: \"v1\"", "Content-Encoding: gzip", "Content-Length: 7"}), "", -1},
        {"identity is no coding",
         Head("200 OK", {"ETag: \"v1\"", "Content-Encoding: identity", "Content-Length: 7"}), kETag,
         7},
        {"part", Head("206 Partial Content", {"Content-Range: bytes 5-9/10", "Content-Length: 5"}),
         "", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValidatorOf(c.head), c.validator);
        EXPECT_EQ(FileSizeOf(c.head), c.size);
    }
}

TEST(HttpResumeRules, RangeHeadersAndTheEndOfAResumedGet) {
    // Positions count from 0, so with 5 bytes held the request starts at byte 5 and leaves the end
    // open. If-Range makes a server whose file has changed send the whole file instead of a part.
    EXPECT_EQ(RangeHeaderLines(5, kETag),
              (std::vector<std::string>{"Range: bytes=5-", "If-Range: \"v1\""}));
    EXPECT_EQ(ShortOfTheFile(10, 10), std::nullopt);
    // A size of -1 leaves nothing to measure the end against, so no message results.
    EXPECT_EQ(ShortOfTheFile(7, -1), std::nullopt);
    EXPECT_EQ(ShortOfTheFile(7, 10), "The server's part ends at byte 7 of a file of 10 bytes.");
    // Passing the end is reported like stopping before it; only an end equal to the known size is
    // accepted.
    EXPECT_EQ(ShortOfTheFile(12, 10), "The server's part ends at byte 12 of a file of 10 bytes.");
}
