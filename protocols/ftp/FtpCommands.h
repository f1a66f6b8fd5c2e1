#pragma once
// Pure builders and parsers of FTP command texts: the PORT argument, the passive and SIZE replies,
// the login commands of each proxy kind and the check that keeps a value from splitting a command.
#include <cstdint>
#include <string>
#include <vector>

#include "protocols/ftp/FtpReplyReader.h"

// The proxy kinds of a site, in the order the site list stores them.
enum TFtpProxyKind : uint8_t {
    fpcmNone = 0,
    fpcmUserSite = 1,
    fpcmSite = 2,
    fpcmOpen = 3,
    fpcmUserPass = 4,
    fpcmTransparent = 5,
};

// What the login commands are made of; Host is the site's host without its port.
struct TFtpLoginSettings {
    uint8_t ProxyKind = fpcmNone;
    std::string User;
    std::string Password;
    std::string Host;
    std::string ProxyUser;
    std::string ProxyPassword;
};

// One step of a login: a USER command answered by 230, or by 331 and then PasswordCommand
// (answered by 230); or, when IsLogin is false, a command whose reply is not judged.
struct TFtpLoginStep {
    bool IsLogin = true;
    std::string Command;
    std::string PasswordCommand;

    bool operator==(const TFtpLoginStep&) const = default;
};

// The login steps of the settings' proxy kind; an unknown kind raises "Command not supported.".
std::vector<TFtpLoginStep> LoginSteps(const TFtpLoginSettings& settings);

// The argument of PORT for an IPv4 address (host byte order) and port: "h1,h2,h3,h4,p1,p2".
std::string PortArgument(uint32_t address, uint16_t port);

// The argument of EPRT for an IPv6 address text and port: "|2|address|port|".
std::string EprtArgument(const std::string& ipv6Address, uint16_t port);

// The data port a 229 reply to EPSV names ("(|||port|)", any delimiter), -1 when it names none.
int ParseEpsvPort(const TFtpReply& reply);

// The data port of a 227 reply to PASV ("h1,h2,h3,h4,p1,p2" anywhere in its text), -1 when it
// holds none. The address it names is not returned: the data connection goes to the control
// connection's peer, whatever a server says.
int ParsePasvPort(const TFtpReply& reply);

// The size a SIZE reply announces, -1 when the reply is not 213 or holds no 32-bit number.
int64_t ParseSizeReply(const TFtpReply& reply);

// Raises Exception naming what when value holds CR, LF or NUL: such a byte would end the
// command early and let the rest pass as a command of its own.
void CheckCommandValue(const std::string& what, const std::string& value);
