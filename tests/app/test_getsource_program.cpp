// The program started as a process without a display: refusals with their message on standard
// error and exit code 0, displays that cannot be opened or never answer, the second copy
// refused, SIGTERM/SIGINT ending an idle run, and the libraries an idle run has loaded; the
// window module, loaded beside the program only where there is a display, and refused where it
// cannot be trusted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "tests/app/Displays.h"
#include "tests/app/ProgramSetup.h"

namespace {

namespace fs = std::filesystem;

const char* const kSiteList = "Main|First|FTP|127.0.0.1|anon|pw|pub||0|||0\r\n";
const std::string kModuleName = fs::path(GETSOURCE_WINDOW_MODULE).filename();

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

// Whatever way the windowless platform is reached, nobody could answer a dialog: the error goes
// to standard error, its first button is taken, and the program ends instead of waiting.
TEST(GetsourceProgram, AWindowlessPlatformOrADeadDisplayRunsHeadless) {
    const TMuteXServer mute;
    const TStallingXServer stalling(0);
    const TTempFolder waylandFolder;
    const TMuteSocket muteWayland(waylandFolder / "wayland-mute");
    const struct {
        const char* Name;
        std::vector<std::string> Environment;
        std::string FirstLine;
        std::vector<std::string> QtArguments = {};
    } cases[] = {
        {"offscreen chosen beside a display", {"QT_QPA_PLATFORM=offscreen", "DISPLAY=:0"}, ""},
        {"minimal chosen", {"QT_QPA_PLATFORM=minimal"}, ""},
        {"offscreen first of a list", {"QT_QPA_PLATFORM=offscreen;xcb"}, ""},
        {"offscreen on the command line", {"DISPLAY=:97"}, "", {"-platform", "offscreen"}},
        {"a display nobody serves",
         {"DISPLAY=:97"},
         "Cannot open the display \":97\": running without a window.\n"},
        {"-display naming a display nobody serves",
         {},
         "Cannot open the display \":97\": running without a window.\n",
         {"-display", ":97"}},
        {"xcb chosen on the command line without a display",
         {},
         "Cannot open the display \"\": running without a window.\n",
         {"-platform", "xcb"}},
        {"xcb with its options chosen on a display nobody serves",
         {"QT_QPA_PLATFORM=xcb:fontengine=freetype", "DISPLAY=:97"},
         "Cannot open the display \":97\": running without a window.\n"},
        {"xcb chosen on a display nobody serves",
         {"QT_QPA_PLATFORM=xcb", "DISPLAY=:97"},
         "Cannot open the display \":97\": running without a window.\n"},
        {"an X server that never answers",
         {"DISPLAY=" + mute.Display},
         "Cannot open the display \"" + mute.Display + "\": running without a window.\n"},
        {"an X server that answers the set-up and then stalls",
         {"DISPLAY=" + stalling.Display},
         "Cannot open the display \"" + stalling.Display + "\": running without a window.\n"},
        {"a Wayland display nobody serves",
         {"WAYLAND_DISPLAY=wayland-nobody"},
         "Cannot open the display \"wayland-nobody\": running without a window.\n"},
        {"a Wayland display that takes the connection and never answers",
         {"WAYLAND_DISPLAY=" + muteWayland.Path},
         "Cannot open the display \"" + muteWayland.Path + "\": running without a window.\n"},
        {"a Wayland display nobody serves, then an X one",
         {"WAYLAND_DISPLAY=wayland-nobody", "DISPLAY=:97"},
         "Cannot open the display \":97\": running without a window.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TProgramSetup setup(nullptr);
        setup.Environment.insert(setup.Environment.end(), c.Environment.begin(),
                                 c.Environment.end());
        std::vector<std::string> arguments = c.QtArguments;
        arguments.insert(arguments.end(), {"7", setup.Dir / "src"});
        EXPECT_EQ(setup.Run(arguments, "stderr"), 0);
        EXPECT_EQ(setup.Dir.Read("stderr"), c.FirstLine + "Can't find site list " +
                                                (setup.Dir / "StreamSiteList.txt") + "\n");
    }
}

// With the session's runtime folder, and without one: then the toolkit gets a private folder
// of the user's own, in which the lock lives too, and says nothing about the missing variable.
TEST(GetsourceProgram, ASecondCopyIsRefusedAndTheFirstCarriesOn) {
    for (const bool sessionFolder : {true, false}) {
        SCOPED_TRACE(sessionFolder ? "with XDG_RUNTIME_DIR" : "without XDG_RUNTIME_DIR");
        TProgramSetup setup(kSiteList, "[Options]\nAdvanced=1\n");
        TTempFolder temporary;
        if (!sessionFolder)
            setup.Environment = {"PATH=/usr/bin:/bin", "HOME=" + setup.Dir.Path(),
                                 "TMPDIR=" + temporary.Path()};
        const std::vector<std::string> arguments = {"7", setup.Dir / "src"};
        const pid_t first = setup.Start(arguments, "first");
        ASSERT_TRUE(setup.WaitForOutput("first", "Ready to download..."))
            << setup.Dir.Read("first");
        EXPECT_EQ(setup.Run(arguments, "second"), 0);
        EXPECT_EQ(setup.Dir.Read("second"), "Ostrel file download is already running\n");
        int status = 0;
        EXPECT_EQ(waitpid(first, &status, WNOHANG), 0);  // still running
        kill(first, SIGTERM);
        EXPECT_EQ(TProgramSetup::WaitForExit(first), 0);
        EXPECT_EQ(setup.Dir.Read("first").find("XDG_RUNTIME_DIR"), std::string::npos)
            << setup.Dir.Read("first");
        EXPECT_EQ(
            std::filesystem::is_directory(temporary / ("getsource-" + std::to_string(getuid()))),
            !sessionFolder);
    }
}

// Neither form opens a window or takes the lock: a download that holds it keeps it.
TEST(GetsourceProgram, HelpAndCheckSitesRunBesideARunningCopyAndLeaveItItsLock) {
    TProgramSetup setup(kSiteList, "[Options]\nAdvanced=1\n");
    const std::vector<std::string> arguments = {"7", setup.Dir / "src"};
    const pid_t first = setup.Start(arguments, "first");
    ASSERT_TRUE(setup.WaitForOutput("first", "Ready to download...")) << setup.Dir.Read("first");

    EXPECT_EQ(setup.Run({"--help"}, "help-err", "help"), 0);
    const std::string help = setup.Dir.Read("help");
    EXPECT_NE(help.find("getsource N SOURCEDIR\n"), std::string::npos) << help;
    EXPECT_NE(help.find("getsource --check-sites [N]\n"), std::string::npos) << help;
    // Nothing listens on the FTP port of the loopback address: the site fails, and says where.
    EXPECT_EQ(setup.Run({"--check-sites", "7"}, "check-err", "check"), 1);
    EXPECT_EQ(setup.Dir.Read("check"),
              "Main: FTP failed at connect: Cannot connect to 127.0.0.1:21: Connection refused\n");
    EXPECT_EQ(setup.Run({"--check-sites", "7", "8"}, "wrong", "wrong-out"), 1);
    EXPECT_NE(setup.Dir.Read("wrong").find("Usage:"), std::string::npos);

    EXPECT_EQ(setup.Run(arguments, "second"), 0);
    EXPECT_NE(setup.Dir.Read("second").find("Ostrel file download is already running"),
              std::string::npos);
    kill(first, SIGTERM);
    EXPECT_EQ(TProgramSetup::WaitForExit(first), 0);
}

// Started without standard error, the program gives its number to none of its files: the texts
// meant for it went into the lock file, or into the archive being downloaded.
TEST(GetsourceProgram, AClosedStandardErrorLendsItsNumberToNoFileOfTheRun) {
    TProgramSetup setup(kSiteList, "[Options]\nAdvanced=1\n");
    const pid_t program = setup.StartWritingTo({"7", setup.Dir / "src"}, -1);
    const std::string lock = setup.RuntimeDir / "PELLAMYS DORUR OVEZEDEV SEMAPHORE.lock";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(lock); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(program, SIGTERM);
    EXPECT_EQ(TProgramSetup::WaitForExit(program), 0);
    EXPECT_EQ(fs::file_size(lock), 0u);
}

TEST(GetsourceProgram, AnInterruptEndsAnIdleWindowWithExitCodeZero) {
    TProgramSetup setup(kSiteList, "[Options]\nAdvanced=1\n");
    const pid_t program = setup.Start({"7", setup.Dir / "src"}, "stderr");
    ASSERT_TRUE(setup.WaitForOutput("stderr", "Ready to download..."));
    kill(program, SIGINT);
    EXPECT_EQ(TProgramSetup::WaitForExit(program), 0);
}

// libsmbclient and libcurl, with the libraries only they need, are loaded only to read a share
// over SMB or an HTTP site, and Qt only for a window.
TEST(GetsourceProgram, AnIdleRunForAnFtpSiteHasLoadedNeitherQtNorTheSmbNorTheHttpLibrary) {
    TProgramSetup setup(kSiteList, "[Options]\nAdvanced=1\n");
    const pid_t program = setup.Start({"7", setup.Dir / "src"}, "stderr");
    ASSERT_TRUE(setup.WaitForOutput("stderr", "Ready to download..."));
    const std::string mapped = MappedFiles(program);
    kill(program, SIGINT);
    EXPECT_EQ(TProgramSetup::WaitForExit(program), 0);
    EXPECT_NE(mapped.find("libstdc++"), std::string::npos);
    EXPECT_EQ(mapped.find("libQt6Core"), std::string::npos);
    EXPECT_EQ(mapped.find("libsmbclient"), std::string::npos);
    EXPECT_EQ(mapped.find("libcurl"), std::string::npos);
}

// Where there is a display the window module beside the program runs the window, with Qt: the
// display DISPLAY names, or the one Qt's -display option names in its place.
TEST(GetsourceProgram, WithADisplayTheModuleBesideTheProgramShowsTheWindow) {
    TXServer x;
    ASSERT_TRUE(x.Ready());
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option ? "-display" : "DISPLAY");
        TProgramSetup setup(kSiteList, "[Options]\nAdvanced=1\n");
        fs::copy_file(GETSOURCE_WINDOW_MODULE, setup.Dir / kModuleName);
        std::vector<std::string> arguments = {"7", setup.Dir / "src"};
        if (option)
            arguments.insert(arguments.begin(), {"-display", x.Display});
        else
            setup.Environment.push_back("DISPLAY=" + x.Display);
        const pid_t program = setup.Start(arguments, "stderr");
        EXPECT_TRUE(WaitUntil(
            [&] { return MappedFiles(program).find("libQt6Widgets") != std::string::npos; }));
        const std::string mapped = MappedFiles(program);
        kill(program, SIGKILL);
        TProgramSetup::WaitForExit(program);
        EXPECT_NE(mapped.find(setup.Dir / kModuleName), std::string::npos) << mapped;
        EXPECT_EQ(setup.Dir.Read("stderr"), "");
    }
}

// Qt aborts the program for want of a platform that opens the display: the X server answered
// the program's check and is gone when Qt connects, or the command line chose a platform Qt has
// no plugin for. The program then runs without a window, once, and reads its arguments as the
// window would have.
TEST(GetsourceProgram, AWindowWhoseQtCannotStartLeavesTheRunHeadless) {
    // How each case names the display to the program: in the environment, or on its command line.
    const struct {
        const char* Name;
        const char* Variable;
        std::vector<std::string> Options;
    } cases[] = {
        {"DISPLAY", "DISPLAY=", {}},
        {"-display", nullptr, {"-display", "DISPLAY"}},
        {"-platform without a plugin", nullptr, {"-platform", "nowhere"}},
    };
    const std::string message = "Qt cannot open the display: running without a window.\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TStallingXServer x(1, true);
        TProgramSetup setup(nullptr);
        fs::copy_file(GETSOURCE_WINDOW_MODULE, setup.Dir / kModuleName);
        if (c.Variable) setup.Environment.push_back(c.Variable + x.Display);
        std::vector<std::string> arguments;
        for (const std::string& option : c.Options)
            arguments.push_back(option == "DISPLAY" ? x.Display : option);
        arguments.insert(arguments.end(), {"7", setup.Dir / "src"});
        EXPECT_EQ(setup.Run(arguments, "stderr"), 0);
        const std::string err = setup.Dir.Read("stderr");
        const size_t said = err.find(message);
        EXPECT_NE(said, std::string::npos) << err.substr(0, 2000);
        EXPECT_EQ(err.find(message, said + 1), std::string::npos) << "ran again more than once";
        EXPECT_NE(
            err.find(message + "Can't find site list " + (setup.Dir / "StreamSiteList.txt") + "\n"),
            std::string::npos)
            << err.substr(0, 2000);
    }
}

// A display (here a Wayland one, whose check is only that it answers a first request) but no
// module that may be trusted: one line says why, and the run goes on without a window.
TEST(GetsourceProgram, AModuleThatCannotBeLoadedOrTrustedLeavesTheRunHeadless) {
    const struct {
        const char* Name;
        std::function<void(const fs::path& dir, const fs::path& module)> Plant;
        std::string Reason;
    } cases[] = {
        {"none", [](const fs::path&, const fs::path&) {}, "No such file or directory"},
        {"others may write it",
         [](const fs::path&, const fs::path& module) {
             fs::copy_file(GETSOURCE_WINDOW_MODULE, module);
             chmod(module.c_str(), 0666);
         },
         "others may write it"},
        {"a link",
         [](const fs::path&, const fs::path& module) {
             fs::create_symlink(GETSOURCE_WINDOW_MODULE, module);
         },
         "Too many levels of symbolic links"},
        {"a folder others may write",
         [](const fs::path& dir, const fs::path& module) {
             fs::copy_file(GETSOURCE_WINDOW_MODULE, module);
             chmod(dir.c_str(), 0777);
         },
         "its folder: others may write it"},
        {"no module",
         [](const fs::path&, const fs::path& module) {
             std::ofstream(module) << std::string(4096, 'x');
         },
         "invalid ELF header"},
        {"a module of an older version",
         [](const fs::path&, const fs::path& module) {
             fs::copy_file(OLDER_WINDOW_MODULE, module);
         },
         "it belongs to another version of the program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TProgramSetup setup(nullptr);
        const TWaylandStub wayland(setup.RuntimeDir / "wayland-getsource-test");
        const fs::path module = setup.Dir / kModuleName;
        c.Plant(setup.Dir.Path(), module);
        setup.Environment.push_back("WAYLAND_DISPLAY=wayland-getsource-test");
        EXPECT_EQ(setup.Run({"7", setup.Dir / "src"}, "stderr"), 0);
        chmod(setup.Dir.Path().c_str(), 0700);
        const std::string err = setup.Dir.Read("stderr");
        const std::string head = "Cannot load the window module " + module.string() + ": ";
        const std::string tail = ": running without a window.\nCan't find site list " +
                                 (setup.Dir / "StreamSiteList.txt") + "\n";
        EXPECT_EQ(err.substr(0, head.size()), head) << err;
        EXPECT_NE(err.find(c.Reason + tail), std::string::npos) << err;
    }
}
