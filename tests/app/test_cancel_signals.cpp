// SIGINT, SIGTERM and SIGHUP to the program as a process, with the window and without one: a
// run under way ends cancelled and cleaned up (exit code 10), an idle window or a start-up
// refusal ends with 0, a signal while the display is asked waits for the run, and a window
// stuck on a display that stopped answering still ends; and the end of a window whose display
// went away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/app/Displays.h"
#include "tests/app/ProgramSetup.h"

namespace {

namespace fs = std::filesystem;

// An FTP site on the loopback address that takes the connection into its queue and never
// greets: the run stays under way, connecting.
struct TSilentFtpSite {
    int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t Port = 0;

    TSilentFtpSite() {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(Socket, 8) != 0 ||
            getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on the loopback address");
        Port = ntohs(address.sin_port);
    }
    ~TSilentFtpSite() { close(Socket); }

    std::string SiteList() const {
        return "Main|First|FTP|127.0.0.1:" + std::to_string(Port) + "|anon|pw|pub||0|||0\r\n";
    }
    // Whether the program has connected.
    bool Connected() const {
        pollfd pending = {Socket, POLLIN, 0};
        return poll(&pending, 1, 0) == 1;
    }
};

// The program with its window module beside it, on display.
struct TWindowSetup : TProgramSetup {
    TWindowSetup(const char* siteList, const std::string& profile, const std::string& display)
        : TProgramSetup(siteList, profile) {
        fs::copy_file(GETSOURCE_WINDOW_MODULE, Dir / fs::path(GETSOURCE_WINDOW_MODULE).filename());
        Environment.push_back("DISPLAY=" + display);
    }
    pid_t Start() const { return TProgramSetup::Start({"7", Dir / "src"}, "stderr"); }
};

bool HasMapped(pid_t pid, const std::string& library) {
    return WaitUntil([&] { return MappedFiles(pid).find(library) != std::string::npos; });
}

}  // namespace

// Where the signal used to end the program with no exit code at all, and the run's Temp folder
// with the part file left behind.
TEST(CancelSignals, TheWindowTakesThemAsTheConsoleDoes) {
    TXServer x;
    ASSERT_TRUE(x.Ready());
    enum TWhen { DuringTheRun, BeforeTheRun, Idle, DuringARefusal };
    const struct {
        const char* Name;
        int Signal;
        TWhen When;
        int ExitCode;
    } cases[] = {
        {"SIGTERM during the run", SIGTERM, DuringTheRun, 10},
        {"SIGHUP during the run", SIGHUP, DuringTheRun, 10},
        {"SIGINT during the run", SIGINT, DuringTheRun, 10},
        {"SIGTERM as the window starts, before its run", SIGTERM, BeforeTheRun, 10},
        {"SIGTERM to an idle window", SIGTERM, Idle, 0},
        {"SIGTERM while a start-up refusal is shown", SIGTERM, DuringARefusal, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSilentFtpSite site;
        const std::string siteList = site.SiteList();
        const TWindowSetup setup(c.When == DuringARefusal ? nullptr : siteList.c_str(),
                                 c.When == Idle ? "[Options]\nAdvanced=1\n" : "", x.Display);
        const pid_t program = setup.Start();
        if (c.When == DuringTheRun) {
            EXPECT_TRUE(WaitUntil([&] { return site.Connected(); }));
        } else if (c.When == BeforeTheRun) {
            EXPECT_TRUE(HasMapped(program, "getsource-window"));
        } else {
            EXPECT_TRUE(HasMapped(program, "libQt6Widgets"));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window is up
        }
        kill(program, c.Signal);
        EXPECT_EQ(TProgramSetup::WaitForExit(program), c.ExitCode);
        EXPECT_EQ(setup.Dir.Read("stderr"), "");
        // Only a run removes the Temp folder that the start-up made.
        EXPECT_EQ(fs::exists(setup.Dir / "src/Temp"), c.ExitCode == 0);
    }
}

// Started as nohup starts it, the window's run is not cancelled by the end of the session, and
// a termination still cancels it.
TEST(CancelSignals, OneIgnoredAtTheStartStaysIgnoredByTheWindow) {
    TXServer x;
    ASSERT_TRUE(x.Ready());
    const TSilentFtpSite site;
    const TWindowSetup setup(site.SiteList().c_str(), "", x.Display);
    signal(SIGHUP, SIG_IGN);  // the program inherits it
    const pid_t program = setup.Start();
    signal(SIGHUP, SIG_DFL);
    ASSERT_TRUE(WaitUntil([&] { return site.Connected(); }));
    kill(program, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    EXPECT_EQ(waitpid(program, &status, WNOHANG), 0);  // still running
    kill(program, SIGTERM);
    EXPECT_EQ(TProgramSetup::WaitForExit(program), 10);
}

// Qt waits for an X server that answered the program's check and then stopped answering: the
// signal ends the program all the same, once the window has not taken it in time.
TEST(CancelSignals, AWindowStuckOnItsDisplayStillEnds) {
    const TStallingXServer x(1);
    const TWindowSetup setup(TSilentFtpSite().SiteList().c_str(), "", x.Display);
    const pid_t program = setup.Start();
    ASSERT_TRUE(HasMapped(program, "libQt6XcbQpa"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = std::chrono::steady_clock::now();
    kill(program, SIGTERM);
    EXPECT_EQ(TProgramSetup::WaitForExit(program), 10);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
    EXPECT_EQ(setup.Dir.Read("stderr"),
              "The window does not answer: ending without the run's clean-up.\n");
}

// A signal that comes while the program waits for a display that never answers waits for the
// run without the window, which it cancels.
TEST(CancelSignals, OneWhileTheDisplayIsAskedWaitsForTheRun) {
    const TMuteXServer x;
    const TSilentFtpSite site;
    TProgramSetup setup(site.SiteList().c_str());
    setup.Environment.push_back("DISPLAY=" + x.Display);
    const pid_t program = setup.Start({"7", setup.Dir / "src"}, "stderr");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(site.Connected());  // still asking the display
    kill(program, SIGTERM);
    EXPECT_EQ(TProgramSetup::WaitForExit(program), 10);
    const std::string err = setup.Dir.Read("stderr");
    EXPECT_NE(err.find("running without a window.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Download cancelled.\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(setup.Dir / "src/Temp"));
}

// The reader of the program's standard error (the product that started it) goes away, and a
// SIGTERM follows: the run still ends cancelled and cleaned up, where the status line it wrote
// next ended the program halfway.
TEST(CancelSignals, TheRunOutlivesTheReaderOfItsTexts) {
    const TSilentFtpSite site;
    TProgramSetup setup(site.SiteList().c_str());
    int texts[2];
    ASSERT_EQ(pipe2(texts, O_CLOEXEC), 0);
    const pid_t program = setup.StartWritingTo({"7", setup.Dir / "src"}, texts[1]);
    close(texts[1]);
    EXPECT_TRUE(WaitUntil([&] { return site.Connected(); }));
    close(texts[0]);
    kill(program, SIGTERM);
    EXPECT_EQ(TProgramSetup::WaitForExit(program), 10);
    EXPECT_FALSE(fs::exists(setup.Dir / "src/Temp"));
}

// The X server goes away under the window (a session's end, a forwarding cut), and Qt ends the
// program from inside its event loop, with exit code 1: a run under way ends as cancelled
// instead, without its clean-up, which cannot go on without the window, and an idle window as
// closed.
TEST(CancelSignals, TheDisplayGoneEndsTheWindowAsTheRunStands) {
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "a run under way" : "an idle window");
        TXServer x;
        ASSERT_TRUE(x.Ready());
        const TSilentFtpSite site;
        const TWindowSetup setup(site.SiteList().c_str(), running ? "" : "[Options]\nAdvanced=1\n",
                                 x.Display);
        const pid_t program = setup.Start();
        if (running) {
            EXPECT_TRUE(WaitUntil([&] { return site.Connected(); }));
        } else {
            EXPECT_TRUE(HasMapped(program, "libQt6Widgets"));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        kill(x.Server.Pid(), SIGKILL);
        EXPECT_EQ(TProgramSetup::WaitForExit(program), running ? 10 : 0);
        const std::string err = setup.Dir.Read("stderr");
        EXPECT_EQ(err.find("The display is gone: ending without the run's clean-up.\n") !=
                      std::string::npos,
                  running)
            << err;
    }
}
