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
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    const std::vector<std::string> args = {"python3",
                                           std::string(GETSOURCE_SCRIPTS_DIR) + "/soak_relay.py",
                                           mode,
                                           std::to_string(targetPort),
                                           std::to_string(cutAt),
                                           ending};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int error = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    output_ = ::fdopen(pipeEnds[0], "r");
    if (error != 0 || !output_) throw std::runtime_error("cannot start soak_relay.py");
    if (std::fscanf(output_, "%d", &port_) != 1) throw std::runtime_error("relay gave no port");
}

TCutRelay::~TCutRelay() {
    if (pid_ > 0) Stop();
    if (output_) std::fclose(output_);
}

void TCutRelay::Release() const {
    ::kill(pid_, SIGUSR1);
}

TCutRelay::TReport TCutRelay::Stop() {
    ::kill(pid_, SIGTERM);
    TReport report;
    char cut[8] = {};
    long long passed = -1;
    if (std::fscanf(output_, " passed %lld cut %7s connections %d", &passed, cut,
                    &report.Connections) == 3) {
        report.Passed = passed;
        report.Cut = std::string(cut) == "yes";
    }
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return report;
}
