#pragma once
// A system user made for one test and deleted after it, and work run as that user in a child
// process. Making users needs root, as in CI: without it the test fails with a message.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

class TThrowawayUser {
  public:
    TThrowawayUser() : Name("gs-test-" + std::to_string(getpid())) {
        if (geteuid() != 0) {
            ADD_FAILURE() << "this test makes a user and needs root (as in CI)";
            return;
        }
        const std::string add =
            "useradd --system --no-create-home --shell /usr/sbin/nologin " + Name;
        if (std::system(add.c_str()) != 0) {
            ADD_FAILURE() << "useradd " << Name << " failed";
            return;
        }
        if (const passwd* entry = getpwnam(Name.c_str())) {
            Uid = entry->pw_uid;
            Gid = entry->pw_gid;
        }
    }
    ~TThrowawayUser() {
        if (Uid != 0) std::system(("userdel " + Name + " 2>/dev/null").c_str());
    }
    TThrowawayUser(const TThrowawayUser&) = delete;
    TThrowawayUser& operator=(const TThrowawayUser&) = delete;

    bool Made() const { return Uid != 0; }

    // What work returns when run as this user in a child process (at most 4 KiB of it).
    std::string Run(const std::function<std::string()>& work) const {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return "no pipe";
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            std::string result = "could not become the user";
            if (setgroups(0, nullptr) == 0 && setgid(Gid) == 0 && setuid(Uid) == 0) result = work();
            [[maybe_unused]] const ssize_t wrote = write(pipeEnds[1], result.data(), result.size());
            _exit(0);
        }
        close(pipeEnds[1]);
        std::string result;
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.append(buffer, got);
        close(pipeEnds[0]);
        waitpid(child, nullptr, 0);
        return result;
    }

    const std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
};
