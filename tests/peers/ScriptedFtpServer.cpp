#include "tests/peers/ScriptedFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <regex>
#include <stdexcept>

#include "tests/peers/HttpPeers.h"

namespace {
using Link = ScriptedFtpServer::Link;

// Sends up to size bytes over link; what send returns.
ssize_t SendSome(const Link& link, const char* data, size_t size) {
    if (link.Tls) return SSL_write(link.Tls, data, static_cast<int>(size));
    return ::send(link.Fd, data, size, MSG_NOSIGNAL);
}

// Sends all of text, ignoring a peer that has gone.
bool SendAll(const Link& link, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = SendSome(link, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads one byte from link; false when the connection ends first.
bool ReadByte(const Link& link, char& c) {
    if (link.Tls) return SSL_read(link.Tls, &c, 1) == 1;
    return ::recv(link.Fd, &c, 1, 0) == 1;
}

// Reads one line without its CR LF; false when the connection ends first.
bool ReadLine(const Link& link, std::string& line) {
    line.clear();
    char c = 0;
    while (ReadByte(link, c)) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        line += c;
    }
    return false;
}

// The socket address of a numeric IPv4 or IPv6 address and port.
sockaddr_storage AddressOf(const std::string& address, int port, socklen_t& length) {
    sockaddr_storage storage{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof v4;
    } else {
        ::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof v6;
    }
    return storage;
}

// The address and port a PORT ("h1,h2,h3,h4,p1,p2") or EPRT ("|1|a.b.c.d|port|",
// "|2|::1|port|") argument names; false when it names none.
bool ParseDataTarget(const std::string& argument, std::string& address, int& port) {
    unsigned h[4], p[2];
    if (std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0],
                    &p[1]) == 6) {
        address = std::to_string(h[0]) + "." + std::to_string(h[1]) + "." + std::to_string(h[2]) +
                  "." + std::to_string(h[3]);
        port = static_cast<int>(p[0] * 256 + p[1]);
        return true;
    }
    if (argument.size() < 2) return false;
    const char d = argument[0];
    const size_t second = argument.find(d, 1), third = argument.find(d, second + 1);
    if (second == std::string::npos || third == std::string::npos) return false;
    address = argument.substr(second + 1, third - second - 1);
    port = std::atoi(argument.c_str() + third + 1);
    return port > 0;
}

// Connects from source (an address, or "" for any) to the address a PORT or EPRT argument names.
int ConnectToPort(const std::string& portArgument, const char* source) {
    std::string address;
    int port = 0;
    if (!ParseDataTarget(portArgument, address, port)) return -1;
    socklen_t length = 0;
    sockaddr_storage to = AddressOf(address, port, length);
    int fd = ::socket(to.ss_family, SOCK_STREAM, 0);
    if (*source) {
        socklen_t fromLength = 0;
        sockaddr_storage from = AddressOf(source, 0, fromLength);
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A listening socket on a numeric address and port (0: any free one); -1 when it cannot be made.
int ListenOn(const std::string& address, int port) {
    socklen_t length = 0;
    sockaddr_storage at = AddressOf(address, port, length);
    int fd = ::socket(at.ss_family, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), length) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The port a socket is bound to.
int PortOf(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(address).sin_port);
}

// Closes fd unless it is -1, and marks it closed.
void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Waits, for 20 seconds at most, until the peer of fd closes or resets it.
void WaitForClose(int fd) {
    pollfd entry{fd, POLLIN, 0};
    char c;
    if (::poll(&entry, 1, 20000) > 0) ::recv(fd, &c, 1, 0);
}

// Ends link's TLS, if any, and closes its socket.
void CloseLink(Link& link) {
    if (link.Tls) SSL_free(link.Tls);
    link.Tls = nullptr;
    CloseIfOpen(link.Fd);
}

// A client that sends nothing for this long is dropped: one that fails to end a wait then
// fails its test instead of hanging it.
void DropWhenSilent(int fd, int seconds) {
    timeval silence{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof silence);
}

// Sends a batch of session tickets over link's TLS; false once the client has gone.
bool SendTickets(const Link& link) {
    for (int i = 0; i < 64; ++i) SSL_new_session_ticket(link.Tls);
    return SSL_do_handshake(link.Tls) == 1;
}

// True when the peer of fd closes or resets it within two seconds.
bool PeerCloses(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 2000) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;
}

const std::map<std::string, std::string> kDefaultReplies = {
    {"USER", "331 Password required."},
    {"PASS", "230 Logged in."},
    {"TYPE", "200 Type set to I."},
    {"SYST", "215 UNIX Type: L8"},
    {"SITE", "502 SITE not understood."},
    {"OPEN", "502 OPEN not understood."},
    {"PORT", "200 PORT command successful."},
    {"EPRT", "200 EPRT command successful."},
    {"ABOR", "225 No transfer to abort."},
    {"PBSZ", "200 PBSZ=0"},
    {"PROT", "200 Protection level set to P."},
    {"QUIT", "221 Goodbye."},
};
}  // namespace

ScriptedFtpServer::ScriptedFtpServer(std::string address) : FAddress(std::move(address)) {
    FListener = ListenOn(FAddress, 0);
    if (FListener < 0) throw std::runtime_error("scripted FTP server cannot listen");
    FPort = PortOf(FListener);
}

ScriptedFtpServer::~ScriptedFtpServer() {
    FStopping = true;
    ::shutdown(FListener, SHUT_RDWR);
    int session = FSession.load();
    if (session >= 0) ::shutdown(session, SHUT_RDWR);
    if (FThread.joinable()) FThread.join();
    ::close(FListener);
    CloseIfOpen(FPassiveListener);
    CloseIfOpen(FDecoyListener);
    SSL_CTX_free(FTlsContext);
}

void ScriptedFtpServer::Start() {
    FThread = std::thread([this] { Serve(); });
}

void ScriptedFtpServer::UseTls(TlsMode mode, const TPrivateCa& ca) {
    // The TLS library writes without MSG_NOSIGNAL: a client that goes must not end the tests.
    std::signal(SIGPIPE, SIG_IGN);
    FTls = mode;
    FTlsContext = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(FTlsContext, ca.CertFile().c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(FTlsContext, ca.KeyFile().c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("scripted FTP server cannot load its certificate");
}

std::string ScriptedFtpServer::ClearTextAfterAuth() {
    std::lock_guard lock(FMutex);
    return FClearAfterAuth;
}

std::vector<std::string> ScriptedFtpServer::Commands() {
    std::lock_guard lock(FMutex);
    return FCommands;
}

std::vector<std::string> ScriptedFtpServer::CommandsFrom(const std::string& verb) {
    std::vector<std::string> all = Commands();
    auto from = all.begin();
    while (from != all.end() && from->rfind(verb, 0) != 0) ++from;
    return {from, all.end()};
}

bool ScriptedFtpServer::WaitForCommand(const std::string& command) {
    auto matches = [&](const std::string& c) {
        return c == command || c.rfind(command + " ", 0) == 0;
    };
    for (int i = 0; i < 500; ++i) {
        std::vector<std::string> all = Commands();
        if (std::any_of(all.begin(), all.end(), matches)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Serves one session after another until the server ends.
void ScriptedFtpServer::Serve() {
    while (!FStopping) {
        Link control{::accept(FListener, nullptr, nullptr)};
        if (control.Fd < 0) return;
        FSession = control.Fd;
        ++FSessions;
        DropWhenSilent(control.Fd, 15);
        RunSession(control);
        FSession = -1;
        CloseLink(control);
    }
}

// Takes TLS on link, this side the server; false when the handshake fails.
bool ScriptedFtpServer::TakeTls(Link& link) {
    link.Tls = SSL_new(FTlsContext);
    SSL_set_fd(link.Tls, link.Fd);
    return SSL_accept(link.Tls) == 1;
}

// Answers AUTH and, once it is agreed, takes TLS or sends ClearReplyAfterAuth; false when the
// session is over.
bool ScriptedFtpServer::AnswerAuth(Link& control) {
    auto custom = Replies.find("AUTH");
    // A server without TLS knows no AUTH.
    const std::string reply = custom != Replies.end() ? custom->second
                              : FTls                  ? "234 Proceed with negotiation."
                                                      : "500 Unknown command.";
    Reply(control, reply);
    if (FTls != TlsMode::Explicit || reply.rfind("234", 0) != 0) return true;
    if (ClearReplyAfterAuth.empty()) return TakeTls(control);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Reply(control, ClearReplyAfterAuth);
    char piece[4096];
    for (ssize_t n; (n = ::recv(control.Fd, piece, sizeof piece, 0)) > 0;) {
        std::lock_guard lock(FMutex);
        FClearAfterAuth.append(piece, static_cast<size_t>(n));
    }
    return false;
}

// Answers commands from the table until QUIT or the end of the connection.
void ScriptedFtpServer::RunSession(Link& control) {
    if (FTls == TlsMode::Implicit && !TakeTls(control)) return;
    Reply(control, Greeting);
    if (EndlessAfter == "") return TalkWithoutEnd(control);
    std::string line;
    while (ReadLine(control, line)) {
        std::string verb = line.substr(0, line.find(' '));
        std::string argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
        {
            std::lock_guard lock(FMutex);
            FCommands.push_back(line);
        }
        if (verb == "PORT" || verb == "EPRT") FPortArgument = argument;
        auto custom = Replies.find(verb);
        if (verb == "AUTH") {
            if (!AnswerAuth(control)) return;
        } else if (custom != Replies.end()) {
            Reply(control, custom->second);
        } else if (verb == "EPSV" || verb == "PASV") {
            Reply(control, OpenPassivePort(verb));
        } else if (verb == "RETR") {
            Retrieve(control);
        } else if (verb == "SIZE") {
            Reply(control, "213 " + std::to_string(FileData.size()));
        } else if (verb == "REST") {
            FRestOffset = std::stoul(argument);  // a refused restart leaves the offset as it was
            Reply(control, "350 Restarting at " + argument + ".");
        } else {
            auto standard = kDefaultReplies.find(verb);
            Reply(control,
                  standard != kDefaultReplies.end() ? standard->second : "500 Unknown command.");
        }
        if (EndlessAfter == verb) return TalkWithoutEnd(control);
        if (verb == "QUIT" || verb == CloseAfter) return;
    }
}

// Sends EndlessPiece every EndlessPause until the client goes, the server ends or 30 s pass.
void ScriptedFtpServer::TalkWithoutEnd(Link& control) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto talk = [&] {
        return EndlessTickets ? SendTickets(control) : SendAll(control, EndlessPiece);
    };
    while (!FStopping && std::chrono::steady_clock::now() < end && talk())
        std::this_thread::sleep_for(EndlessPause);
}

// Serves RETR over a data connection to the announced port, as the data mode says.
void ScriptedFtpServer::Retrieve(Link& control) {
    Reply(control, "150 Opening BINARY mode data connection.");
    if (Mode == DataMode::GivesUp) return Reply(control, FinalReply);
    int foreign = Mode == DataMode::ForeignFirst ? ConnectToPort(FPortArgument, "127.0.0.2") : -1;
    if (foreign >= 0) SendAll(Link{foreign}, "FORGED DATA");
    if (Mode == DataMode::ReplyFirst) {
        Reply(control, FinalReply);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    Link data{FPassiveListener >= 0 ? AcceptPassive() : ConnectToPort(FPortArgument, "")};
    if (FTls && !PlainData && data.Fd >= 0) {
        DropWhenSilent(data.Fd, 5);
        TakeTls(data);
    }
    if (Mode == DataMode::Endless) {
        std::string block(65536, 'e');
        while (SendData(data, block)) {
        }
        CloseLink(data);
        std::this_thread::sleep_for(AbortedReplyDelay);
        Reply(control, AbortedReply);
        return;  // the client's ABOR comes next, answered from the table
    }
    const std::string rest = FileData.substr(std::min(FRestOffset, FileData.size()));
    if (Mode == DataMode::StallHalfway) {
        Mode = DataMode::Whole;
        SendData(data, rest.substr(0, rest.size() / 2));
        WaitForClose(data.Fd);
        CloseLink(data);
        return;  // the client's next commands come, answered as usual
    }
    if (Mode == DataMode::Trickle) {
        for (char byte : rest) {
            if (!SendData(data, std::string(1, byte))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    } else {
        SendData(data, rest);
    }
    if (data.Tls) SSL_shutdown(data.Tls);
    CloseLink(data);
    FRestOffset = 0;
    if (foreign >= 0) {
        FForeignClosed = PeerCloses(foreign);
        ::close(foreign);
    }
    if (Mode != DataMode::ReplyFirst) Reply(control, FinalReply);
}

// Listens for a passive data connection and returns the reply to verb (EPSV or PASV) that
// announces it.
std::string ScriptedFtpServer::OpenPassivePort(const std::string& verb) {
    CloseIfOpen(FPassiveListener);
    CloseIfOpen(FDecoyListener);
    FPassiveListener = ListenOn(FAddress, 0);
    int port = PortOf(FPassiveListener);
    if (verb == "EPSV")
        return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
    if (PasvAddress != "127,0,0,1") {
        std::string dotted = PasvAddress;
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        FDecoyListener = ListenOn(dotted, port);
    }
    return "227 Entering Passive Mode (" + PasvAddress + "," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ").";
}

// Takes the client's passive data connection, waiting up to five seconds; notes a connection
// to the decoy instead.
int ScriptedFtpServer::AcceptPassive() {
    std::vector<pollfd> entries = {{FPassiveListener, POLLIN, 0}};
    if (FDecoyListener >= 0) entries.push_back({FDecoyListener, POLLIN, 0});
    int data = -1;
    if (::poll(entries.data(), entries.size(), 5000) > 0) {
        if (entries.size() > 1 && entries[1].revents) {
            FDecoyUsed = true;
            data = ::accept(FDecoyListener, nullptr, nullptr);
            SendAll(Link{data}, "FORGED DATA");
            ::close(data);
            data = -1;
        } else {
            data = ::accept(FPassiveListener, nullptr, nullptr);
        }
    }
    CloseIfOpen(FPassiveListener);
    CloseIfOpen(FDecoyListener);
    return data;
}

// Sends text and its line end, unless text is empty.
void ScriptedFtpServer::Reply(Link& control, const std::string& text) {
    if (!text.empty()) SendAll(control, text + "\r\n");
}

// Sends bytes over a data connection, counting them; false when the client has gone.
bool ScriptedFtpServer::SendData(Link& data, const std::string& bytes) {
    if (!SendAll(data, bytes)) return false;
    FDataSent += static_cast<int64_t>(bytes.size());
    return true;
}

std::vector<std::string> WithoutPortNumbers(std::vector<std::string> commands) {
    static const std::regex port(R"(^PORT (\d+,\d+,\d+,\d+),\d+,\d+$)");
    for (std::string& c : commands) c = std::regex_replace(c, port, "PORT $1,p1,p2");
    return commands;
}
