#pragma once
// The program getsource started as a process without a display, from a copy of it in a folder of
// its own beside its site list and profile file, with standard error kept in a file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Expect.h"
#include "tests/support/TempFolder.h"

// The program copied into its own folder, beside its site list and profile file.
class TProgramSetup {
  public:
    TTempFolder Dir;
    TTempFolder RuntimeDir;
    // The program's whole environment; a test may change it before Start.
    std::vector<std::string> Environment = {"PATH=/usr/bin:/bin", "HOME=" + Dir.Path(),
                                            "XDG_RUNTIME_DIR=" + RuntimeDir.Path()};

    explicit TProgramSetup(const char* siteList, const std::string& profile = "") {
        std::filesystem::copy_file(GETSOURCE_PROGRAM, Dir / "getsource");
        if (siteList) Dir.Write("StreamSiteList.txt", siteList);
        if (!profile.empty()) Dir.Write("streamconfig.txt", profile);
    }

    // Starts the program with arguments, its standard error going to the file stderrName and its
    // standard output to stdoutName (nowhere when empty).
    pid_t Start(const std::vector<std::string>& arguments, const std::string& stderrName,
                const std::string& stdoutName = "") const {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = stdoutName.empty() ? "/dev/null" : Dir / stdoutName;
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, (Dir / stderrName).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        return Spawn(arguments, actions);
    }

    // Starts the program with arguments, its standard error going to the descriptor stderrFd,
    // or closed where it is -1.
    pid_t StartWritingTo(const std::vector<std::string>& arguments, int stderrFd) const {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (stderrFd < 0)
            posix_spawn_file_actions_addclose(&actions, 2);
        else
            posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
        return Spawn(arguments, actions);
    }

    // Runs the program to its end; returns the exit code (-1 when it did not exit normally).
    int Run(const std::vector<std::string>& arguments, const std::string& stderrName,
            const std::string& stdoutName = "") const {
        return WaitForExit(Start(arguments, stderrName, stdoutName));
    }

    // Waits until the file stderrName holds text; false when it never does.
    bool WaitForOutput(const std::string& stderrName, const std::string& text) const {
        return WaitUntil([&] { return Dir.Read(stderrName).find(text) != std::string::npos; });
    }

    // The exit code of pid, killing it if it has not ended after a generous grace period.
    static int WaitForExit(pid_t pid) {
        int status = 0;
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

  private:
    // Starts the program with arguments and the file actions, which it destroys.
    pid_t Spawn(const std::vector<std::string>& arguments,
                posix_spawn_file_actions_t& actions) const {
        std::vector<std::string> argv = {Dir / "getsource"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid_t pid = -1;
        const int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr,
                                      Pointers(argv).data(), Pointers(Environment).data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) throw std::runtime_error("cannot start the program");
        return pid;
    }
    static std::vector<char*> Pointers(const std::vector<std::string>& strings) {
        std::vector<char*> pointers;
        for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }
};

// What a process has mapped, as /proc lists it.
inline std::string MappedFiles(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    return {std::istreambuf_iterator<char>(maps), {}};
}
