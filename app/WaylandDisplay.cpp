#include "app/WaylandDisplay.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/FileDescriptor.h"

namespace {

// The socket's path as the Wayland client library finds it; "" when there is none.
std::string SocketPath() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) return "";
    if (display[0] == '/') return display;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return "";
    return std::string(runtime) + "/" + display;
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
           connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}
