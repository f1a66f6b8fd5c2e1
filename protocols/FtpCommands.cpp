/*
 * Turns login settings into an ordered list of command steps, and converts between FTP text and
 * numbers. Nothing is sent here: the functions work on their arguments alone and return a value or
 * raise. The proxy kind decides which steps are built, and a step is either a USER and PASS pair
 * or a single command.
 */
#include "FtpCommands.h"

#include "Exception.h"
#include "Text.h"
#include "ProtocolBase.h"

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
    int value = 0;
    return TryStrToInt(text, value) ? value : -1;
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
            steps.push_back(Login(s.User + "@" + s.Host, s.Password));
            return steps;
        case fpcmSite:
        case fpcmOpen:
            if (proxyLogin) steps.push_back(Login(s.ProxyUser, s.ProxyPassword));
            // The proxy must learn the host before the next login, which is meant for the server
            // behind it.
            steps.push_back(Unjudged((s.ProxyKind == fpcmSite ? "SITE " : "OPEN ") + s.Host));
            steps.push_back(Login(s.User, s.Password));
            return steps;
        case fpcmUserPass: {
            std::string password = s.Password;
            // With user u, proxy user p, host h and passwords a and b, the step is "USER u@p@h"
            // and "PASS a@b"; an empty proxy password adds no "@".
            if (!s.ProxyPassword.empty()) password += "@" + s.ProxyPassword;
            return {Login(s.User + "@" + s.ProxyUser + "@" + s.Host, password)};
        }
        case fpcmTransparent:
            if (proxyLogin) steps.push_back(Login(s.ProxyUser, s.ProxyPassword));
            steps.push_back(Login(s.User, s.Password));
            return steps;
        default:
            throw Exception("Command not supported.");
    }
}

// Writes the address from its highest byte down, so it must come in host byte order: 0xC0A80102
// with port 5001 gives "192,168,1,2,19,137", as 19 * 256 + 137 is 5001.
std::string PortArgument(uint32_t address, uint16_t port) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += std::to_string((address >> shift) & 0xFF) + ",";
    return text + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF);
}

int64_t ParseSizeReply(const TFtpReply& reply) {
    if (reply.Code != 213) return -1;
    std::string text;
    for (size_t i = 0; i < reply.Lines.size(); ++i) text += (i ? "\r\n" : "") + reply.Lines[i];
    text = TrimText(text);
    size_t blank = text.find(' ');
    // The number may stand before or after the first blank: "1234 bytes" is settled here, while
    // "size 1234" fails here and is read from the rest below.
    int64_t size = NumberOrUnknown(text.substr(0, blank));
    if (size == -1)
        size = NumberOrUnknown(blank == std::string::npos ? text : text.substr(blank + 1));
    return size;
}

void CheckCommandValue(const std::string& what, const std::string& value) {
    // The explicit length of 3 keeps the NUL in the set; a string made from the bare literal would
    // end before it.
    if (value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return;
    throw Exception("The " + what +
                    " holds a line break or NUL character and cannot be sent to the FTP server.");
}
