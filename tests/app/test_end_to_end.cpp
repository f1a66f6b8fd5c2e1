// The whole program run as a process without a display, with a site list and profile file
// beside a copy of it: a LOCAL share, vsftpd, nginx directly and through tinyproxy, the copy
// dialog of a missing archive, a cancel during the expansion and a second copy started meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "ProgramSetup.h"
#include "RunFixtures.h"
#include "test_http_peers.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kStatusTexts = {
    "Ready to download...", "Connecting...",       "Downloading files...", "Decompressing...",
    "Disconnecting...",     "Download cancelled.", "Download complete."};

// The status lines among what the program wrote to standard error, in order.
std::vector<std::string> StatusLines(const std::string& stderrText) {
    std::vector<std::string> found;
    std::istringstream lines(stderrText);
    for (std::string line; std::getline(lines, line);)
        if (std::find(kStatusTexts.begin(), kStatusTexts.end(), line) != kStatusTexts.end())
            found.push_back(line);
    return found;
}

const std::vector<std::string> kCompleteRun = {"Ready to download...", "Connecting...",
                                               "Downloading files...", "Decompressing...",
                                               "Disconnecting...",     "Download complete."};

// A source folder and a folder the peers serve, both open to every user (vsftpd reads as ftp).
struct TRunFolders {
    TTempDir Root;
    std::string Served = Root / "served";
    std::string Source = Root / "source";

    TRunFolders() {
        fs::permissions(Root.Path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        fs::create_directories(Served);
    }

    // Puts language 1's help archive where a site serving Served + "/" + below finds it.
    void ServeHelp(const std::string& below = "") const {
        WriteArchive(Served + below + "/" + ArchivePathOf(1), HelpMembers(1));
    }

    // Expects every member of language 1's help under Source, and no Temp folder.
    void ExpectHelpExpanded() const {
        for (const TArchiveMember& member : HelpMembers(1))
            EXPECT_TRUE(FileBytes(Source + "/" + member.Name) == member.Content) << member.Name;
        EXPECT_FALSE(fs::exists(Source + "/Temp"));
    }
};

// A profile file whose ShareRoot is root.
std::string ShareProfile(const std::string& root) {
    return "[Options]\r\nShareRoot=" + root + "\r\n";
}

const char* const kShareSite = "Share|Test share|LOCAL|host|||\r\n";

// Runs the program for language 1 to its end; returns the exit code.
int RunLanguageOne(const TProgramSetup& program, const TRunFolders& folders) {
    return program.Run({"1", folders.Source}, "stderr");
}

}  // namespace

TEST(EndToEnd, LocalRunExpandsEveryMemberAndRemovesTheArchiveAndTemp) {
    TRunFolders folders;
    folders.ServeHelp("/host");
    TProgramSetup program(kShareSite, ShareProfile(folders.Served));
    EXPECT_EQ(RunLanguageOne(program, folders), 0);
    folders.ExpectHelpExpanded();
    EXPECT_EQ(StatusLines(program.Dir.Read("stderr")), kCompleteRun);
    EXPECT_TRUE(fs::exists(folders.Served + "/host/" + ArchivePathOf(1)));  // copied, not moved
}

TEST(EndToEnd, MissingArchiveAbortedAtTheCopyDialogEndsCancelledWithoutTheLanguageData) {
    TRunFolders folders;
    const std::string earlier = folders.Source + "/data/sources/source1/earlier.txt";
    fs::create_directories(fs::path(earlier).parent_path());
    std::ofstream(earlier) << "from an earlier run";
    TProgramSetup program(kShareSite, ShareProfile(folders.Served));
    // Without a display every dialog takes its first button: Abort.
    EXPECT_EQ(RunLanguageOne(program, folders), 10);
    const std::string err = program.Dir.Read("stderr");
    EXPECT_NE(err.find("Couldn't copy \\\\host\\DovazuVizu\\Source\\Source1\\Source_1.lzh: No "
                       "such file or directory\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("\nFile copy aborted\n"), std::string::npos) << err;
    EXPECT_EQ(StatusLines(err).back(), "Download cancelled.");
    EXPECT_FALSE(fs::exists(folders.Source + "/data/sources/source1"));
    EXPECT_TRUE(fs::exists(folders.Source + "/data/sources"));
    EXPECT_FALSE(fs::exists(folders.Source + "/Temp"));
}

// A download that is no sound archive must not pass for a complete run.
TEST(EndToEnd, BadDownloadIsReportedAndItsAbortCancelsTheRun) {
    const std::string unrecognized = "Can't recognize compressed file header";
    const struct {
        const char* Name;
        std::string Content;  // empty: the help archive with its last byte changed
        std::string Message;
    } cases[] = {
        {"damaged member", "", "Bad checksum during expansion -- data may be invalid"},
        {"shorter than a header", "Not found", unrecognized},
        {"longer page", "<html><body>" + std::string(100, ' ') + "</body></html>", unrecognized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRunFolders folders;
        const std::string archive = folders.Served + "/host/" + ArchivePathOf(1);
        folders.ServeHelp("/host");
        if (c.Content.empty())
            DamageLastByte(archive);
        else
            std::ofstream(archive, std::ios::binary | std::ios::trunc) << c.Content;
        TProgramSetup program(kShareSite, ShareProfile(folders.Served));
        EXPECT_EQ(RunLanguageOne(program, folders), 10);
        const std::string err = program.Dir.Read("stderr");
        EXPECT_NE(err.find("\n" + c.Message + "\n"), std::string::npos) << err;
        EXPECT_EQ(StatusLines(err).back(), "Download cancelled.");
        EXPECT_FALSE(fs::exists(folders.Source + "/data/sources/source1"));
    }
}

TEST(EndToEnd, UnreachableSiteIsReportedAndItsAbortCancelsTheRun) {
    TRunFolders folders;
    const std::string site =
        "Ftp|nobody listens|FTP|127.0.0.1:" + std::to_string(FreeLoopbackPort()) +
        "|anonymous|x@example.org||||||0\r\n";
    TProgramSetup program(site.c_str());
    EXPECT_EQ(RunLanguageOne(program, folders), 10);
    const std::vector<std::string> statuses = StatusLines(program.Dir.Read("stderr"));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Ready to download...", "Connecting...",
                                                  "Disconnecting...", "Download cancelled."}));
    EXPECT_NE(program.Dir.Read("stderr").find("refused"), std::string::npos)
        << program.Dir.Read("stderr");
}

namespace {

constexpr int64_t kBigMemberSize = 1 << 20;  // well beyond a pipe's buffer

// A run of the program held inside the expansion: its first member is written into a FIFO
// that the test reads at its own pace, so the program is surely mid-member while it waits.
class TExpansionOnHold {
  public:
    TRunFolders Folders;
    TProgramSetup Program{kShareSite, ShareProfile(Folders.Served)};
    pid_t Pid = -1;

    TExpansionOnHold() {
        std::vector<TArchiveMember> members = HelpMembers(1);
        members.insert(members.begin(), {kBigName, std::string(kBigMemberSize, 'b'), kMethodNON});
        WriteArchive(Folders.Served + "/host/" + ArchivePathOf(1), members);
        const std::string fifo = Folders.Source + "/" + kBigName;
        fs::create_directories(fs::path(fifo).parent_path());
        if (::mkfifo(fifo.c_str(), 0644) != 0) throw std::runtime_error("cannot make a FIFO");
        // Opened without waiting, so that the program's open for writing does not wait either.
        Fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        Pid = Program.Start({"1", Folders.Source}, "stderr");
    }
    ~TExpansionOnHold() {
        ::close(Fd);
        if (Pid > 0) TProgramSetup::WaitForExit(Pid);
    }

    // Whether the program has begun writing the member within a few seconds.
    bool WaitUntilExpanding() const { return Readable(); }

    // Reads the member until the program closes it; returns the bytes read.
    int64_t Drain() const {
        int64_t total = 0;
        char buffer[65536];
        while (Readable()) {
            const ssize_t got = ::read(Fd, buffer, sizeof buffer);
            if (got == 0) break;
            if (got > 0) total += got;
        }
        return total;
    }

    // The exit code of the held program once it has ended.
    int ExitCode() {
        const int code = TProgramSetup::WaitForExit(Pid);
        Pid = -1;
        return code;
    }

  private:
    static constexpr const char* kBigName = "data/sources/source1/big.bin";

    // Whether the FIFO has data or has been closed by the program, within a few seconds.
    bool Readable() const {
        pollfd readable = {Fd, POLLIN, 0};
        return ::poll(&readable, 1, 10000) == 1;
    }

    int Fd = -1;
};

}  // namespace

TEST(EndToEnd, TerminateDuringTheExpansionCancelsAndRemovesTheLanguageData) {
    TExpansionOnHold run;
    ASSERT_TRUE(run.WaitUntilExpanding()) << run.Program.Dir.Read("stderr");
    ::kill(run.Pid, SIGTERM);
    EXPECT_LT(run.Drain(), kBigMemberSize);  // the member stops short
    EXPECT_EQ(run.ExitCode(), 10);
    const std::string err = run.Program.Dir.Read("stderr");
    EXPECT_EQ(StatusLines(err).back(), "Download cancelled.") << err;
    EXPECT_EQ(err.find("Bad checksum"), std::string::npos) << err;  // a cancel reports nothing
    EXPECT_FALSE(fs::exists(run.Folders.Source + "/data/sources/source1"));
    EXPECT_FALSE(fs::exists(run.Folders.Source + "/Temp"));
}

TEST(EndToEnd, SecondCopyIsRefusedWhileTheFirstExpands) {
    TExpansionOnHold run;
    ASSERT_TRUE(run.WaitUntilExpanding()) << run.Program.Dir.Read("stderr");
    EXPECT_EQ(run.Program.Run({"1", run.Folders.Source}, "second"), 0);
    EXPECT_NE(run.Program.Dir.Read("second").find("Ostrel file download is already running"),
              std::string::npos);
    EXPECT_EQ(run.Drain(), kBigMemberSize);
    EXPECT_EQ(run.ExitCode(), 0);
    run.Folders.ExpectHelpExpanded();
}

TEST(EndToEnd, FtpRunFromVsftpd) {
    TRunFolders folders;
    folders.ServeHelp();
    TTempDir configs;
    const int port = FreeLoopbackPort();
    const std::string config = WritePeerConfig("vsftpd.conf",
                                               {{"ADDRESS", "127.0.0.1"},
                                                {"PORT", std::to_string(port)},
                                                {"ROOT", folders.Served},
                                                {"LOG", configs / "vsftpd.log"}},
                                               configs.Path());
    PeerProcess vsftpd({"vsftpd", config});
    ASSERT_TRUE(WaitForListening("127.0.0.1", port));
    const std::string site = "Ftp|vsftpd|FTP|127.0.0.1:" + std::to_string(port) +
                             "|anonymous|getsource@example.org||||||0\r\n";
    TProgramSetup program(site.c_str());
    EXPECT_EQ(RunLanguageOne(program, folders), 0) << program.Dir.Read("stderr");
    folders.ExpectHelpExpanded();
    EXPECT_EQ(StatusLines(program.Dir.Read("stderr")), kCompleteRun);
}

TEST(EndToEnd, HttpRunFromNginxDirectlyAndThroughTinyproxy) {
    TRunFolders folders;
    folders.ServeHelp();
    TNginxPeer nginx(folders.Served);
    TTinyproxyPeer proxy("reader", "s3cret");
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    const std::string proxied = "||||127.0.0.1|" + std::to_string(proxy.Port()) + "|reader|";
    const struct {
        const char* Name;
        std::string Site;
        int ExitCode;
    } cases[] = {
        {"direct", "Web|nginx|HTTP|" + host + "||||||||0\r\n", 0},
        {"through tinyproxy", "Web|proxy|HTTP|" + host + proxied + "s3cret|1\r\n", 0},
        // Proves the proxy is in the way: it refuses, and the refusal's Abort cancels the run.
        {"wrong proxy password", "Web|proxy|HTTP|" + host + proxied + "wrong|1\r\n", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TProgramSetup program(c.Site.c_str());
        EXPECT_EQ(RunLanguageOne(program, folders), c.ExitCode) << program.Dir.Read("stderr");
        if (c.ExitCode == 0) {
            folders.ExpectHelpExpanded();
        } else {
            // tinyproxy refuses wrong credentials with 401.
            EXPECT_NE(program.Dir.Read("stderr").find("\nHTTP/1.0 401 Unauthorized\n"),
                      std::string::npos);
        }
        fs::remove_all(folders.Source);
    }
}
