// The decoder of chunked bodies, fed whole and one byte at a time: chunk boundaries, what is
// passed over, and every kind of malformed framing.
#include <gtest/gtest.h>

#include <string>

#include "platform/Exception.h"
#include "protocols/http/HttpChunkDecoder.h"

namespace {

const std::string kBadSize = "The chunked response body has an invalid chunk size line.";
const std::string kTooLarge = "The chunked response body announces a chunk of 2^63 bytes or more.";
const std::string kNoDataEnd = "The chunked response body has no line end after a chunk's data.";
const std::string kBadLineEnd = "The chunked response body has a CR without LF.";

// What the decoder reported for body fed in pieces of pieceSize bytes, as one line:
// "<size" for a chunk's begin, its data, ">" for its end, "|" when finished, then "!" and the
// error's message if it raised one.
std::string Decode(const std::string& body, size_t pieceSize) {
    std::string seen;
    THttpChunkDecoder decoder;
    decoder.OnChunkBegin = [&](int64_t size) { seen += "<" + std::to_string(size); };
    decoder.OnChunkData = [&](std::string_view data) { seen += data; };
    decoder.OnChunkEnd = [&] { seen += ">"; };
    try {
        for (size_t at = 0; at < body.size(); at += pieceSize)
            decoder.Feed(std::string_view(body).substr(at, pieceSize));
    } catch (const Exception& error) {
        return seen + "!" + error.Message();
    }
    return decoder.Finished() ? seen + "|" : seen;
}

TEST(HttpChunkDecoder, ReportsEachChunkAndRefusesMalformedFraming) {
    const struct {
        const char* name;
        std::string body;
        std::string seen;
    } cases[] = {
        {"two chunks", "5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n", "<5hello><3abc>|"},
        {"upper and lower case, leading zeros",
         "00A\r\n0123456789\r\nb\r\nabcdefghijk\r\n0\r\n\r\n", "<100123456789><11abcdefghijk>|"},
        {"extensions and blanks before them", "2 \t;a=b;c\r\nhi\r\n0;x\r\n\r\n", "<2hi>|"},
        {"bare LF line ends", "2\nhi\n0\n\n", "<2hi>|"},
        {"trailer fields passed over", "1\r\nx\r\n0\r\nA: 1\r\nB: 2\r\n\r\n", "<1x>|"},
        {"bytes after the end ignored", "1\r\nx\r\n0\r\n\r\nGARBAGE", "<1x>|"},
        {"not finished yet", "4\r\nab", "<4ab"},
        {"largest size announced", "7fffffffffffffff\r\nab", "<9223372036854775807ab"},
        {"size of 2^63", "8000000000000000\r\n", "!" + kTooLarge},
        {"size of twenty digits", "FFFFFFFFFFFFFFFFFFFF\r\n", "!" + kTooLarge},
        {"empty size line", "\r\n", "!" + kBadSize},
        {"blank before the size", " 5\r\nhello\r\n", "!" + kBadSize},
        {"negative size", "-1\r\n", "!" + kBadSize},
        {"hex prefix", "0x5\r\nhello\r\n", "!" + kBadSize},
        {"text after the size", "5 x\r\nhello\r\n", "!" + kBadSize},
        {"data longer than announced", "3\r\nabcd\r\n", "<3abc>!" + kNoDataEnd},
        {"CR without LF after the size", "3\rabc", "!" + kBadLineEnd},
        {"CR without LF after the data", "3\r\nabc\rX", "<3abc>!" + kBadLineEnd},
        {"CR without LF at the end", "0\r\n\rX", "!" + kBadLineEnd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(c.body, c.body.size()), c.seen) << c.name;
        EXPECT_EQ(Decode(c.body, 1), c.seen) << c.name << " (byte by byte)";
    }
}

}  // namespace
