#pragma once
// Displays of a test's own for the program: a real X server, a Wayland compositor that answers
// the program's check, and sockets that play a display nobody serves well (one that takes the
// connection and never answers, one that answers the connection's set-up and then stalls).
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/PeerProcess.h"
#include "tests/support/Expect.h"

// An X server of the test's own on a display nobody uses, reached through its local socket only.
struct TXServer {
    std::string Display = FreeDisplay();
    PeerProcess Server{{"Xvfb", Display, "-nolisten", "tcp", "-screen", "0", "800x600x24"}};

    static std::string FreeDisplay() {
        int number = 100 + getpid() % 400;
        while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
        return ":" + std::to_string(number);
    }
    bool Ready() const {
        return WaitUntil(
            [this] { return std::filesystem::exists("/tmp/.X11-unix/X" + Display.substr(1)); });
    }
};

// A listening socket at path that takes connections and never answers on them.
struct TMuteSocket {
    std::string Path;
    int Socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    explicit TMuteSocket(std::string path) : Path(std::move(path)) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        Path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(Socket, 8) != 0)
            throw std::runtime_error("cannot listen at " + Path);
    }
    ~TMuteSocket() {
        close(Socket);
        unlink(Path.c_str());
    }
};

// An X display whose server takes the connection and never answers, as a hung one does.
struct TMuteXServer {
    std::string Display = TXServer::FreeDisplay();
    TMuteSocket Socket{SocketFolder() + "/X" + Display.substr(1)};

    // The folder of the X servers' sockets, made as an X server makes it if none has run yet.
    static std::string SocketFolder() {
        if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
        return "/tmp/.X11-unix";
    }
};

// Reads bytes.size() bytes from connection; false when it ends first.
inline bool ReceiveAll(int connection, std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t got = recv(connection, bytes.data() + done, bytes.size() - done, 0);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

inline bool SendAll(int connection, const std::string& bytes) {
    return send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

// Little-endian fields of a display's message.
struct TFields {
    std::string Text;
    TFields& Put(uint32_t value, int size) {
        for (int byte = 0; byte < size; ++byte) Text += static_cast<char>(value >> 8 * byte);
        return *this;
    }
};

// A listening socket at path whose connections a thread of its own hands to serve (with their
// number, from 0), each kept open until the end.
class TServedSocket {
  public:
    TServedSocket(std::string path, std::function<void(int connection, int index)> serve)
        : Socket(std::move(path)), Serve(std::move(serve)), Server([this] { Accept(); }) {}
    ~TServedSocket() {
        shutdown(Socket.Socket, SHUT_RDWR);  // ends the accept
        Server.join();
        for (const int connection : Connections) close(connection);
    }

  private:
    void Accept() {
        for (int index = 0;; ++index) {
            const int connection = accept4(Socket.Socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            Connections.push_back(connection);
            Serve(connection, index);
        }
    }

    TMuteSocket Socket;
    std::function<void(int, int)> Serve;
    std::vector<int> Connections;
    std::thread Server;
};

// A Wayland compositor at path that answers the first request of each connection (the
// program's check sends a wl_display.sync) with its callback's done, and then nothing more.
struct TWaylandStub {
    explicit TWaylandStub(const std::string& path)
        : Socket(path, [](int connection, int) {
              std::string sync(12, '\0');
              if (ReceiveAll(connection, sync))
                  SendAll(connection, TFields().Put(2, 4).Put(12u << 16, 4).Put(1, 4).Text);
          }) {}
    TServedSocket Socket;
};

// An X display whose server answers the connection's set-up (one screen of 800x600) and then
// stops answering, except for the first request on the first answeredConnections connections
// (the program's check sends one); with closeTheRest, it closes the connections after those at
// once instead, as a server that has just ended.
struct TStallingXServer {
    std::string Display = TXServer::FreeDisplay();

    explicit TStallingXServer(int answeredConnections, bool closeTheRest = false)
        : Socket(TMuteXServer::SocketFolder() + "/X" + Display.substr(1),
                 [answeredConnections, closeTheRest](int connection, int index) {
                     if (closeTheRest && index >= answeredConnections) {
                         shutdown(connection, SHUT_RDWR);
                         return;
                     }
                     if (!ReadSetupRequest(connection) || !SendAll(connection, SetupReply()))
                         return;
                     std::string request(4, '\0');
                     if (index < answeredConnections && ReceiveAll(connection, request))
                         SendAll(connection, InputFocusReply());
                 }) {}

    static size_t Padded(size_t length) { return (length + 3) / 4 * 4; }

    // The client's set-up request (little-endian, as libxcb sends it here): its fixed part, then
    // the authorisation's name and data.
    static bool ReadSetupRequest(int connection) {
        std::string head(12, '\0');
        if (!ReceiveAll(connection, head)) return false;
        const auto length = [&](size_t at) {
            return static_cast<uint8_t>(head[at]) | static_cast<uint8_t>(head[at + 1]) << 8;
        };
        std::string authorisation(Padded(length(6)) + Padded(length(8)), '\0');
        return authorisation.empty() || ReceiveAll(connection, authorisation);
    }

    static std::string SetupReply() {
        TFields body;
        body.Put(0, 4).Put(0x200000, 4).Put(0x1fffff, 4).Put(256, 4);  // release, ids, motion
        body.Put(4, 2).Put(65535, 2).Put(1, 1).Put(1, 1);  // vendor, request size, screens, formats
        body.Put(0, 1).Put(0, 1).Put(32, 1).Put(32, 1).Put(8, 1).Put(255, 1).Put(0, 4);
        body.Text += "stub";
        body.Put(24, 1).Put(32, 1).Put(32, 1).Put(0, 5);  // the pixmap format of depth 24
        body.Put(0x100, 4).Put(0x20, 4).Put(0xffffff, 4).Put(0, 4).Put(0, 4);  // the screen
        body.Put(800, 2).Put(600, 2).Put(200, 2).Put(150, 2).Put(1, 2).Put(1, 2);
        body.Put(0x21, 4).Put(0, 1).Put(0, 1).Put(24, 1).Put(1, 1);
        body.Put(24, 1).Put(0, 1).Put(1, 2).Put(0, 4);  // its depth, with one visual
        body.Put(0x21, 4).Put(4, 1).Put(8, 1).Put(256, 2);
        body.Put(0xff0000, 4).Put(0xff00, 4).Put(0xff, 4).Put(0, 4);
        TFields reply;
        reply.Put(1, 1).Put(0, 1).Put(11, 2).Put(0, 2).Put(body.Text.size() / 4, 2);
        return reply.Text + body.Text;
    }
    // The reply to the first request of a connection, GetInputFocus: no focus.
    static std::string InputFocusReply() {
        return TFields().Put(1, 1).Put(0, 1).Put(1, 2).Put(0, 4).Put(0, 4).Text +
               std::string(20, '\0');
    }

    TServedSocket Socket;
};
