// The download run on its own, with a fake host and fake protocols: retries and their waits,
// failover, the published digest and the clean-up, in milliseconds and without servers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/config/OurProduct.h"
#include "app/integrity/Hash.h"
#include "app/integrity/Sha256.h"
#include "app/run/DownloadRun.h"
#include "app/run/MirrorOrder.h"
#include "app/run/RetryWait.h"
#include "tests/app/RunFixtures.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Plays whole downloads against scripted connections and checks what each run shows, waits for,
// writes and leaves behind. The fixture packs one archive with its digest text; a test adds sites,
// writes options and calls Run(), whose protocol factory gives each new connection the next entry
// of the current site's script. The host records statuses, debug lines and waits without sleeping,
// so the back-off is checked by its recorded durations. Sites, options and CancelInWait have to be
// set before Run(), which makes the run and copies out its exit code. RetryWait and MirrorOrder
// are also tested directly, without the fixture.
class TCountingBar : public IProgressBar {
  public:
    void SetPosition(int position) override { Position = position; }
    void SetMax(int) override {}
    void StepIt() override { ++Position; }
    int Position = 0;
};

// Records what the run shows; waits pass at once unless CancelInWait is set.
class TFakeRunHost : public IRunHost {
  public:
    // The callback runs inside the run's own call, so a test can look at the disk at exactly this
    // point of the run.
    void ShowStatus(const std::string& text) override {
        Statuses.push_back(text);
        if (OnStatus) OnStatus(text);
    }
    void SetBusy(bool busy) override { Busy = busy; }
    void ProgressBegin(int64_t) override {}
    void ProgressUpdate(int64_t) override {}
    void ProgressEnd() override {}
    IProgressBar& MemberProgress() override { return Bar; }
    void AddDebugLines(const std::string& prefix, const std::string& text) override {
        DebugLines.push_back(prefix + text);
    }
    void Repaint() override {}
    void RunEnded() override { Ended = true; }
    // The duration is recorded before the cancel check, so a cancelled wait shows in Waits too. A
    // cancel raises the run's own flag and also returns false, which tells the run that the wait
    // was cut short.
    bool Wait(milliseconds duration) override {
        Waits.push_back(duration);
        if (!CancelInWait) return true;
        *CancelInWait = true;
        return false;
    }

    // With position 0, rfind can match only at the start of a line, so a test names the beginning
    // and the rest may vary.
    bool HasDebugLine(const std::string& start) const {
        return std::any_of(DebugLines.begin(), DebugLines.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    std::vector<std::string> Statuses;
    std::vector<std::string> DebugLines;
    std::vector<milliseconds> Waits;
    TCountingBar Bar;
    bool Busy = false;
    bool Ended = false;
    // Points into the TDownloadRun on the stack of RunStepsTest::Run(), so it is valid only until
    // Run() returns; Run() sets it anew each time.
    bool* CancelInWait = nullptr;
    std::function<void(const std::string&)> OnStatus;  // runs at each status, when set
};

// What one connection to a site does: refuse the connect, answer that the site is busy (with
// a Retry-After of BusyRetryAfter seconds, -1: none), or serve the archive up to CutAt bytes of
// it (-1: all of it) and then break.
struct TConnection {
    // Scripts fill these fields by position, so their order matters: {true, -1} refuses the
    // connect, {false, 100} breaks at byte 100, {false, -1, 7} is busy for 7 seconds and {} serves
    // everything.
    bool Refused = false;
    int64_t CutAt = -1;
    // Empty and -1 differ: empty means that the site is not busy, -1 that it is busy without
    // naming a wait.
    std::optional<int64_t> BusyRetryAfter = std::nullopt;
};

// The archive and its digest file as every fake site serves them.
struct TServedFiles {
    std::string Archive;
    std::string DigestText;
    // Runs inside the download call, and not for a connection that breaks or is busy.
    std::function<void()> AfterWriting;  // what happens once the archive is written, if anything
};

// A protocol that plays one scripted connection.
class TFakeProtocol : public TDM_Protocol {
  public:
    // The connection is copied, because Run() takes it out of the script. The files are only
    // referred to and must outlive the protocol; the fixture's Served does.
    TFakeProtocol(IProtocolHost& host, TConnection connection, const TServedFiles& files)
        : TDM_Protocol(host), Connection(connection), Files(files) {}

    void Connect(const TOurSite& site) override {
        if (Connection.Refused) throw EConnectFailed("Connection to " + site.Host + " refused.");
    }
    void Disconnect() override {}
    void Abort() override {}
    int64_t GetFileSize(const std::string&) override {
        return static_cast<int64_t>(Files.Archive.size());
    }
    // Goes through DownloadResumable with a new file and an empty resume point, so both ways of
    // downloading follow the same script.
    void DownloadFile(const std::string& fileName, const std::string& localPath) override {
        std::unique_ptr<TNewFile> file = Host.CreateLocalFile(localPath, false);
        TResumePoint point;
        DownloadResumable(fileName, file->Stream(), point);
    }
    void DownloadStream(const std::string&, TStream& stream) override {
        stream.WriteBuffer(Files.DigestText.data(), static_cast<int64_t>(Files.DigestText.size()));
        // Back to the start, so that a caller reading from the current position gets the digest
        // and not the end of the stream.
        stream.SetPosition(0);
    }
    // Resumes from the size of target. CutAt counts from the start of the archive, not from the
    // resume point: of 900 bytes, a connection cut at 300 writes 0 to 300, and the next one, cut
    // at 600, finds 300 bytes and writes 300 to 600.
    void DownloadResumable(const std::string&, TStream& target, TResumePoint& point) override {
        // Comes before point and target are touched, so a busy answer leaves the bytes of earlier
        // attempts as they were.
        if (Connection.BusyRetryAfter)
            throw EServerBusy("HTTP/1.1 503 Service Unavailable", *Connection.BusyRetryAfter);
        const int64_t size = static_cast<int64_t>(Files.Archive.size());
        point.TotalSize = size;
        // The same on every connection, so the archive looks unchanged between two attempts.
        point.Version = "v1";
        const int64_t from = target.Size();
        const int64_t to = Connection.CutAt < 0 ? size : std::min(size, Connection.CutAt);
        // A target that already reaches the cut gets nothing, and the length cannot turn negative;
        // the break below still follows.
        if (to > from) target.WriteBuffer(Files.Archive.data() + from, to - from);
        if (to < size) throw ETransferBroken("The connection was reset.");
        if (Files.AfterWriting) Files.AfterWriting();
    }

  private:
    TConnection Connection;
    const TServedFiles& Files;
};

// A program folder, a source folder and sites whose connections play a script, one run.
class RunStepsTest : public ::testing::Test {
  protected:
    // WriteArchive needs a path, so the archive goes through a file in Share and its bytes are
    // read back into Served. The digest is taken over those same bytes, so it matches what the
    // fake sites send.
    RunStepsTest() {
        const std::string archivePath = Share / "archive.lzh";
        WriteArchive(archivePath, HelpMembers(1));
        Served.Archive = FileBytes(archivePath);
        THash sha(EVP_sha256());
        sha.Update(Served.Archive.data(), Served.Archive.size());
        Served.DigestText = DigestHex(sha.Value()) + "  Source_1.lzh\n";
        Setup.ExeDir = ExeDir.Path();
        Setup.LanguageNumber = 1;
        Setup.SourceDir = Source.Path();
        Setup.TempDir = Setup.SourceDir + "/Temp";
        // A run removes this folder, so a test that calls Run() more than once has to create it
        // again before each run.
        fs::create_directories(Setup.TempDir);
        Setup.Product = std::make_unique<TOurProduct>();
        FillProduct(*Setup.Product);
    }

    // Adds a site whose connections follow script, one entry per connection.
    void AddSite(const std::string& name, std::vector<TConnection> script) {
        auto site = std::make_unique<TOurSite>();
        site->Name = name;
        site->Host = name + ".example";
        site->SiteType = stFTP;
        // The key is taken before the site moves into Setup.Sites. Moving the unique_ptr leaves
        // the site at its address, so the key stays valid.
        Scripts[site.get()] = std::move(script);
        Setup.Sites.emplace_back(name, std::move(site));
        // Set again at each call, so the site added first is the one the run starts with, however
        // many follow.
        Setup.Site = Setup.Sites.front().second.get();
    }

    // Adds the section header itself; options holds just the Name=value lines, each with its own
    // line end.
    void WriteOptions(const std::string& options) {
        ExeDir.Write("streamconfig.txt", "[Options]\r\n" + options);
    }

    // Runs the download with fake protocols that play each site's script in turn.
    void Run() {
        TDownloadRun run(
            Setup, Host, [this](uint8_t, IProtocolHost& host, const TProtocolOptions&) {
                // Looked up at each connection and not once, because failover changes the current
                // site during a run. A site that AddSite did not register makes at() throw.
                std::vector<TConnection>& script = Scripts.at(Setup.Site);
                // Copied before the entry is erased. A script that is empty or used up gives a
                // default connection, which serves the whole archive.
                const TConnection next = script.empty() ? TConnection{} : script.front();
                if (!script.empty()) script.erase(script.begin());
                // Counts refused and busy connections as well, since it is raised before the
                // protocol is used.
                ++Connections;
                return std::make_unique<TFakeProtocol>(host, next, Served);
            });
        // Can be set only once the run exists, and must be set before it starts. Without a cancel
        // it is cleared, so no pointer to an earlier run stays behind.
        Host.CancelInWait = CancelInWait ? &run.Cancelled : nullptr;
        run.RunDownload();
        ExitCode = run.ExitCode;
    }

    // HelpMembers(1) is also what the constructor packed, so the expanded files are compared with
    // the archive's input.
    bool HelpExpanded() const {
        for (const TArchiveMember& member : HelpMembers(1))
            if (FileBytes(Source / member.Name) != member.Content) return false;
        return true;
    }

    bool ShowedStatus(const std::string& text) const {
        return std::find(Host.Statuses.begin(), Host.Statuses.end(), text) != Host.Statuses.end();
    }

    TTempFolder ExeDir;
    TTempFolder Share;
    TTempFolder Source;
    TRunSetup Setup;
    TFakeRunHost Host;
    TScriptedDialogs Dialogs;
    TServedFiles Served;
    // Keyed by the site's address, so it is cleared together with Setup.Sites: a later site may
    // get the address of a freed one.
    std::map<TOurSite*, std::vector<TConnection>> Scripts;
    bool CancelInWait = false;
    int Connections = 0;
    // Starts as -1, which no test expects, so a run that did not happen cannot pass for a success.
    int ExitCode = -1;
};

TEST_F(RunStepsTest, PlainRunExpandsRemovesTempAndEnds) {
    AddSite("main", {});
    Run();
    EXPECT_EQ(ExitCode, 0);
    EXPECT_TRUE(HelpExpanded());
    EXPECT_FALSE(fs::exists(Setup.TempDir));
    // Compared as a whole list, so an extra, missing or reordered status fails the test.
    EXPECT_EQ(Host.Statuses,
              (std::vector<std::string>{"Connecting...", "Downloading files...", "Decompressing...",
                                        "Disconnecting...", "Download complete."}));
    EXPECT_EQ(Host.Bar.Position, 4);
    EXPECT_TRUE(Host.Ended && !Host.Busy);
    EXPECT_TRUE(Dialogs.Shown.empty());
}

TEST_F(RunStepsTest, BreaksAreResumedAfterRandomWaitsWithinDoublingSteps) {
    const int64_t third = static_cast<int64_t>(Served.Archive.size()) / 3;
    // The three connections deliver the first third, the second third and the rest, so the archive
    // is complete only if each attempt keeps the bytes of the one before.
    AddSite("main", {{false, third}, {false, 2 * third}, {false, -1}});
    WriteOptions("Retries=3\r\n");
    Run();
    EXPECT_EQ(ExitCode, 0);
    EXPECT_TRUE(HelpExpanded());
    EXPECT_EQ(Connections, 3);
    ASSERT_EQ(Host.Waits.size(), 2u);
    // The waits are random, so only their upper limits can be checked: the step is 1 second after
    // the first failure and 2 seconds after the second.
    EXPECT_LE(Host.Waits[0], seconds(1));
    EXPECT_LE(Host.Waits[1], seconds(2));
    const std::string total = std::to_string(Served.Archive.size());
    EXPECT_TRUE(
        ShowedStatus("Resuming at " + std::to_string(third) + " of " + total + " bytes..."));
    // Retries=3 allows four attempts, as the first one is not a retry.
    EXPECT_TRUE(Host.HasDebugLine("*** Attempt 1 of 4 failed: The connection was reset."));
}

// A busy site is asked again after the wait its Retry-After names, at most five minutes, and
// without one after the back-off's random wait; it counts as an attempt.
TEST_F(RunStepsTest, BusySiteIsAskedAgainAfterTheWaitItNames) {
    // The named 7 seconds are kept, 86400 is cut to 300, and -1 leaves the wait to the back-off;
    // the fourth connection serves the archive.
    AddSite("main", {{false, -1, 7}, {false, -1, 86400}, {false, -1, -1}, {}});
    WriteOptions("Retries=3\r\n");
    Run();
    EXPECT_EQ(ExitCode, 0);
    EXPECT_TRUE(HelpExpanded());
    EXPECT_EQ(Connections, 4);
    ASSERT_EQ(Host.Waits.size(), 3u);
    EXPECT_EQ(Host.Waits[0], seconds(7));
    EXPECT_EQ(Host.Waits[1], seconds(300));
    // This is the third failure, so the step is 1, 2, then 4 seconds: busy answers move the
    // back-off on even when they name their own wait.
    EXPECT_LE(Host.Waits[2], seconds(4));
    EXPECT_TRUE(Host.HasDebugLine("*** Attempt 1 of 4 failed: HTTP/1.1 503 Service Unavailable"));
}

TEST_F(RunStepsTest, BusySiteWithoutRetriesFailsTheRun) {
    AddSite("main", {{false, -1, 7}});
    // No options are written, so there is no retry, and the 7 seconds the site names are not
    // waited for.
    Run();
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0].Text, "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(Host.Waits.empty());
    EXPECT_EQ(ExitCode, 10);
}

TEST(RetryWait, TheBackOffIsSpreadOverTheWholeStep) {
    const ETransferBroken broken("The connection was reset.");
    // Both start at the far end of the range, so that the first draws replace them.
    milliseconds least = seconds(4), most{0};
    // With an even spread over 4 seconds, the chance that 200 draws all miss the lowest second is
    // 0.75 to the power of 200, about 1 in 10^25, so the test does not fail by bad luck.
    for (int draw = 0; draw < 200; ++draw) {
        const milliseconds wait = RetryWait(broken, 3);
        least = std::min(least, wait);
        most = std::max(most, wait);
    }
    EXPECT_GE(least, milliseconds(0));
    EXPECT_LT(least, seconds(1));
    EXPECT_GT(most, seconds(3));
    EXPECT_LE(most, seconds(4));
    EXPECT_EQ(BackOffStep(1), seconds(1));
    // Doubling from 1 second would give 64 at the seventh failure; the limit holds it at 60.
    EXPECT_EQ(BackOffStep(7), seconds(60));
    // Doubling 999 times would overflow any built-in integer, so the limit has to take effect
    // before the step grows that far.
    EXPECT_EQ(BackOffStep(1000), seconds(60));
}

TEST(MirrorOrder, TheListsOrderUnlessSpreadThenEverySiteOnceFromAnyStart) {
    TSiteList sites;
    for (const char* name : {"a", "b", "c"}) {
        auto site = std::make_unique<TOurSite>();
        site->Name = name;
        sites.emplace_back(name, std::move(site));
    }
    auto names = [](const std::vector<TOurSite*>& order) {
        std::string text;
        for (const TOurSite* site : order) text += site->Name;
        return text;
    };
    EXPECT_EQ(names(MirrorOrder(sites, false)), "abc");
    std::set<std::string> seen;
    // Each start is missed by all 100 draws with a chance of (2/3) to the power of 100, so in
    // practice all three turn up.
    for (int draw = 0; draw < 100; ++draw) seen.insert(names(MirrorOrder(sites, true)));
    // Spreading changes just the start and keeps the cyclic order; "acb" would fail here.
    EXPECT_EQ(seen, (std::set<std::string>{"abc", "bca", "cab"}));
}

TEST_F(RunStepsTest, BreakWithoutRetriesLeftFailsTheRun) {
    // The second connection is cut where the first one was, so it adds nothing and breaks again.
    // Retries=1 allows these two attempts with one wait between them.
    AddSite("main", {{false, 100}, {false, 100}});
    WriteOptions("Retries=1\r\n");
    Run();
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0].Text, "The connection was reset.");
    EXPECT_EQ(ExitCode, 10);
    EXPECT_EQ(Host.Waits.size(), 1u);
    EXPECT_FALSE(fs::exists(Setup.TempDir));
    EXPECT_TRUE(ShowedStatus("Download cancelled."));
}

TEST_F(RunStepsTest, CancelDuringTheWaitEndsTheRunCancelled) {
    // A second connection would find the script used up and serve everything, and retries are
    // left, so a run that ignored the cancel would complete.
    AddSite("main", {{false, 100}});
    WriteOptions("Retries=5\r\n");
    CancelInWait = true;
    Run();
    EXPECT_EQ(ExitCode, 10);
    EXPECT_EQ(Connections, 1);
    EXPECT_TRUE(Dialogs.Shown.empty());
    EXPECT_FALSE(HelpExpanded());
    EXPECT_FALSE(fs::exists(Setup.TempDir));
}

TEST_F(RunStepsTest, FailoverPassesARefusingSiteToTheNext) {
    // The refusal comes from Connect, before any file is asked for, and the second site's empty
    // script serves the whole archive.
    AddSite("first", {{true, -1}});
    AddSite("second", {});
    WriteOptions("TryAllSites=1\r\n");
    Run();
    EXPECT_EQ(ExitCode, 0);
    EXPECT_TRUE(HelpExpanded());
    EXPECT_TRUE(ShowedStatus("Connecting to first..."));
    EXPECT_TRUE(ShowedStatus("Connecting to second..."));
    EXPECT_TRUE(Host.HasDebugLine("*** Site first failed: Connection to first.example refused."));
}

TEST_F(RunStepsTest, EverySiteFailingReportsTheLastError) {
    AddSite("first", {{true, -1}});
    AddSite("second", {{true, -1}});
    WriteOptions("TryAllSites=1\r\n");
    Run();
    // One dialog for the whole run: the first site's refusal is not shown in a dialog of its own.
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0].Text, "Connection to second.example refused.");
    EXPECT_EQ(ExitCode, 10);
}

TEST_F(RunStepsTest, PublishedDigestIsChecked) {
    struct TCase {
        std::string DigestText;
        std::string Error;  // empty: the run completes
    };
    // The first case copies the right digest before the loop overwrites Served.DigestText. The
    // second has the form of a digest but the wrong value, the third not even the form; its
    // message is compared only up to the colon.
    const TCase cases[] = {
        {Served.DigestText, ""},
        {std::string(64, '0') + "  Source_1.lzh\n",
         "The downloaded archive does not match its published SHA-256 digest."},
        {"nonsense\n", "The published SHA-256 digest Source_1.lzh.sha256 is malformed: "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.DigestText);
        Served.DigestText = c.DigestText;
        // Clears what the case before left behind; its run has also removed Temp.
        Scripts.clear();
        Setup.Sites.clear();
        Dialogs.Shown.clear();
        fs::create_directories(Setup.TempDir);
        AddSite("main", {});
        WriteOptions("VerifyDigest=1\r\n");
        Run();
        if (c.Error.empty()) {
            EXPECT_EQ(ExitCode, 0);
            EXPECT_TRUE(HelpExpanded());
            // Otherwise these files would still be there in the failing cases and HelpExpanded()
            // would be true.
            fs::remove_all(Source / "data");
        } else {
            ASSERT_EQ(Dialogs.Shown.size(), 1u);
            EXPECT_EQ(Dialogs.Shown[0].Text.rfind(c.Error, 0), 0u) << Dialogs.Shown[0].Text;
            EXPECT_EQ(ExitCode, 10);
            EXPECT_FALSE(HelpExpanded());
        }
        EXPECT_FALSE(fs::exists(Setup.TempDir));
    }
}

// Another user who may write in the source folder swaps the temporary folder after the download
// for one holding their own archive, or a FIFO that would hold the expansion for ever.
TEST_F(RunStepsTest, TheArchiveExpandedIsTheOneDownloaded) {
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "another archive");
        const std::string planted = Share / "planted.lzh";
        // Holds the members of language 2, so expanding the wrong archive would show as a source2
        // folder.
        WriteArchive(planted, HelpMembers(2));
        // Called as soon as the last byte is written, so the swap falls between download and
        // expansion. The captured references hold because Run() is called within the same pass of
        // the loop.
        Served.AfterWriting = [&] {
            // A file that is open stays the same file through the rename, while its old path now
            // leads to the planted one; a run that opened the path again would get the wrong
            // archive.
            fs::rename(Setup.TempDir, Setup.TempDir + ".away");
            fs::create_directory(Setup.TempDir);
            if (fifo)
                ASSERT_EQ(mkfifo((Setup.TempDir + "/Source_1.lzh").c_str(), 0600), 0);
            else
                fs::create_symlink(planted, Setup.TempDir + "/Source_1.lzh");
        };
        Scripts.clear();
        Setup.Sites.clear();
        // The folder moved away in the first pass has to go, as a rename onto a folder with files
        // in it fails.
        fs::remove_all(Setup.TempDir + ".away");
        fs::create_directories(Setup.TempDir);
        AddSite("main", {});
        WriteOptions("VerifyDigest=1\r\n");
        Run();
        EXPECT_EQ(ExitCode, 0);
        EXPECT_TRUE(HelpExpanded());
        EXPECT_FALSE(fs::exists(Source / "data/sources/source2"));
        EXPECT_TRUE(Dialogs.Shown.empty());
    }
}

// Whatever the user's umask, no one else may write the archive between its checks and its
// expansion.
TEST_F(RunStepsTest, TheDownloadIsTheUsersAloneWhileItIsChecked) {
    // With no mask, the file gets exactly the mode its creator asks for, so a 0600 seen below
    // cannot come from the umask.
    const mode_t previous = umask(0);
    mode_t archiveMode = 0;
    // This status comes after the download and before Temp is removed, so the archive can be
    // looked at here. If stat fails, archiveMode stays 0 and the last check fails.
    Host.OnStatus = [&](const std::string& text) {
        struct stat info {};
        if (text == "Decompressing..." &&
            stat((Setup.TempDir + "/Source_1.lzh").c_str(), &info) == 0)
            archiveMode = info.st_mode & 07777;
    };
    AddSite("main", {});
    Run();
    // The mask belongs to the whole process, so it is put back before the checks and later tests
    // do not inherit it.
    umask(previous);
    EXPECT_EQ(ExitCode, 0);
    EXPECT_EQ(archiveMode, mode_t(0600));
}

}  // namespace
