/*
 * Starts a peer program as a child process for a test and stops it again with the object's
 * lifetime. The constructor returns after a short pause whether or not the peer accepts
 * connections yet, so a test that connects needs WaitForListening first.
 */
#include "PeerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

// The port stays 0 in the bind, so the kernel picks a free one and getsockname reads it back.
// Closing the socket gives the port up again, so that a peer can bind it.
int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool WaitForListening(const std::string& address, int port, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each try takes a new socket, because one whose connect failed cannot portably be used
        // again. A successful try reaches the peer as a connection that closes at once.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
        bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

PeerProcess::PeerProcess(std::vector<std::string> argv) {
    std::string program = argv.at(0);
    // System folders are often not in an ordinary user's PATH. A name with a slash is used as
    // given, and other names are left to the PATH search of execvp.
    if (program.find('/') == std::string::npos && ::access(("/usr/sbin/" + program).c_str(), X_OK) == 0) {
        program = "/usr/sbin/" + program;
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child leads its own process group, which lets the destructor signal its descendants
        // too. It leaves by _exit so that the parent's exit handlers and buffered output do not
        // run twice.
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::setpgid(0, 0);
        ::execvp(program.c_str(), args.data());
        ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int status = 0;
    // WNOHANG gives 0 while the child still runs; 127 is the status the child uses when exec
    // fails.
    if (::waitpid(pid_, &status, WNOHANG) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        pid_ = -1;
        throw std::runtime_error("cannot run " + program + ": is it installed?");
    }
}

PeerProcess::~PeerProcess() {
    // Without this check, a pid_ of 0 would signal the test's own group, and -1 every process it
    // may signal.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    // 100 polls of 20 ms give the peer about 2 seconds to end by itself before SIGKILL, which it
    // cannot ignore.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}
