// The whole program run as a process without a display, with a site list and profile file
// beside a copy of it: a LOCAL share, vsftpd, nginx directly and through tinyproxy, the copy
// dialog of a missing archive, a cancel during the expansion and a second copy started meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/app/ProgramSetup.h"
#include "tests/app/RunFixtures.h"
#include "tests/app/RunFolders.h"
#include "tests/peers/HttpPeers.h"
#include "tests/peers/VsftpdPeer.h"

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
    // Nothing but the status texts and the progress lines reaches standard error (a file here:
    // a line per tenth, the last at 100 %): no toolkit notice among them.
    std::string expected;
    for (const std::string& status : kCompleteRun) expected += status + "\n";
    const std::string err = program.Dir.Read("stderr");
    std::string statuses;
    std::vector<std::string> progress;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Downloading: ") || line.starts_with("Expanding: "))
            progress.push_back(line.substr(0, line.find(',')));  // without a rate
        else
            statuses += line + "\n";
    }
    EXPECT_EQ(statuses, expected);
    ASSERT_FALSE(progress.empty()) << err;
    EXPECT_TRUE(
        std::regex_match(progress.front(), std::regex(R"(Downloading: \d+% .* KiB of .* KiB)")))
        << err;
    const std::vector<std::string> expanding(progress.end() - 4, progress.end());
    EXPECT_EQ(expanding, (std::vector<std::string>{
                             "Expanding: 25% 1 of 4 members", "Expanding: 50% 2 of 4 members",
                             "Expanding: 75% 3 of 4 members", "Expanding: 100% 4 of 4 members"}));
    EXPECT_TRUE(progress[progress.size() - 5].starts_with("Downloading: 100% ")) << err;
    // The lines come in their places: the download's before the expansion begins.
    EXPECT_LT(err.find("Downloading: 100% "), err.find("Decompressing..."));
    EXPECT_GT(err.find("Expanding: 25% "), err.find("Decompressing..."));
    EXPECT_TRUE(fs::exists(folders.Served + "/host/" + ArchivePathOf(1)));  // copied, not moved
}

TEST(EndToEnd, MissingArchiveAbortedAtTheCopyDialogEndsCancelledWithoutTheLanguageData) {
    TRunFolders folders;
    const std::string earlier = folders.Source + "/data/sources/source1/earlier.txt";
    fs::create_directories(fs::path(earlier).parent_path());
    std::ofstream(earlier) << "from an earlier run";
    fs::create_directories(folders.Served + "/host");  // the share is mounted, the archive missing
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
// first, big member appears under its temporary name, and going on when the test lets it.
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
            if (MemberFile()) return ::kill(Pid, SIGSTOP) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Lets the stopped program go on.
    void Resume() const { ::kill(Pid, SIGCONT); }

    // The size of the member's file now.
    int64_t MemberSize() const { return fs::file_size(MemberFile().value()); }

    // The member's file under its final name.
    std::string FinalFile() const { return Folders.Source + "/" + kBigName; }

    // The exit code of the held program once it has ended.
    int ExitCode() {
        const int code = TProgramSetup::WaitForExit(Pid);
        Pid = -1;
        return code;
    }

  private:
    static constexpr const char* kBigFolder = "data/sources/source1";
    static constexpr const char* kBigName = "data/sources/source1/big.bin";

    // The file the member is being written to, under its temporary name; none before it is made.
    std::optional<fs::path> MemberFile() const {
        std::error_code missing;
        for (const auto& entry :
             fs::directory_iterator(Folders.Source + "/" + kBigFolder, missing)) {
            if (entry.path().filename().string().starts_with(".getsource-new-"))
                return entry.path();
        }
        return std::nullopt;
    }
};

}  // namespace

TEST(EndToEnd, TerminateDuringTheExpansionCancelsAndRemovesTheLanguageData) {
    TExpansionOnHold run;
    ASSERT_TRUE(run.WaitUntilExpanding()) << run.Program.Dir.Read("stderr");
    EXPECT_LT(run.MemberSize(), kBigMemberSize);
    EXPECT_FALSE(fs::exists(run.FinalFile()));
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
    EXPECT_EQ(fs::file_size(run.FinalFile()), kBigMemberSize);
    run.Folders.ExpectHelpExpanded();
}

TEST(EndToEnd, FtpRunFromVsftpdInActiveModeOrPassiveOnRequest) {
    TRunFolders folders;
    folders.ServeHelp();
    const struct {
        const char* Name;
        TVsftpdPeer::TDataModes Modes;
        std::string Profile;
        int ExitCode;
    } cases[] = {
        {"active", TVsftpdPeer::TDataModes::ActiveOnly, "", 0},
        {"passive on request", TVsftpdPeer::TDataModes::PassiveOnly,
         "[Options]\r\nFtpPassive=1\r\n", 0},
        // The server refuses PORT, and the refusal's Abort cancels the run.
        {"passive-only server, active default", TVsftpdPeer::TDataModes::PassiveOnly, "", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TVsftpdPeer vsftpd(folders.Served, c.Modes);
        TProgramSetup program(vsftpd.Site("Ftp").c_str(), c.Profile);
        EXPECT_EQ(RunLanguageOne(program, folders), c.ExitCode) << program.Dir.Read("stderr");
        if (c.ExitCode == 0) {
            folders.ExpectHelpExpanded();
            EXPECT_EQ(StatusLines(program.Dir.Read("stderr")), kCompleteRun);
        } else {
            EXPECT_NE(program.Dir.Read("stderr").find("\nPermission denied.\n"), std::string::npos)
                << program.Dir.Read("stderr");
        }
        fs::remove_all(folders.Source);
    }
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

// --- HTTPS -------------------------------------------------------------------------------------

TEST(EndToEnd, HttpsRunWithThePrivateAuthorityAddedAndRedirectionsFromHttp) {
    TRunFolders folders;
    folders.ServeHelp();
    TPrivateCa ca;
    TNginxTlsPeer nginx(folders.Served, ca);
    const std::string tlsSite =
        "Web|tls|HTTP|https://127.0.0.1:" + std::to_string(nginx.TlsPort()) + "||||||||0\r\n";
    const std::string plainSite =
        "Web|redirects|HTTP|127.0.0.1:" + std::to_string(nginx.Port()) + "||||||||0\r\n";
    const std::string caFile = "CaFile=" + ca.CaFile() + "\r\n";
    const struct {
        const char* Name;
        std::string Site;
        std::string Options;
        std::string Refusal;  // empty: the run completes
    } cases[] = {
        {"https site, CaFile", tlsSite, caFile, ""},
        {"https site, system's certificates only", tlsSite, "",
         "The certificate of 127.0.0.1 cannot be trusted: it was issued by an authority that is "
         "not trusted here. (SSL certificate problem: unable to get local issuer certificate)"},
        {"redirection to https, Https=1", plainSite, "Https=1\r\n" + caFile, ""},
        {"redirection to https, no Https", plainSite, caFile, "IOHandler value is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TProgramSetup program(c.Site.c_str(), c.Options.empty() ? "" : "[Options]\r\n" + c.Options);
        const int exitCode = RunLanguageOne(program, folders);
        const std::string err = program.Dir.Read("stderr");
        if (c.Refusal.empty()) {
            EXPECT_EQ(exitCode, 0) << err;
            folders.ExpectHelpExpanded();
        } else {
            EXPECT_EQ(exitCode, 10) << err;
            EXPECT_NE(err.find("\n" + c.Refusal + "\n"), std::string::npos) << err;
        }
        fs::remove_all(folders.Source);
    }
}

// --- Mirror failover ---------------------------------------------------------------------------

namespace {

// A site list line of an FTP site named name on a loopback port where nothing listens.
std::string ClosedSite(const std::string& name, int port) {
    return name + "|down|FTP|127.0.0.1:" + std::to_string(port) +
           "|anonymous|x@example.org||||||0\r\n";
}

const char* const kTryAllSites = "[Options]\r\nTryAllSites=1\r\n";

// The message of a refused connection to port.
std::string RefusedAt(int port) {
    return "Cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused";
}

}  // namespace

TEST(EndToEnd, FailoverTakesTheNextSiteOnlyWhenTheProfileAsks) {
    TRunFolders folders;
    folders.ServeHelp();
    TNginxPeer nginx(folders.Served);
    const int closed = FreeLoopbackPort();
    const std::string sites = ClosedSite("Down", closed) +
                              "Web|nginx|HTTP|127.0.0.1:" + std::to_string(nginx.Port()) +
                              "||||||||0\r\n";

    TProgramSetup failover(sites.c_str(), kTryAllSites);
    EXPECT_EQ(RunLanguageOne(failover, folders), 0) << failover.Dir.Read("stderr");
    folders.ExpectHelpExpanded();
    const std::string err = failover.Dir.Read("stderr");
    EXPECT_NE(err.find("\nConnecting to Down...\nConnecting to Web...\nDownloading files...\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find(RefusedAt(closed)), std::string::npos) << err;  // no dialog for it
    EXPECT_EQ(StatusLines(err).back(), "Download complete.");
    fs::remove_all(folders.Source);

    // Without the option the first site's failure is the run's end, as it always was.
    TProgramSetup plain(sites.c_str());
    EXPECT_EQ(RunLanguageOne(plain, folders), 10);
    const std::string plainErr = plain.Dir.Read("stderr");
    EXPECT_NE(plainErr.find("\n" + RefusedAt(closed) + "\n"), std::string::npos) << plainErr;
    EXPECT_EQ(plainErr.find("Connecting to "), std::string::npos) << plainErr;
    EXPECT_FALSE(fs::exists(folders.Source + "/data/sources/source1"));
}

TEST(EndToEnd, FailoverShowsOnlyTheLastErrorWhenEverySiteFails) {
    TRunFolders folders;
    const int first = FreeLoopbackPort();
    const int second = FreeLoopbackPort();
    const std::string sites = ClosedSite("One", first) + ClosedSite("Two", second);
    TProgramSetup program(sites.c_str(), kTryAllSites);
    EXPECT_EQ(RunLanguageOne(program, folders), 10);
    const std::string err = program.Dir.Read("stderr");
    EXPECT_EQ(err.find(RefusedAt(first)), std::string::npos) << err;
    EXPECT_NE(err.find("\nConnecting to Two...\n" + RefusedAt(second) + "\n"), std::string::npos)
        << err;
    EXPECT_EQ(StatusLines(err).back(), "Download cancelled.");
}

// --- Checking the sites ------------------------------------------------------------------------

TEST(EndToEnd, CheckSitesTellsEachSitesSizeOrFailureAndDownloadsNothing) {
    TRunFolders folders;
    folders.ServeHelp();
    const int64_t size =
        static_cast<int64_t>(fs::file_size(folders.Served + "/" + ArchivePathOf(1)));
    TNginxPeer nginx(folders.Served);
    TVsftpdPeer vsftpd(folders.Served);
    const std::string web = "|nginx|HTTP|127.0.0.1:" + std::to_string(nginx.Port());
    const std::string sites =
        "Web" + web + "||||||||0\r\n" + vsftpd.Site("Ftp") + "Gone" + web + "|||missing|||||0\r\n";
    TProgramSetup program(sites.c_str());

    EXPECT_EQ(program.Run({"--check-sites"}, "stderr", "stdout"), 1) << program.Dir.Read("stderr");
    const std::regex expected("Web: HTTP OK " + std::to_string(size) +
                              " bytes in [0-9]+\\.[0-9]{2} s\n"
                              "Ftp: FTP OK " +
                              std::to_string(size) +
                              " bytes in [0-9]+\\.[0-9]{2} s\n"
                              "Gone: HTTP failed at size: HTTP/1.1 404 Not Found\n");
    const std::string out = program.Dir.Read("stdout");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
    EXPECT_EQ(out.find("getsource@example.org"), std::string::npos);
    EXPECT_FALSE(fs::exists(folders.Source));
}
