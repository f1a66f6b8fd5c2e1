// The whole program run as a process without a display, with a site list and profile file
// beside a copy of it: a LOCAL share, vsftpd, nginx directly and through tinyproxy, the copy
// dialog of a missing archive, a cancel during the expansion and a second copy started meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "ProgramSetup.h"
#include "RunFixtures.h"
#include "RunFolders.h"
#include "test_http_peers.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kCompleteRun = {"Ready to download...", "Connecting...",
                                               "Downloading files...", "Decompressing...",
                                               "Disconnecting...",     "Download complete."};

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
    // Nothing but the status texts reaches standard error: no toolkit notice among them.
    std::string expected;
    for (const std::string& status : kCompleteRun) expected += status + "\n";
    EXPECT_EQ(program.Dir.Read("stderr"), expected);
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

// Long enough to write that the program is still at it when the test stops it.
constexpr int64_t kBigMemberSize = 128 << 20;

// A run of the program held inside the expansion: stopped (SIGSTOP) as soon as the file of its
// first, big member appears, and going on when the test lets it.
class TExpansionOnHold {
  public:
    TRunFolders Folders;
    TProgramSetup Program{kShareSite, ShareProfile(Folders.Served)};
    pid_t Pid = -1;

    TExpansionOnHold() {
        std::vector<TArchiveMember> members = HelpMembers(1);
        members.insert(members.begin(), {kBigName, std::string(kBigMemberSize, 'b'), kMethodRLE});
        WriteArchive(Folders.Served + "/host/" + ArchivePathOf(1), members);
        Pid = Program.Start({"1", Folders.Source}, "stderr");
    }
    ~TExpansionOnHold() {
        if (Pid <= 0) return;
        ::kill(Pid, SIGCONT);
        TProgramSetup::WaitForExit(Pid);
    }

    // Stops the program once it has begun the member; false when it does not within seconds.
    bool WaitUntilExpanding() const {
        for (int attempt = 0; attempt < 10000; ++attempt) {
            if (fs::exists(Folders.Source + "/" + kBigName)) return ::kill(Pid, SIGSTOP) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Lets the stopped program go on.
    void Resume() const { ::kill(Pid, SIGCONT); }

    // The size of the member's file now.
    int64_t MemberSize() const { return fs::file_size(Folders.Source + "/" + kBigName); }

    // The exit code of the held program once it has ended.
    int ExitCode() {
        const int code = TProgramSetup::WaitForExit(Pid);
        Pid = -1;
        return code;
    }

  private:
    static constexpr const char* kBigName = "data/sources/source1/big.bin";
};

}  // namespace

TEST(EndToEnd, TerminateDuringTheExpansionCancelsAndRemovesTheLanguageData) {
    TExpansionOnHold run;
    ASSERT_TRUE(run.WaitUntilExpanding()) << run.Program.Dir.Read("stderr");
    EXPECT_LT(run.MemberSize(), kBigMemberSize);
    ::kill(run.Pid, SIGTERM);
    run.Resume();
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
    run.Resume();
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_EQ(run.MemberSize(), kBigMemberSize);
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
