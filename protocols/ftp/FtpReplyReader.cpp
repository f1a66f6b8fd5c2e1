#include "protocols/ftp/FtpReplyReader.h"

#include "platform/Exception.h"

namespace {
const char kLineTooLong[] = "Max line length exceeded.";
const std::string kReplyTooLong = "The FTP server sent a reply of more than " +
                                  std::to_string(kFtpMaxReplyLines) + " lines or " +
                                  std::to_string(kFtpMaxReplyBytes / 1024) + " KiB.";

// True when line starts with three digits followed by separator (or ends after the digits when
// separator is a blank).
bool HasCode(const std::string& line, char separator) {
    if (line.size() < 3) return false;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
    }
    if (line.size() == 3) return separator == ' ';
    return line[3] == separator;
}

// The three digits of a reply code, leading zeros included.
std::string CodeText(int code) {
    return {char('0' + code / 100), char('0' + code / 10 % 10), char('0' + code % 10)};
}

// The text of a reply line after its code and separator.
std::string TextAfterCode(const std::string& line) {
    return line.size() > 4 ? line.substr(4) : "";
}
}  // namespace

std::string TFtpReply::Text() const {
    std::string text;
    for (const std::string& line : Lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

void TFtpReplyReader::Feed(const char* data, size_t size) {
    // Only the new bytes are looked at, so feeding byte by byte stays linear. A line end may
    // still be on its way, so an unfinished line is too long once it passes the limit plus a CR;
    // nothing after it is kept, and Next raises once the replies before it are taken, so the
    // outcome does not depend on how the bytes were cut.
    size_t kept = 0;
    while (kept < size && !FOverflowed) {
        FUnfinishedLength = data[kept] == '\n' ? 0 : FUnfinishedLength + 1;
        FOverflowed = FUnfinishedLength > kFtpMaxLineLength + 1;
        ++kept;
    }
    FPending.append(data, kept);
}

// Removes and returns the next whole line without its line end, if one has arrived.
std::optional<std::string> TFtpReplyReader::TakeLine() {
    size_t lf = FPending.find('\n', FTaken);
    if (lf == std::string::npos) {
        if (FOverflowed) throw Exception(kLineTooLong);
        FPending.erase(0, FTaken);  // only the unfinished line stays
        FTaken = 0;
        return std::nullopt;
    }
    size_t length = lf > FTaken && FPending[lf - 1] == '\r' ? lf - 1 - FTaken : lf - FTaken;
    if (length > kFtpMaxLineLength) throw Exception(kLineTooLong);
    std::string line = FPending.substr(FTaken, length);
    FTaken = lf + 1;
    return line;
}

std::optional<TFtpReply> TFtpReplyReader::Next() {
    while (std::optional<std::string> line = TakeLine()) {
        if (!FPartial) {
            bool single = HasCode(*line, ' ');
            if (!single && !HasCode(*line, '-')) throw Exception("Invalid reply: " + *line);
            TFtpReply reply;
            reply.Code = std::stoi(line->substr(0, 3));
            if (single) {
                reply.Lines.push_back(TextAfterCode(*line));
                return reply;
            }
            FPartial = std::move(reply);
            FPartialBytes = 0;
            AddToPartial(TextAfterCode(*line));
            continue;
        }
        // Inside a multi-line reply only the code of the first line followed by a blank ends it;
        // other lines keep their text, less a leading copy of the code.
        bool sameCode = line->compare(0, 3, CodeText(FPartial->Code)) == 0;
        if (sameCode && HasCode(*line, ' ')) {
            AddToPartial(TextAfterCode(*line));
            TFtpReply reply = std::move(*FPartial);
            FPartial.reset();
            return reply;
        }
        AddToPartial(sameCode && HasCode(*line, '-') ? TextAfterCode(*line) : *line);
    }
    return std::nullopt;
}

// Adds a line's text to the multi-line reply under way, within the limits of one reply.
void TFtpReplyReader::AddToPartial(std::string text) {
    FPartialBytes += text.size();
    if (FPartial->Lines.size() >= kFtpMaxReplyLines || FPartialBytes > kFtpMaxReplyBytes)
        throw Exception(kReplyTooLong);
    FPartial->Lines.push_back(std::move(text));
}
