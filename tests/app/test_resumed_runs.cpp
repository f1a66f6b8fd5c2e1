// The whole program, without a display, against vsftpd and nginx behind a relay that drops the
// connection in the middle of the archive: with [Options] Retries it goes on from the bytes it
// got (or starts over when the server ignores ranges or the file changed meanwhile), without it
// the run fails as it always did, and a cancel ends the wait between attempts. And the archive's
// published SHA-256 digest with [Options] VerifyDigest, and its publisher's minisign signature
// with VerifySignature, from a share, vsftpd and nginx.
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

#include "tests/app/MinisignTool.h"
#include "tests/app/ProgramSetup.h"
#include "tests/app/RunFixtures.h"
#include "tests/app/RunFolders.h"
#include "tests/peers/CutRelay.h"
#include "tests/peers/HttpPeers.h"
#include "tests/peers/VsftpdPeer.h"
#include "tests/support/Expect.h"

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
    TServer(const std::string& mode, const std::string& folder) : FMode(mode) {
        if (mode == "ftp")
            FFtp = std::make_unique<TVsftpdPeer>(folder);
        else
            FHttp = std::make_unique<TNginxPeer>(folder);
    }
    int Port() const { return FFtp ? FFtp->Port() : FHttp->Port(); }
    // The site list line of a site of this server's kind at port on 127.0.0.1, whose files lie
    // below directory.
    std::string SiteAt(int port, const std::string& directory = "") const {
        const std::string host = "127.0.0.1:" + std::to_string(port);
        if (FFtp)
            return "Ftp|relayed|FTP|" + host + "|anonymous|x@example.org|" + directory +
                   "|||||0\r\n";
        return "Web|relayed|HTTP|" + host + "|||" + directory + "|||||0\r\n";
    }

  private:
    std::string FMode;
    std::unique_ptr<TVsftpdPeer> FFtp;
    std::unique_ptr<TNginxPeer> FHttp;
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
    // Runs program with its debug log beside its standard error.
    int Run(const TProgramSetup& program) const {
        return program.Run({"--debug-log", program.Dir / "debug.log", "1", Folders.Source},
                           "stderr");
    }
};

// What program told: its standard error and its debug log, for a failure's message.
std::string Told(const TProgramSetup& program) {
    return program.Dir.Read("stderr") + "--- debug log:\n" + program.Dir.Read("debug.log");
}

// The status of an attempt that goes on from the bytes an earlier one got of an archive of size
// bytes.
const std::regex& ResumingAt(int64_t size) {
    static std::regex pattern;
    pattern =
        std::regex("\nResuming at [1-9][0-9]* of " + std::to_string(size) + " bytes\\.\\.\\.\n");
    return pattern;
}

// A profile that asks for the publisher's signature by keys, with more options before it.
std::string SignedProfile(const std::string& options, const TMinisignKeyPair& keys) {
    return options + "VerifySignature=1\r\nSignatureKey=" + keys.PublicKey() + "\r\n";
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

    EXPECT_EQ(run.Run(program), 0) << Told(program);
    const TCutRelay::TReport report = relay.Stop();
    ExpectExpanded(run.Folders.Source, run.Members);
    EXPECT_TRUE(std::regex_search(program.Dir.Read("stderr"), ResumingAt(run.Size)))
        << Told(program);
    EXPECT_TRUE(report.Cut);
    EXPECT_EQ(report.Connections, 2);
    // Resumed, not started over: what came after the cut came once.
    EXPECT_LT(report.Passed, run.Size + run.Size / 8) << Told(program);
}

TEST_P(ResumedRun, FileChangedBetweenTheAttemptsComesWhole) {
    const std::string mode = GetParam();
    TLargeArchiveRun run;
    TServer server(mode, run.Folders.Served);
    TCutRelay relay(mode, server.Port(), run.Size / 2, "once-held");
    TProgramSetup program(server.SiteAt(relay.Port()).c_str(), kRetriesChecked);
    const pid_t pid = program.Start({"1", run.Folders.Source}, "stderr");

    ASSERT_TRUE(program.WaitForOutput("stderr", "Resuming at")) << program.Dir.Read("stderr");
    // Bytes are held, so that they are what the changed file must not be joined to.
    EXPECT_TRUE(std::regex_search(program.Dir.Read("stderr"), ResumingAt(run.Size)))
        << program.Dir.Read("stderr");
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
        // The error's dialog comes between the download (and its progress lines) and the
        // clean-up, and nothing expands.
        const std::regex failed(
            "\n(Downloading files|Resuming at .*)\\.\\.\\.\n(Downloading: [^\n]*\n)*[^\n]+\n"
            "Disconnecting\\.\\.\\.\n");
        EXPECT_TRUE(std::regex_search(err, failed)) << err;
        EXPECT_EQ(err.find("Decompressing..."), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(run.Folders.Source + "/data/sources/source1"));
    }
}

// A connection cut between the status line and the end of the head brought no body: it is a
// break like any other, tried again under Retries, and else the run's error names it (instead
// of an empty archive that fails to expand).
TEST(ResumedRun, CutInsideTheResponseHeadIsABreak) {
    TLargeArchiveRun run;
    TServer server("http", run.Folders.Served);
    const struct {
        const char* Profile;
        int Exit;
    } cases[] = {{"[Options]\r\nRetries=3\r\n", 0}, {"", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Profile);
        TCutRelay relay("http", server.Port(), 30, "once");
        TProgramSetup program(server.SiteAt(relay.Port()).c_str(), c.Profile);
        EXPECT_EQ(run.Run(program), c.Exit) << program.Dir.Read("stderr");
        EXPECT_TRUE(relay.Stop().Cut);
        const std::string err = program.Dir.Read("stderr");
        if (c.Exit == 0) {
            ExpectExpanded(run.Folders.Source, run.Members);
            EXPECT_NE(err.find("\nResuming at 0 bytes...\n"), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find("The connection closed inside the response head."),
                      std::string::npos)
                << err;
        }
    }
}

// The signature covers the whole archive, also when it came in two attempts: the prehashed form
// hashed across them, the legacy form read once at the end.
TEST_P(ResumedRun, CutInTheMiddleIsCheckedWholeAgainstThePublishersSignature) {
    const std::string mode = GetParam();
    TLargeArchiveRun run;
    TServer server(mode, run.Folders.Served);
    TTempFolder keyDir;
    const TMinisignKeyPair keys(keyDir.Path());
    for (const TSignatureForm form : {TSignatureForm::Prehashed, TSignatureForm::Legacy}) {
        SCOPED_TRACE(int(form));
        keys.Sign(run.Archive, form);
        TCutRelay relay(mode, server.Port(), run.Size / 2, "once");
        TProgramSetup program(server.SiteAt(relay.Port()).c_str(), SignedProfile(kRetries, keys));

        EXPECT_EQ(run.Run(program), 0) << program.Dir.Read("stderr");
        EXPECT_EQ(relay.Stop().Connections, 2);
        ExpectExpanded(run.Folders.Source, run.Members);
        EXPECT_TRUE(std::regex_search(program.Dir.Read("stderr"), ResumingAt(run.Size)));
        fs::remove_all(run.Folders.Source);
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
    const bool waiting =
        WaitUntil([&] { return Occurrences(program.Dir.Read("stderr"), "\nResuming at ") == 4; },
                  std::chrono::seconds(60));
    ASSERT_TRUE(waiting) << program.Dir.Read("stderr");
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

// A site serving language 1's help.
struct TServedSite {
    const char* Name;
    std::string Site;     // its line of the site list
    std::string Profile;  // the profile's start it needs
    std::string Archive;  // where the archive lies
};

// Language 1's help served by a site of each kind: a share (below "/host"), vsftpd and nginx.
struct TSitesOfEachKind {
    TRunFolders Folders;
    TVsftpdPeer Vsftpd{Folders.Served};
    TNginxPeer Nginx{Folders.Served};
    std::vector<TServedSite> Sites = {
        {"LOCAL", kShareSite, ShareProfile(Folders.Served),
         Folders.Served + "/host/" + ArchivePathOf(1)},
        {"FTP", Vsftpd.Site("Ftp"), "[Options]\r\n", Folders.Served + "/" + ArchivePathOf(1)},
        {"HTTP", "Web|nginx|HTTP|127.0.0.1:" + std::to_string(Nginx.Port()) + "||||||||0\r\n",
         "[Options]\r\n", Folders.Served + "/" + ArchivePathOf(1)},
    };

    TSitesOfEachKind() {
        Folders.ServeHelp();
        Folders.ServeHelp("/host");
    }

    // Runs program for language 1 and expects a complete run when message is empty, else one
    // cancelled with message shown, nothing expanded and no Temp left; then removes the source
    // folder for the next run.
    void ExpectRun(const TProgramSetup& program, const std::string& message) const {
        const int exitCode = program.Run({"1", Folders.Source}, "stderr");
        const std::string err = program.Dir.Read("stderr");
        if (message.empty()) {
            EXPECT_EQ(exitCode, 0) << err;
            Folders.ExpectHelpExpanded();
        } else {
            EXPECT_EQ(exitCode, 10) << err;
            EXPECT_NE(err.find("\n" + message), std::string::npos) << err;
            EXPECT_EQ(err.find("Decompressing..."), std::string::npos) << err;
            EXPECT_FALSE(fs::exists(Folders.Source + "/data/sources/source1"));
            EXPECT_FALSE(fs::exists(Folders.Source + "/Temp"));
        }
        fs::remove_all(Folders.Source);
    }
};

TEST(PublishedDigest, ArchiveIsExpandedOnlyWhenItMatchesTheDigestItsSitePublishes) {
    const TSitesOfEachKind served;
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
    for (const TServedSite& site : served.Sites) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(site.Name) + " " + std::to_string(int(kind.Kind)));
            Publish(site.Archive, kind.Kind);
            served.ExpectRun(TProgramSetup(site.Site.c_str(), site.Profile + "VerifyDigest=1\r\n"),
                             kind.Message);
        }
    }
}

// --- Publishers' signatures --------------------------------------------------------------------

// What the served signature file is.
enum class TSignatureFile {
    Prehashed,
    Legacy,
    ArchiveChanged,
    OtherKey,
    Missing,
    Malformed,
    TooLarge
};

// Puts the signature file of the archive at archive in place, as kind asks, signing with keys
// (or other); ArchiveChanged changes the archive after signing it.
void PublishSignature(const std::string& archive, TSignatureFile kind, const TMinisignKeyPair& keys,
                      const TMinisignKeyPair& other) {
    const std::string signatureFile = archive + ".minisig";
    fs::remove(signatureFile);
    if (kind == TSignatureFile::Legacy) {
        keys.Sign(archive, TSignatureForm::Legacy);
    } else if (kind == TSignatureFile::OtherKey) {
        other.Sign(archive, TSignatureForm::Prehashed);
    } else if (kind == TSignatureFile::Malformed) {
        std::ofstream(signatureFile) << "<html>Moved</html>\n";
    } else if (kind == TSignatureFile::TooLarge) {
        std::ofstream(signatureFile) << std::string(64 * 1024 + 1, 'x');
    } else if (kind != TSignatureFile::Missing) {
        keys.Sign(archive, TSignatureForm::Prehashed);
        if (kind == TSignatureFile::ArchiveChanged) DamageLastByte(archive);
    }
}

TEST(PublishedSignature, ArchiveIsExpandedOnlyWhenThePublishersKeySignedIt) {
    const TSitesOfEachKind served;
    TTempFolder keyDir;
    fs::create_directories(keyDir / "other");
    const TMinisignKeyPair keys(keyDir.Path());
    const TMinisignKeyPair other(keyDir / "other");
    const std::string named = "The published signature Source_1.lzh.minisig ";
    const struct {
        TSignatureFile Kind;
        std::string Message;  // the error shown, "" for a complete run
    } kinds[] = {
        {TSignatureFile::Prehashed, ""},
        {TSignatureFile::Legacy, ""},
        {TSignatureFile::ArchiveChanged,
         "The downloaded archive does not match its publisher's signature."},
        {TSignatureFile::OtherKey, named + "was made with the key " + other.KeyId() +
                                       ", not with the publisher's key " + keys.KeyId() + "."},
        {TSignatureFile::Missing, named + "could not be fetched: "},
        {TSignatureFile::Malformed, named + "is malformed: it ends after 1 of its 4 lines."},
        {TSignatureFile::TooLarge, named + "is malformed: it is larger than 65536 bytes."},
    };
    for (const TServedSite& site : served.Sites) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(site.Name) + " " + std::to_string(int(kind.Kind)));
            WriteArchive(site.Archive, HelpMembers(1));  // whole again after ArchiveChanged
            PublishSignature(site.Archive, kind.Kind, keys, other);
            served.ExpectRun(TProgramSetup(site.Site.c_str(), SignedProfile(site.Profile, keys)),
                             kind.Message);
        }
    }
}

// A profile that asks for signatures without a usable key ends the run before the download.
TEST(PublishedSignature, AProfileKeyThatIsNoneEndsTheRunBeforeTheDownload) {
    TRunFolders folders;
    folders.ServeHelp("/host");
    const struct {
        const char* Key;
        std::string Message;
    } cases[] = {
        {"",
         "VerifySignature=1 needs the publisher's public key as SignatureKey in "
         "streamconfig.txt."},
        {"SignatureKey=RWQ/L8dGF6vx\r\n",
         "The SignatureKey of streamconfig.txt is no minisign public key: it is not 42 bytes in "
         "base64."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        TProgramSetup program(kShareSite,
                              ShareProfile(folders.Served) + "VerifySignature=1\r\n" + c.Key);
        EXPECT_EQ(program.Run({"1", folders.Source}, "stderr"), 10);
        const std::string err = program.Dir.Read("stderr");
        EXPECT_NE(err.find("\n" + c.Message + "\n"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(folders.Source + "/data/sources/source1"));
        EXPECT_FALSE(fs::exists(folders.Source + "/Temp"));
    }
}
