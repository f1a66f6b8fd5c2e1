#pragma once
// Displays of a test's own for the program: a real X server, a Wayland compositor that answers
// the program's check, and sockets that play a display nobody serves well (one that takes the
// connection and never answers, one that answers the connection's set-up and then stalls).
#include <fcntl.h>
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

// A pipe whose write end a child inherits.
struct TPipe {
    int Read = -1, Write = -1;
    TPipe() {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("no pipe");
        Read = ends[0];
        Write = ends[1];
        fcntl(Read, F_SETFD, FD_CLOEXEC);
    }
    ~TPipe() {
        close(Read);
        CloseWrite();
    }
    void CloseWrite() {
        if (Write >= 0) close(Write);
        Write = -1;
    }
};

// An X server of the test's own, reached through its local socket only, on a display it picks
// itself (-displayfd): tests that start servers at once never race for a number.
struct TXServer {
    TPipe Numbers;
    PeerProcess Server{{"Xvfb", "-displayfd", std::to_string(Numbers.Write), "-nolisten", "tcp",
                        "-screen", "0", "800x600x24"}};
    std::string Display;

    TXServer() { Numbers.CloseWrite(); }
    // Whether the server came up; it writes its display's number once it takes connections.
    bool Ready() {
        std::string number;
        char digit = 0;
        pollfd readable = {Numbers.Read, POLLIN, 0};
        while (poll(&readable, 1, 10000) > 0 && read(Numbers.Read, &digit, 1) == 1 && digit != '\n')
            number += digit;
        if (digit != '\n' || number.empty()) return false;
        Display = ":" + number;
        return true;
    }
};

// A listening socket that takes connections and never answers on them.
struct TMuteSocket {
    std::string Path;
    int Socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    // At path.
    explicit TMuteSocket(std::string path) {
        if (!Listen(std::move(path))) throw std::runtime_error("cannot listen at " + Path);
    }
    // At the socket of the first X display from a number of the process's own that is free:
    // the bind itself takes the number, so displays made at once never share one.
    TMuteSocket() {
        const int first = 100 + getpid() % 400;
        for (int number = first; !Listen(XSocketPath(number)); ++number)
            if (errno != EADDRINUSE || number == first + 1000)
                throw std::runtime_error("cannot listen at " + Path);
    }
    ~TMuteSocket() {
        close(Socket);
        unlink(Path.c_str());
    }
    // The X display whose socket this is.
    std::string Display() const { return ":" + Path.substr(Path.rfind('X') + 1); }

  private:
    // The folder of the X servers' sockets, made as an X server makes it if none has run yet.
    static std::string XSocketPath(int number) {
        if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
        return "/tmp/.X11-unix/X" + std::to_string(number);
    }
    bool Listen(std::string path) {
        Path = std::move(path);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        Path.copy(address.sun_path, sizeof address.sun_path - 1);
        return bind(Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               listen(Socket, 8) == 0;
    }
};

// An X display whose server takes the connection and never answers, as a hung one does.
struct TMuteXServer {
    TMuteSocket Socket;
    std::string Display = Socket.Display();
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

// A listening socket whose connections a thread of its own hands to serve (with their number,
// from 0), each kept open until the end.
class TServedSocket {
  public:
    // At path, or without one at the socket of a free X display (as TMuteSocket's).
    template <typename... Path>
    explicit TServedSocket(std::function<void(int connection, int index)> serve, Path&&... path)
        : Socket(std::forward<Path>(path)...),
          Serve(std::move(serve)),
          Server([this] { Accept(); }) {}
    ~TServedSocket() {
        shutdown(Socket.Socket, SHUT_RDWR);  // ends the accept
        Server.join();
        for (const int connection : Connections) close(connection);
    }
    std::string Display() const { return Socket.Display(); }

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
        : Socket(
              [](int connection, int) {
                  std::string sync(12, '\0');
                  if (ReceiveAll(connection, sync))
                      SendAll(connection, TFields().Put(2, 4).Put(12u << 16, 4).Put(1, 4).Text);
              },
              path) {}
    TServedSocket Socket;
};

// An X display whose server answers the connection's set-up (one screen of 800x600) and then
// stops answering, except for the first request on the first answeredConnections connections
// (the program's check sends one); with closeTheRest, it closes the connections after those at
// once instead, as a server that has just ended.
struct TStallingXServer {
    explicit TStallingXServer(int answeredConnections, bool closeTheRest = false)
        : Socket([answeredConnections, closeTheRest](int connection, int index) {
              if (closeTheRest && index >= answeredConnections) {
                  shutdown(connection, SHUT_RDWR);
                  return;
              }
              if (!ReadSetupRequest(connection) || !SendAll(connection, SetupReply())) return;
              std::string request(4, '\0');
              if (index < answeredConnections && ReceiveAll(connection, request))
                  SendAll(connection, InputFocusReply());
          }),
          Display(Socket.Display()) {}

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
    std::string Display;
};
