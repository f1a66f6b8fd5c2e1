/*
 * Helpers for running real servers in tests: fill a config template, find a free port, start the
 * program and wait until it listens. The usual order is port, config, process, wait, because the
 * config has to name the port and the server reads the config when it starts. PeerProcess owns the
 * child: its constructor forks and executes the program, and its destructor ends the child's whole
 * process group and reaps the child.
 */
#include "tests/peers/PeerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

std::string WritePeerConfig(const std::string& name,
                            const std::map<std::string, std::string>& values,
                            const std::string& folder) {
    std::ifstream in(std::string(GETSOURCE_PEERS_DIR) + "/" + name);
    if (!in) throw std::runtime_error("missing peer config template " + name);
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    // Keys are replaced in map order, and the search goes on behind the inserted text, so a value
    // holding its own marker does not loop. With PORT as 8080, the six characters of @PORT@ become
    // four and the search resumes at at + 4. Markers without a value stay as they are.
    for (const auto& [key, value] : values) {
        std::string marker = "@" + key + "@";
        for (size_t at = config.find(marker); at != std::string::npos;
             at = config.find(marker, at + value.size())) {
            config.replace(at, marker.size(), value);
        }
    }
    std::string path = folder + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // server is given its path.
    std::ofstream(path) << config;
    return path;
}

int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which makes bind pick a free one; getsockname then reads it back. Nothing
    // holds the port after the close.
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
        // Large enough for either family. An address that does not parse as IPv4, such as ::1, is
        // taken as IPv6.
        sockaddr_storage storage{};
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        socklen_t length = sizeof v4;
        if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
            v4.sin_family = AF_INET;
            v4.sin_port = htons(static_cast<uint16_t>(port));
        } else {
            ::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr);
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(static_cast<uint16_t>(port));
            length = sizeof v6;
        }
        // Every try gets a new socket, because one whose connect failed cannot portably be used
        // again.
        int fd = ::socket(storage.ss_family, SOCK_STREAM, 0);
        bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
        ::close(fd);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

PeerProcess::PeerProcess(std::vector<std::string> argv) {
    std::string program = argv.at(0);
    // Servers often live in /usr/sbin, which an ordinary user's PATH may lack. argv[0] keeps the
    // bare name.
    if (program.find('/') == std::string::npos &&
        ::access(("/usr/sbin/" + program).c_str(), X_OK) == 0) {
        program = "/usr/sbin/" + program;
    }
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    // The child leads a group numbered like its pid, so the destructor's kill(-FPid) also reaches
    // workers it forks. _exit skips the exit handlers and buffers copied from the test.
    if (FPid == 0) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::setpgid(0, 0);
        // A test that dies without its destructors still takes its server along.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execvp(program.c_str(), args.data());
        ::_exit(127);
    }
    // Gives a failing exec time to show as status 127, the code the child exits with above.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) == FPid && WIFEXITED(status) &&
        WEXITSTATUS(status) == 127) {
        FPid = -1;
        throw std::runtime_error("cannot run " + program + ": is it installed?");
    }
}

PeerProcess::~PeerProcess() {
    if (FPid <= 0) return;
    ::kill(-FPid, SIGTERM);
    ::kill(FPid, SIGTERM);
    // Allows about two seconds (100 times 20 ms) for an orderly end before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(FPid, nullptr, WNOHANG) == FPid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-FPid, SIGKILL);
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
}
