// The whole program, without a display, against vsftpd and nginx behind a relay that drops the
// connection in the middle of the archive: with [Options] Retries it goes on from the bytes it
// got (or starts over when the server ignores ranges or the file changed meanwhile), without it
// the run fails as it always did, and a cancel ends the wait between attempts. And the archive's
// published SHA-256 digest with [Options] VerifyDigest, from a share, vsftpd and nginx.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/CutRelay.h"
#include "tests/app/ProgramSetup.h"
#include "tests/app/RunFixtures.h"
#include "tests/app/RunFolders.h"
#include "tests/app/VsftpdPeer.h"
#include "tests/protocols/test_http_peers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Language 1's help with a large member first, so that a cut lands in the middle of the data;
// bigSize tells one version of the archive from another.
std::vector<TArchiveMember> LargeHelp(int64_t bigSize) {
    std::vector<TArchiveMember> members = HelpMembers(1);
    members.insert(members.begin(),
                   {"data/sources/source1/big.bin", PatternBytes(bigSize), kMethodNON});
    return members;
}

// Expects every member expanded below the source folder, byte for byte, and no Temp.
void ExpectExpanded(const std::string& source, const std::vector<TArchiveMember>& members) {
    for (const TArchiveMember& member : members)
        EXPECT_TRUE(FileBytes(source + "/" + member.Name) == member.Content) << member.Name;
    EXPECT_FALSE(fs::exists(source + "/Temp"));
}

// How often text occurs in the program's standard error.
int Occurrences(const std::string& err, const std::string& text) {
    int count = 0;
    for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++count;
    return count;
}

// vsftpd ("ftp") or nginx ("http") serving a folder, and the sites that reach it.
class TServer {
  public:
    TServer(const std::string& mode, const std::string& folder) : mode_(mode) {
        if (mode == "ftp")
            ftp_ = std::make_unique<TVsftpdPeer>(folder, false);
        else
            http_ = std::make_unique<TNginxPeer>(folder);
    }
    int Port() const { return ftp_ ? ftp_->Port() : http_->Port(); }
    // The site list line of a site of this server's kind at port on 127.0.0.1, whose files lie
    // below directory.
    std::string SiteAt(int port, const std::string& directory = "") const {
        const std::string host = "127.0.0.1:" + std::to_string(port);
        if (ftp_)
            return "Ftp|relayed|FTP|" + host + "|anonymous|x@example.org|" + directory +
                   "|||||0\r\n";
        return "Web|relayed|HTTP|" + host + "|||" + directory + "|||||0\r\n";
    }

  private:
    std::string mode_;
    std::unique_ptr<TVsftpdPeer> ftp_;
    std::unique_ptr<TNginxPeer> http_;
};

// What the served digest file holds.
enum class TDigestFile { Matching, Wrong, Missing, Malformed };

// Puts the digest file of the archive at archive in place, as a site publishes it.
void Publish(const std::string& archive, TDigestFile kind) {
    const fs::path path(archive);
    const std::string digestFile = archive + ".sha256";
    fs::remove(digestFile);
    if (kind == TDigestFile::Matching) {
        const std::string command = "cd '" + path.parent_path().string() + "' && sha256sum '" +
                                    path.filename().string() + "' > '" + digestFile + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    } else if (kind == TDigestFile::Wrong) {
        std::ofstream(digestFile) << std::string(64, '0') << "  " << path.filename().string()
                                  << "\n";
    } else if (kind == TDigestFile::Malformed) {
        std::ofstream(digestFile) << "<html>Moved</html>\n";
    }
}

const char* const kRetries = "[Options]\r\nRetries=3\r\n";
// Retries with the digest check, whose SHA-256 runs on across attempts.
const char* const kRetriesChecked = "[Options]\r\nRetries=3\r\nVerifyDigest=1\r\n";

// A source folder and a served folder with a large archive of language 1 at archive.
struct TLargeArchiveRun {
    TRunFolders Folders;
    std::vector<TArchiveMember> Members = LargeHelp(2 << 20);
    std::string Archive;
    int64_t Size = 0;

    explicit TLargeArchiveRun(const std::string& below = "")
        : Archive(Folders.Served + below + "/" + ArchivePathOf(1)) {
        WriteArchive(Archive, Members);
        Size = static_cast<int64_t>(fs::file_size(Archive));
    }
    int Run(const TProgramSetup& program) const {
        return program.Run({"1", Folders.Source}, "stderr");
    }
};

// The status of a resumed attempt for an archive of size bytes.
const std::regex& ResumingAt(int64_t size) {
    static std::regex pattern;
    pattern = std::regex("\nResuming at [0-9]+ of " + std::to_string(size) + " bytes\\.\\.\\.\n");
    return pattern;
}

class ResumedRun : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(ResumedRun, CutInTheMiddleGoesOnFromTheBytesGotAndEndsByteExact) {
    const std::string mode = GetParam();
    TLargeArchiveRun run;
    TServer server(mode, run.Folders.Served);
    Publish(run.Archive, TDigestFile::Matching);
    TCutRelay relay(mode, server.Port(), run.Size / 2, "once");
    TProgramSetup program(server.SiteAt(relay.Port()).c_str(), kRetriesChecked);

    EXPECT_EQ(run.Run(program), 0) << program.Dir.Read("stderr");
    const TCutRelay::TReport report = relay.Stop();
    ExpectExpanded(run.Folders.Source, run.Members);
    const std::string err = program.Dir.Read("stderr");
    EXPECT_TRUE(std::regex_search(err, ResumingAt(run.Size))) << err;
    EXPECT_TRUE(report.Cut);
    EXPECT_EQ(report.Connections, 2);
    // Resumed, not started over: what came after the cut came once.
    EXPECT_LT(report.Passed, run.Size + run.Size / 8);
}

TEST_P(ResumedRun, FileChangedBetweenTheAttemptsComesWhole) {
    const std::string mode = GetParam();
    TLargeArchiveRun run;
    TServer server(mode, run.Folders.Served);
    TCutRelay relay(mode, server.Port(), run.Size / 2, "once-held");
    TProgramSetup program(server.SiteAt(relay.Port()).c_str(), kRetriesChecked);
    const pid_t pid = program.Start({"1", run.Folders.Source}, "stderr");

    ASSERT_TRUE(program.WaitForOutput("stderr", "Resuming at")) << program.Dir.Read("stderr");
    const std::vector<TArchiveMember> changed = LargeHelp(3 << 20);
    WriteArchive(run.Archive + ".new", changed);
    fs::rename(run.Archive + ".new", run.Archive);
    fs::last_write_time(run.Archive, fs::last_write_time(run.Archive) + std::chrono::seconds(10));
    Publish(run.Archive, TDigestFile::Matching);
    relay.Release();

    EXPECT_EQ(TProgramSetup::WaitForExit(pid), 0) << program.Dir.Read("stderr");
    const TCutRelay::TReport report = relay.Stop();
    ExpectExpanded(run.Folders.Source, changed);
    EXPECT_GE(report.Passed, run.Size / 2 + static_cast<int64_t>(fs::file_size(run.Archive)));
}

// Without the option a cut ends the run with its error, as it always did; with retries, a site
// that keeps cutting is tried as often as asked, and then its last error shows.
TEST_P(ResumedRun, CutFailsTheRunWithoutRetriesAndOnceTheyRunOut) {
    const std::string mode = GetParam();
    const struct {
        const char* Profile;
        int Resumed;
    } cases[] = {{"", 0}, {"[Options]\r\nRetries=2\r\n", 2}};
    TLargeArchiveRun run;
    TServer server(mode, run.Folders.Served);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Resumed);
        TCutRelay relay(mode, server.Port(), run.Size / 2, "cut");
        TProgramSetup program(server.SiteAt(relay.Port()).c_str(), c.Profile);
        EXPECT_EQ(run.Run(program), 10);
        const std::string err = program.Dir.Read("stderr");
        EXPECT_EQ(relay.Stop().Connections, c.Resumed + 1);
        EXPECT_EQ(Occurrences(err, "\nResuming at "), c.Resumed) << err;
        // The error's dialog comes between the download and the clean-up, and nothing expands.
        const std::regex failed(
            "\n(Downloading files|Resuming at .*)\\.\\.\\.\n[^\n]+\nDisconnecting\\.\\.\\.\n");
        EXPECT_TRUE(std::regex_search(err, failed)) << err;
        EXPECT_EQ(err.find("Decompressing..."), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(run.Folders.Source + "/data/sources/source1"));
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, ResumedRun, ::testing::Values("ftp", "http"),
                         [](const auto& info) { return std::string(info.param); });

TEST(ResumedRun, ServerIgnoringRangesMakesTheDownloadStartOver) {
    TLargeArchiveRun run("/norange");
    TServer server("http", run.Folders.Served);
    TCutRelay relay("http", server.Port(), run.Size / 2, "once");
    TProgramSetup program(server.SiteAt(relay.Port(), "norange").c_str(), kRetries);

    EXPECT_EQ(run.Run(program), 0) << program.Dir.Read("stderr");
    const TCutRelay::TReport report = relay.Stop();
    ExpectExpanded(run.Folders.Source, run.Members);
    EXPECT_EQ(report.Connections, 2);
    EXPECT_GE(report.Passed, run.Size + run.Size / 2);
}

// A cancel during the wait before an attempt ends the run at once: the wait before the fifth
// attempt is 8 seconds, and no further connection is made.
TEST(ResumedRun, TerminateDuringTheWaitBetweenAttemptsEndsTheRunCancelled) {
    TLargeArchiveRun run;
    TServer server("http", run.Folders.Served);
    TCutRelay relay("http", server.Port(), run.Size / 2, "cut");
    TProgramSetup program(server.SiteAt(relay.Port()).c_str(), "[Options]\r\nRetries=5\r\n");
    const pid_t pid = program.Start({"1", run.Folders.Source}, "stderr");
    bool waiting = false;
    for (auto end = Clock::now() + std::chrono::seconds(60); !waiting && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        waiting = Occurrences(program.Dir.Read("stderr"), "\nResuming at ") == 4;
    }
    ASSERT_TRUE(waiting) << program.Dir.Read("stderr");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto signalled = Clock::now();
    ::kill(pid, SIGTERM);

    EXPECT_EQ(TProgramSetup::WaitForExit(pid), 10);
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(6));
    const std::string err = program.Dir.Read("stderr");
    EXPECT_EQ(relay.Stop().Connections, 4) << err;
    EXPECT_EQ(StatusLines(err).back(), "Download cancelled.") << err;
    EXPECT_FALSE(fs::exists(run.Folders.Source + "/Temp"));
}

// --- Published digests ---------------------------------------------------------------------

TEST(PublishedDigest, ArchiveIsExpandedOnlyWhenItMatchesTheDigestItsSitePublishes) {
    TRunFolders folders;
    folders.ServeHelp();
    folders.ServeHelp("/host");
    TVsftpdPeer vsftpd(folders.Served, false);
    TNginxPeer nginx(folders.Served);
    const struct {
        const char* Name;
        std::string Site;
        std::string Profile;
        std::string Archive;
    } sites[] = {
        {"LOCAL", kShareSite, ShareProfile(folders.Served),
         folders.Served + "/host/" + ArchivePathOf(1)},
        {"FTP", vsftpd.Site("Ftp"), "[Options]\r\n", folders.Served + "/" + ArchivePathOf(1)},
        {"HTTP", "Web|nginx|HTTP|127.0.0.1:" + std::to_string(nginx.Port()) + "||||||||0\r\n",
         "[Options]\r\n", folders.Served + "/" + ArchivePathOf(1)},
    };
    const std::string named = "The published SHA-256 digest Source_1.lzh.sha256 ";
    const struct {
        TDigestFile Kind;
        std::string Message;  // the error shown, "" for a complete run
    } kinds[] = {
        {TDigestFile::Matching, ""},
        {TDigestFile::Wrong, "The downloaded archive does not match its published SHA-256 digest."},
        {TDigestFile::Missing, named + "could not be fetched: "},
        {TDigestFile::Malformed,
         named + "is malformed: line 1 is not 64 hexadecimal digits, blanks and a file name."},
    };
    for (const auto& site : sites) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(site.Name) + " " + std::to_string(int(kind.Kind)));
            Publish(site.Archive, kind.Kind);
            TProgramSetup program(site.Site.c_str(), site.Profile + "VerifyDigest=1\r\n");
            const int exitCode = program.Run({"1", folders.Source}, "stderr");
            const std::string err = program.Dir.Read("stderr");
            if (kind.Message.empty()) {
                EXPECT_EQ(exitCode, 0) << err;
                folders.ExpectHelpExpanded();
            } else {
                EXPECT_EQ(exitCode, 10) << err;
                EXPECT_NE(err.find("\n" + kind.Message), std::string::npos) << err;
                EXPECT_EQ(err.find("Decompressing..."), std::string::npos) << err;
                EXPECT_FALSE(fs::exists(folders.Source + "/data/sources/source1"));
            }
            fs::remove_all(folders.Source);
        }
    }
}
