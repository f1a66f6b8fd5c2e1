// Reads arbitrary bytes as an FTP control connection's replies, in one piece and byte by byte,
// and checks that both give the same replies and the same error.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/Exception.h"
#include "protocols/ftp/FtpReplyReader.h"

namespace {

// What a connection makes of the bytes: the replies taken, and the error that ended it.
struct TOutcome {
    std::vector<TFtpReply> Replies;
    std::string Error;
};

// Checks what every reply promises: a three-digit code and whole lines within the limit.
void CheckReply(const TFtpReply& reply) {
    FuzzCheck(reply.Code >= 0 && reply.Code <= 999, "a reply code has three digits");
    FuzzCheck(!reply.Lines.empty(), "a reply has a line");
    for (const std::string& line : reply.Lines) {
        FuzzCheck(line.size() <= kFtpMaxLineLength, "no reply line passes the limit");
        FuzzCheck(line.find('\n') == std::string::npos, "a reply line holds no line feed");
    }
}

// Feeds bytes in pieces as the control connection does: every reply that has arrived is taken
// before more is fed, and the first error ends the connection.
TOutcome ReadInPieces(const std::string& bytes, size_t piece) {
    TOutcome outcome;
    TFtpReplyReader reader;
    try {
        for (size_t at = 0; at < bytes.size(); at += piece) {
            reader.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
            while (std::optional<TFtpReply> reply = reader.Next()) {
                CheckReply(*reply);
                outcome.Replies.push_back(std::move(*reply));
            }
        }
    } catch (const Exception& error) {
        outcome.Error = error.Message();
    }
    return outcome;
}

// Whether two outcomes hold the same replies, line for line, and the same error.
bool SameOutcome(const TOutcome& a, const TOutcome& b) {
    if (a.Error != b.Error || a.Replies.size() != b.Replies.size()) return false;
    for (size_t i = 0; i < a.Replies.size(); ++i) {
        if (a.Replies[i].Code != b.Replies[i].Code || a.Replies[i].Lines != b.Replies[i].Lines)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    FuzzCheck(SameOutcome(ReadInPieces(bytes, size), ReadInPieces(bytes, 1)),
              "one piece and byte by byte give the same replies and the same error");
    return 0;
}
