/*
 * Starts a Python relay script as a child process and talks to it through a pipe on its standard
 * output. The constructor returns once the relay has printed its port, so Port() is valid from
 * then on. Stop() ends the child and parses its closing report from the same pipe; the destructor
 * calls it when the test has not.
 */
#include "tests/peers/CutRelay.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

TCutRelay::TCutRelay(const std::string& mode, int targetPort, int64_t cutAt,
                     const std::string& ending) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so the child keeps descriptor 1 while both original
    // pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    const std::vector<std::string> args = {"python3",
                                           std::string(GETSOURCE_SCRIPTS_DIR) + "/soak_relay.py",
                                           mode,
                                           std::to_string(targetPort),
                                           std::to_string(cutAt),
                                           ending};
    // These pointers reach into args, which has to stay unchanged until the spawn is done.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int error = posix_spawnp(&FPid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    FOutput = ::fdopen(pipeEnds[0], "r");
    if (error != 0 || !FOutput) throw std::runtime_error("cannot start soak_relay.py");
    if (std::fscanf(FOutput, "%d", &FPort) != 1) throw std::runtime_error("relay gave no port");
}

TCutRelay::~TCutRelay() {
    if (FPid > 0) Stop();
    if (FOutput) std::fclose(FOutput);
}

void TCutRelay::Release() const {
    ::kill(FPid, SIGUSR1);
}

TCutRelay::TReport TCutRelay::Stop() {
    ::kill(FPid, SIGTERM);
    TReport report;
    char cut[8] = {};
    long long passed = -1;
    // The leading space skips the newline left after the port. "%7s" leaves room in cut for the
    // terminator. Unless all three fields parse, the report keeps its defaults.
    if (std::fscanf(FOutput, " passed %lld cut %7s connections %d", &passed, cut,
                    &report.Connections) == 3) {
        report.Passed = passed;
        report.Cut = std::string(cut) == "yes";
    }
    ::waitpid(FPid, nullptr, 0);
    // Keeps the destructor from signalling a pid that is already reaped.
    FPid = -1;
    return report;
}
