// The debug log: each line with its time, created owner-only, appended to, never through a
// link; and the program writing every debug-list line to it, secrets masked as in the list,
// when the profile or the command line names it, and nothing when neither does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "app/run/DebugLog.h"
#include "platform/Exception.h"
#include "tests/app/ProgramSetup.h"
#include "tests/peers/ScriptedFtpServer.h"
#include "tests/support/Expect.h"

namespace {

// The lines of text without their line ends.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// line without its leading "YYYY-MM-DD HH:MM:SS.mmm " time, or "" when it has none.
std::string WithoutTime(const std::string& line) {
    static const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*))");
    std::smatch match;
    return std::regex_match(line, match, stamped) ? match[1].str() : "";
}

mode_t ModeOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

}  // namespace

TEST(DebugLog, AppendsStampedLinesToAnOwnerOnlyFile) {
    TTempFolder dir;
    const std::string path = dir / "debug.log";
    {
        TDebugLog log(path);
        log.Append("STATUS: Connecting");
        log.Append("->> PASS ***");
    }
    TDebugLog(path).Append("again");
    const auto lines = LinesOf(dir.Read("debug.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(WithoutTime(lines[0]), "STATUS: Connecting");
    EXPECT_EQ(WithoutTime(lines[1]), "->> PASS ***");
    EXPECT_EQ(WithoutTime(lines[2]), "again");
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(DebugLog, ALinkOrSomethingElseThanAFileIsRefusedAndLeftAlone) {
    TTempFolder dir;
    const std::string target = dir.Write("target", "kept");
    ASSERT_EQ(symlink(target.c_str(), (dir / "link.log").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.log").c_str(), 0600), 0);
    // Left for the program in a folder others may write (such as /tmp), open to everyone: another
    // user would read the log of every run. Making it another user's needs root, as in CI.
    const std::string planted = dir.Write("planted.log", "");
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0) << "this test needs root (as in CI)";
    const struct {
        std::string Path;
        std::string Reason;
    } cases[] = {
        {dir / "link.log", "It is a symbolic link, which is not followed"},
        {dir / "fifo.log", "Not a regular file"},
        {planted, "It belongs to another user"},
        {dir.Path(), "Is a directory"},
        {dir / "missing/debug.log", "No such file or directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { TDebugLog log(c.Path); }),
                  "Cannot open the debug log " + c.Path + ": " + c.Reason);
    }
    EXPECT_EQ(dir.Read("target"), "kept");
    EXPECT_EQ(dir.Read("planted.log"), "");
}

namespace {

// The program's run against a scripted FTP server that refuses the file after the login.
struct TLoggedRun {
    ScriptedFtpServer Server;
    std::unique_ptr<TProgramSetup> Program;

    explicit TLoggedRun(const std::string& profile) {
        Server.Replies["SIZE"] = "550 No such file.";
        Server.Start();
        const std::string site = "Ftp|logged|FTP|127.0.0.1:" + std::to_string(Server.Port()) +
                                 "|anonymous|s3cret||proxy.example|21|pu|proxy-s3cret|0\r\n";
        Program = std::make_unique<TProgramSetup>(site.c_str(), profile);
    }
};

}  // namespace

TEST(DebugLog, TheProgramLogsEveryDebugLineMaskedWhereTheProfileOrCommandLineSays) {
    for (const bool fromCommandLine : {false, true}) {
        SCOPED_TRACE(fromCommandLine ? "--debug-log" : "DebugLog= in the profile");
        TTempFolder logDir;
        const std::string log = logDir / "getsource.log";
        TLoggedRun run(fromCommandLine ? "" : "[Options]\r\nDebugLog=" + log + "\r\n");
        std::vector<std::string> arguments = {"1", run.Program->Dir / "src"};
        if (fromCommandLine) arguments.insert(arguments.begin(), {"--debug-log", log});
        EXPECT_EQ(run.Program->Run(arguments, "stderr"), 10) << run.Program->Dir.Read("stderr");

        std::vector<std::string> logged;
        for (const std::string& line : LinesOf(logDir.Read("getsource.log")))
            logged.push_back(WithoutTime(line));
        const auto has = [&](const std::string& line) {
            return std::find(logged.begin(), logged.end(), line) != logged.end();
        };
        EXPECT_TRUE(has("<<- 220 Scripted server ready")) << logDir.Read("getsource.log");
        EXPECT_TRUE(has("->> USER anonymous"));
        EXPECT_TRUE(has("->> PASS ******"));
        EXPECT_TRUE(has("<<- 550 No such file."));
        EXPECT_EQ(std::count(logged.begin(), logged.end(), ""), 0) << "a line without its time";
        EXPECT_EQ(logDir.Read("getsource.log").find("s3cret"), std::string::npos);
        EXPECT_EQ(ModeOf(log), 0600u);
    }
}

TEST(DebugLog, NothingIsLoggedByDefaultAndALinkRefusesTheStart) {
    TLoggedRun plain("");
    EXPECT_EQ(plain.Program->Run({"1", plain.Program->Dir / "src"}, "stderr"), 10);
    for (const auto& entry : std::filesystem::directory_iterator(plain.Program->Dir.Path()))
        EXPECT_EQ(entry.path().string().find(".log"), std::string::npos) << entry.path();

    TTempFolder logDir;
    const std::string target = logDir.Write("elsewhere", "kept");
    const std::string link = logDir / "getsource.log";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    TLoggedRun linked("[Options]\r\nDebugLog=" + link + "\r\n");
    EXPECT_EQ(linked.Program->Run({"1", linked.Program->Dir / "src"}, "stderr"), 0);
    EXPECT_EQ(
        linked.Program->Dir.Read("stderr"),
        "Cannot open the debug log " + link + ": It is a symbolic link, which is not followed\n");
    EXPECT_EQ(logDir.Read("elsewhere"), "kept");
}
