#include "app/WaylandDisplay.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/FileDescriptor.h"

namespace {

// How long the compositor may take to answer: one that takes the connection and never answers
// (hung, or a socket left by a compositor stopped in a debugger) must not hold the start for
// ever, as Qt's first round trip would.
constexpr int kAnswerTimeoutMs = 3000;

// The socket's path as the Wayland client library finds it; "" when there is none.
std::string SocketPath() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) return "";
    if (display[0] == '/') return display;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return "";
    return std::string(runtime) + "/" + display;
}

// Whether the compositor answers a wl_display.sync on the connected socket: the request (in
// the host's byte order, as the protocol has it) is the display's (object 1) opcode 0, 12 bytes
// long, asking for the callback object 2, which the compositor reports done.
bool AnswersSync(int socket) {
    const uint32_t sync[] = {1, 12u << 16 | 0, 2};
    if (send(socket, sync, sizeof sync, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof sync))
        return false;
    pollfd readable = {socket, POLLIN, 0};
    char answer[12];
    return poll(&readable, 1, kAnswerTimeoutMs) == 1 && recv(socket, answer, sizeof answer, 0) > 0;
}

}  // namespace

bool WaylandDisplayAnswers() {
    const std::string path = SocketPath();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Not blocking: a compositor too busy to take it counts as none.
    const TFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    return socket.IsOpen() &&
           connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
               0 &&
           AnswersSync(socket.Get());
}
