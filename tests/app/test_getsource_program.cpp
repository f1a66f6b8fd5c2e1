// The program started as a process without a display: refusals with their message on standard
// error and exit code 0, the second copy refused, and SIGTERM/SIGINT ending an idle window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TempDir.h"

namespace {

const char* const kSiteList = "Main|First|FTP|127.0.0.1|anon|pw|pub||0|||0\r\n";

// The program copied into its own folder, beside its site list and profile file.
class TProgramSetup {
  public:
    TTempDir Dir;
    TTempDir RuntimeDir;

    explicit TProgramSetup(const char* siteList = kSiteList, const std::string& profile = "") {
        std::filesystem::copy_file(GETSOURCE_PROGRAM, Dir / "getsource");
        if (siteList) Dir.Write("StreamSiteList.txt", siteList);
        if (!profile.empty()) Dir.Write("streamconfig.txt", profile);
    }

    // Starts the program with arguments, its standard error going to the file stderrName.
    pid_t Start(const std::vector<std::string>& arguments, const std::string& stderrName) const {
        std::vector<std::string> argv = {Dir / "getsource"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + Dir.Path(),
                                              "XDG_RUNTIME_DIR=" + RuntimeDir.Path()};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (Dir / stderrName).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr,
                                      Pointers(argv).data(), Pointers(env).data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) throw std::runtime_error("cannot start the program");
        return pid;
    }

    // Runs the program to its end; returns the exit code (-1 when it did not exit normally).
    int Run(const std::vector<std::string>& arguments, const std::string& stderrName) const {
        return WaitForExit(Start(arguments, stderrName));
    }

    // Waits until the file stderrName holds text; false when it never does.
    bool WaitForOutput(const std::string& stderrName, const std::string& text) const {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (Dir.Read(stderrName).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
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
    static std::vector<char*> Pointers(const std::vector<std::string>& strings) {
        std::vector<char*> pointers;
        for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }
};

}  // namespace

TEST(GetsourceProgram, RefusalsShowTheirMessageAndEndWithExitCodeZero) {
    const struct {
        const char* SiteList;
        std::vector<std::string> Arguments;
        std::string Message;
    } cases[] = {
        {kSiteList, {}, "Language number required"},
        {kSiteList, {"0", "SRC"}, "Language number required"},
        {kSiteList, {"x7", "SRC"}, "Language number required"},
        {kSiteList, {"7", "   "}, "Source directory required"},
        {nullptr, {"7", "SRC"}, "Can't find site list EXE/StreamSiteList.txt"},
        {"A|B|Gopher|h\r\n", {"7", "SRC"}, "Unknown site type Gopher"},
    };
    for (const auto& c : cases) {
        TProgramSetup setup(c.SiteList);
        const auto expand = [&](std::string text) {
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"EXE", setup.Dir.Path()},
                  {"SRC", setup.Dir / "src"}})
                if (const size_t at = text.find(from); at != std::string::npos)
                    text.replace(at, from.size(), to);
            return text;
        };
        std::vector<std::string> arguments;
        for (const std::string& argument : c.Arguments) arguments.push_back(expand(argument));
        EXPECT_EQ(setup.Run(arguments, "stderr"), 0) << c.Message;
        EXPECT_NE(setup.Dir.Read("stderr").find(expand(c.Message) + "\n"), std::string::npos)
            << setup.Dir.Read("stderr");
    }
}

TEST(GetsourceProgram, ASecondCopyIsRefusedAndTheFirstCarriesOn) {
    TProgramSetup setup(kSiteList, "[Options]\nAdvanced=1\n");
    const std::vector<std::string> arguments = {"7", setup.Dir / "src"};
    const pid_t first = setup.Start(arguments, "first");
    ASSERT_TRUE(setup.WaitForOutput("first", "Ready to download...")) << setup.Dir.Read("first");
    EXPECT_EQ(setup.Run(arguments, "second"), 0);
    EXPECT_NE(setup.Dir.Read("second").find("Ostrel file download is already running"),
              std::string::npos);
    int status = 0;
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0);  // still running
    kill(first, SIGTERM);
    EXPECT_EQ(TProgramSetup::WaitForExit(first), 0);
}

TEST(GetsourceProgram, AnInterruptEndsAnIdleWindowWithExitCodeZero) {
    TProgramSetup setup(kSiteList, "[Options]\nAdvanced=1\n");
    const pid_t program = setup.Start({"7", setup.Dir / "src"}, "stderr");
    ASSERT_TRUE(setup.WaitForOutput("stderr", "Ready to download..."));
    kill(program, SIGINT);
    EXPECT_EQ(TProgramSetup::WaitForExit(program), 0);
}
