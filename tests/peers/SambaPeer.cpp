#include "tests/peers/SambaPeer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSmbPort = 445;
// The lock file that the Samba tests of every build on the machine share.
const char* const kPortLockPath = "/tmp/getsource-samba-445.lock";

// Folders open to the server's users, who read the shares as themselves.
constexpr fs::perms kOpenFolder = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;

// Takes the lock of port 445, waiting while the Samba test of another build holds it.
int LockPort() {
    const int fd = ::open(kPortLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error(std::string("cannot open ") + kPortLockPath);
    if (!WaitUntil([fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; },
                   std::chrono::minutes(10))) {
        ::close(fd);
        throw std::runtime_error("another Samba test held port 445 for ten minutes");
    }
    return fd;
}

// 0 when 127.0.0.1:445 can be bound now, else the errno.
int BindError() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kSmbPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int error =
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Fails unless port 445 is free for the server; a server of an earlier test may still be going.
void ExpectPortFree() {
    int error = 0;
    if (WaitUntil([&error] { return (error = BindError()) != EADDRINUSE; }) && error == 0) return;
    if (error == EACCES)
        throw std::runtime_error("binding port 445 needs root: run the Samba tests as root");
    throw std::runtime_error(
        "127.0.0.1:445 is held by another server (a system smbd? stop it: "
        "service smbd stop): " +
        std::string(std::strerror(error)));
}

// Adds the share's user to the server's user database, the password given on standard input.
void AddUser(const std::string& config) {
    const std::string command =
        "smbpasswd -c '" + config + "' -a -s " + TSambaPeer::kUser + " >/dev/null";
    FILE* input = ::popen(command.c_str(), "w");
    if (input == nullptr) throw std::runtime_error("cannot run smbpasswd");
    std::fprintf(input, "%s\n%s\n", TSambaPeer::kPassword, TSambaPeer::kPassword);
    if (::pclose(input) != 0) throw std::runtime_error("smbpasswd could not add the user");
}

// The processes of the process group group that still run, as "pid state" pairs: empty once
// each is stopped (state T in /proc) or has exited and waits for its stopped parent (Z, X).
std::string RunningMembers(pid_t group) {
    std::string running;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid pgrp ...: the name may hold blanks, so read after its ')'.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0, processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group &&
            std::string_view("TZX").find(state) == std::string_view::npos)
            running += " " + entry.path().filename().string() + " " + state;
    }
    return running;
}

}  // namespace

TSambaPeer::TPortLock::TPortLock() : Fd(LockPort()) {
    ExpectPortFree();
}

TSambaPeer::TPortLock::~TPortLock() {
    ::close(Fd);
}

TSambaPeer::TSambaPeer() {
    FFolder.OpenToReaders();
    for (const std::string& folder : {ShareFolder(), PublicFolder()}) {
        fs::create_directory(folder);
        fs::permissions(folder, kOpenFolder);
    }
    for (const char* own : {"private", "lock", "state", "cache", "pid", "ncalrpc"}) {
        fs::create_directory(FDir + "/" + own);
        fs::permissions(FDir + "/" + own, fs::perms::owner_all);
    }
    const std::string config = WritePeerConfig("smb.conf", {{"DIR", FDir}}, FDir);
    AddUser(config);
    FSmbd = std::make_unique<PeerProcess>(
        std::vector<std::string>{"smbd", "--foreground", "--no-process-group", "-s", config});
    if (!WaitForListening("127.0.0.1", kSmbPort)) {
        throw std::runtime_error("smbd never listened on 127.0.0.1:445: " +
                                 FileBytes(FDir + "/smbd.log"));
    }
}

TSambaPeer::~TSambaPeer() {
    Resume();
}

void TSambaPeer::MakeReadable(const std::string& folder) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        fs::perms readable = fs::perms::group_read | fs::perms::others_read;
        if (entry.is_directory()) readable |= fs::perms::group_exec | fs::perms::others_exec;
        fs::permissions(entry.path(), readable, fs::perm_options::add);
    }
}

void TSambaPeer::Pause() {
    // Sent again while waiting: a child forked as the first one went out has not had it.
    std::string running;
    if (!WaitUntil([&] {
            ::kill(-FSmbd->Pid(), SIGSTOP);
            return (running = RunningMembers(FSmbd->Pid())).empty();
        }))
        throw std::runtime_error("smbd did not stop; still running:" + running);
}

void TSambaPeer::Resume() {
    if (FSmbd) ::kill(-FSmbd->Pid(), SIGCONT);
}
