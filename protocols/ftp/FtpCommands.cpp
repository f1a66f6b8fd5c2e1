/*
 * Builds FTP command texts from settings and addresses and reads ports and sizes out of replies,
 * without touching a connection. TFtpClient sends the steps of LoginSteps in the order given, so
 * their order in the vector matters. The parsers answer -1 instead of raising when a reply lacks
 * what they look for, which leaves the decision to the caller. The builders join their values as
 * given; the test for bytes that would split a command is a separate call, CheckCommandValue.
 */
#include "protocols/ftp/FtpCommands.h"

#include <cctype>
#include <regex>

#include "platform/Exception.h"
#include "platform/Integers.h"
#include "platform/Text.h"
#include "protocols/ProtocolBase.h"

namespace {
// A USER and PASS pair.
TFtpLoginStep Login(const std::string& user, const std::string& password) {
    return {true, "USER " + user, "PASS " + password};
}

// A command sent once whose reply is not judged.
TFtpLoginStep Unjudged(const std::string& command) {
    return {false, command, ""};
}

// The number in text, -1 when text is not a signed 32-bit integer.
int64_t NumberOrUnknown(const std::string& text) {
    return ReadInt32(text, TIntegerForms::DecimalOrHex).value_or(-1);
}
}  // namespace

std::vector<TFtpLoginStep> LoginSteps(const TFtpLoginSettings& s) {
    std::vector<TFtpLoginStep> steps;
    bool proxyLogin = !s.ProxyUser.empty();
    switch (s.ProxyKind) {
        case fpcmNone:
            return {Login(s.User, s.Password)};
        case fpcmUserSite:
            if (proxyLogin) steps.push_back(Login(s.ProxyUser, s.ProxyPassword));
            // The proxy learns the target from the user name: user "ann" and host "h" give "USER
            // ann@h".
            steps.push_back(Login(s.User + "@" + s.Host, s.Password));
            return steps;
        case fpcmSite:
        case fpcmOpen:
            if (proxyLogin) steps.push_back(Login(s.ProxyUser, s.ProxyPassword));
            // As this reply is not judged, a refused SITE or OPEN does not stop the login here;
            // the USER step after it is sent all the same.
            steps.push_back(Unjudged((s.ProxyKind == fpcmSite ? "SITE " : "OPEN ") + s.Host));
            steps.push_back(Login(s.User, s.Password));
            return steps;
        case fpcmUserPass: {
            std::string password = s.Password;
            // User u, password p, proxy user x, proxy password y and host h give "USER u@x@h" and
            // "PASS p@y"; without a proxy password it stays "PASS p", with no "@" at the end.
            if (!s.ProxyPassword.empty()) password += "@" + s.ProxyPassword;
            return {Login(s.User + "@" + s.ProxyUser + "@" + s.Host, password)};
        }
        case fpcmTransparent:
            if (proxyLogin) steps.push_back(Login(s.ProxyUser, s.ProxyPassword));
            steps.push_back(Login(s.User, s.Password));
            return steps;
        // ProxyKind is a plain uint8_t, so a value outside the enum can get this far.
        default:
            throw Exception("Command not supported.");
    }
}

std::string PortArgument(uint32_t address, uint16_t port) {
    std::string text;
    // Highest byte first: 0xC0A80105 with port 50000 gives "192,168,1,5,195,80", as 195 * 256 + 80
    // = 50000.
    for (int shift = 24; shift >= 0; shift -= 8)
        text += std::to_string((address >> shift) & 0xFF) + ",";
    return text + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF);
}

std::string EprtArgument(const std::string& ipv6Address, uint16_t port) {
    return "|2|" + ipv6Address + "|" + std::to_string(port) + "|";
}

int ParseEpsvPort(const TFtpReply& reply) {
    if (reply.Code != 229 || reply.Lines.empty()) return -1;
    const std::string& text = reply.Lines.back();
    size_t open = text.find('(');
    // In "(|||6446|)" the port starts at open + 4, behind the three delimiters; this test also
    // keeps the read of text[open + 1] in range.
    if (open == std::string::npos || open + 4 >= text.size()) return -1;
    // RFC 2428: the delimiter is any printable character but a digit, given three times.
    char d = text[open + 1];
    if (!std::isprint(static_cast<unsigned char>(d)) || std::isdigit(static_cast<unsigned char>(d)))
        return -1;
    if (text.compare(open + 1, 3, std::string(3, d)) != 0) return -1;
    size_t close = text.find(d, open + 4);
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ')') return -1;
    std::string digits = text.substr(open + 4, close - open - 4);
    // Five digits at most keep std::stoi from overflowing; "70000" passes here and fails the range
    // test below.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    int port = std::stoi(digits);
    return port >= 1 && port <= 65535 ? port : -1;
}

int ParsePasvPort(const TFtpReply& reply) {
    if (reply.Code != 227) return -1;
    static const std::regex numbers(
        R"((\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}))");
    std::smatch found;
    for (const std::string& line : reply.Lines) {
        if (!std::regex_search(line, found, numbers)) continue;
        for (int i = 1; i <= 6; ++i)
            if (std::stoi(found[i].str()) > 255) return -1;
        // No upper check is needed: with both parts at most 255 the port cannot exceed 65535.
        int port = std::stoi(found[5].str()) * 256 + std::stoi(found[6].str());
        return port >= 1 ? port : -1;
    }
    return -1;
}

int64_t ParseSizeReply(const TFtpReply& reply) {
    if (reply.Code != 213) return -1;
    std::string text;
    for (size_t i = 0; i < reply.Lines.size(); ++i) text += (i ? "\r\n" : "") + reply.Lines[i];
    text = TrimText(text);
    size_t blank = text.find(' ');
    // "1234 bytes" is settled by this first word, "size 1234" by the second try on what follows
    // the blank.
    int64_t size = NumberOrUnknown(text.substr(0, blank));
    if (size == -1)
        size = NumberOrUnknown(blank == std::string::npos ? text : text.substr(blank + 1));
    return size;
}

void CheckCommandValue(const std::string& what, const std::string& value) {
    // The length 3 is given because the string would otherwise end before its NUL.
    if (value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return;
    throw Exception("The " + what +
                    " holds a line break or NUL character and cannot be sent to the FTP server.");
}
