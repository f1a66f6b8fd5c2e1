#include "tests/peers/ScriptedFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <stdexcept>

namespace {
// Sends all of text, ignoring a peer that has gone.
bool SendAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads one line without its CR LF; false when the connection ends first.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        line += c;
    }
    return false;
}

// Connects from source (an address, or "" for any) to the PORT argument's address.
int ConnectToPort(const std::string& portArgument, const char* source) {
    unsigned h[4], p[2];
    if (std::sscanf(portArgument.c_str(), "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0],
                    &p[1]) != 6) {
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (*source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(p[0] * 256 + p[1]));
    to.sin_addr.s_addr = htonl(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A listening socket on address (dotted) and port (0: any free one); -1 when it cannot be made.
int ListenOn(const std::string& address, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The port a socket is bound to.
int PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Closes fd unless it is -1, and marks it closed.
void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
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
    {"ABOR", "225 No transfer to abort."},
    {"QUIT", "221 Goodbye."},
};
}  // namespace

ScriptedFtpServer::ScriptedFtpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("scripted FTP server cannot listen");
    }
    port_ = ntohs(address.sin_port);
}

ScriptedFtpServer::~ScriptedFtpServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    int session = session_.load();
    if (session >= 0) ::shutdown(session, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    CloseIfOpen(passiveListener_);
    CloseIfOpen(decoyListener_);
}

void ScriptedFtpServer::Start() {
    thread_ = std::thread([this] { Serve(); });
}

std::vector<std::string> ScriptedFtpServer::Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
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
    while (!stopping_) {
        int control = ::accept(listener_, nullptr, nullptr);
        if (control < 0) return;
        session_ = control;
        ++sessions_;
        // A client that sends nothing for this long is dropped: one that fails to end a wait
        // then fails its test instead of hanging it.
        timeval silence{15, 0};
        ::setsockopt(control, SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof silence);
        RunSession(control);
        session_ = -1;
        ::close(control);
    }
}

// Answers commands from the table until QUIT or the end of the connection.
void ScriptedFtpServer::RunSession(int control) {
    Reply(control, Greeting);
    if (EndlessAfter == "") return TalkWithoutEnd(control);
    std::string line;
    while (ReadLine(control, line)) {
        std::string verb = line.substr(0, line.find(' '));
        std::string argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(line);
        }
        if (verb == "PORT") portArgument_ = argument;
        auto custom = Replies.find(verb);
        if (custom != Replies.end()) {
            Reply(control, custom->second);
        } else if (verb == "EPSV" || verb == "PASV") {
            Reply(control, OpenPassivePort(verb));
        } else if (verb == "RETR") {
            Retrieve(control);
        } else if (verb == "SIZE") {
            Reply(control, "213 " + std::to_string(FileData.size()));
        } else if (verb == "REST") {
            restOffset_ = std::stoul(argument);  // a refused restart leaves the offset as it was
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
void ScriptedFtpServer::TalkWithoutEnd(int control) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stopping_ && std::chrono::steady_clock::now() < end && SendAll(control, EndlessPiece))
        std::this_thread::sleep_for(EndlessPause);
}

// Serves RETR over a data connection to the announced port, as the data mode says.
void ScriptedFtpServer::Retrieve(int control) {
    Reply(control, "150 Opening BINARY mode data connection.");
    int foreign = Mode == DataMode::ForeignFirst ? ConnectToPort(portArgument_, "127.0.0.2") : -1;
    if (foreign >= 0) SendAll(foreign, "FORGED DATA");
    if (Mode == DataMode::ReplyFirst) {
        Reply(control, FinalReply);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    int data = passiveListener_ >= 0 ? AcceptPassive() : ConnectToPort(portArgument_, "");
    if (Mode == DataMode::Endless) {
        std::string block(65536, 'e');
        while (SendData(data, block)) {
        }
        ::close(data);
        std::this_thread::sleep_for(AbortedReplyDelay);
        Reply(control, AbortedReply);
        return;  // the client's ABOR comes next, answered from the table
    }
    SendData(data, FileData.substr(std::min(restOffset_, FileData.size())));
    ::close(data);
    restOffset_ = 0;
    if (foreign >= 0) {
        foreignClosed_ = PeerCloses(foreign);
        ::close(foreign);
    }
    if (Mode != DataMode::ReplyFirst) Reply(control, FinalReply);
}

// Listens for a passive data connection and returns the reply to verb (EPSV or PASV) that
// announces it.
std::string ScriptedFtpServer::OpenPassivePort(const std::string& verb) {
    CloseIfOpen(passiveListener_);
    CloseIfOpen(decoyListener_);
    passiveListener_ = ListenOn("127.0.0.1", 0);
    int port = PortOf(passiveListener_);
    if (verb == "EPSV")
        return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
    if (PasvAddress != "127,0,0,1") {
        std::string dotted = PasvAddress;
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        decoyListener_ = ListenOn(dotted, port);
    }
    return "227 Entering Passive Mode (" + PasvAddress + "," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ").";
}

// Takes the client's passive data connection, waiting up to five seconds; notes a connection
// to the decoy instead.
int ScriptedFtpServer::AcceptPassive() {
    std::vector<pollfd> entries = {{passiveListener_, POLLIN, 0}};
    if (decoyListener_ >= 0) entries.push_back({decoyListener_, POLLIN, 0});
    int data = -1;
    if (::poll(entries.data(), entries.size(), 5000) > 0) {
        if (entries.size() > 1 && entries[1].revents) {
            decoyUsed_ = true;
            data = ::accept(decoyListener_, nullptr, nullptr);
            SendAll(data, "FORGED DATA");
            ::close(data);
            data = -1;
        } else {
            data = ::accept(passiveListener_, nullptr, nullptr);
        }
    }
    CloseIfOpen(passiveListener_);
    CloseIfOpen(decoyListener_);
    return data;
}

// Sends text and its line end, unless text is empty.
void ScriptedFtpServer::Reply(int control, const std::string& text) {
    if (!text.empty()) SendAll(control, text + "\r\n");
}

// Sends bytes over a data connection, counting them; false when the client has gone.
bool ScriptedFtpServer::SendData(int data, const std::string& bytes) {
    if (!SendAll(data, bytes)) return false;
    dataSent_ += static_cast<int64_t>(bytes.size());
    return true;
}

std::vector<std::string> WithoutPortNumbers(std::vector<std::string> commands) {
    static const std::regex port(R"(^PORT (\d+,\d+,\d+,\d+),\d+,\d+$)");
    for (std::string& c : commands) c = std::regex_replace(c, port, "PORT $1,p1,p2");
    return commands;
}
