// The local copy protocol: share paths, the copy with its progress calls, the failure dialog and
// its answers, cancel, GetFileSize and DownloadStream; and the protocol made for each site type.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Pump.h"
#include "protocols/ProtocolFactory.h"
#include "protocols/ftp/ProtocolFTP.h"
#include "protocols/http/ProtocolHTTP.h"
#include "protocols/local/ProtocolLocal.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"
#include "tests/support/ScriptedDialogs.h"

namespace fs = std::filesystem;

namespace {
// Written with forward slashes: RemotePath turns them into backslashes for the share path, while
// sharedArchive uses the name directly as a path below the mount.
const std::string kArchiveName = "Source/Source3/Source_3.lzh";

// A share mounted in a fresh temporary folder, with the site's Host srv\share and the product
// folder DovazuVizu under it. The server's folder is there, so the share is read from the mount
// even where the file is missing.
class LocalProtocolTest : public ::testing::Test {
  protected:
    // Runs after the members are built, so protocol already knows root by name, though the folder
    // is made only here. A folder left under the same name is cleared first. A dialog without a
    // scripted answer becomes a test failure.
    void SetUp() override {
        dialogs.OnUnscripted = [](const std::string& text) {
            ADD_FAILURE() << "unexpected dialog: " << text;
        };
        fs::remove_all(root);
        fs::create_directories(root / "temp");
        fs::create_directories(root / "srv");
        TOurSite site;
        site.Host = "srv\\share";
        protocol.Connect(site);
    }
    void TearDown() override { fs::remove_all(root); }

    static void Write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Failure texts name the file by its share path, not by the path under the mount that is
    // really opened, so the expected text is spelled out here instead of being built with
    // RemotePath.
    std::string ShareMessage(const std::string& reason) const {
        return "Couldn't copy \\\\srv\\share\\DovazuVizu\\Source\\Source3\\Source_3.lzh: " + reason;
    }

    // The process id and test name keep tests that run side by side out of each other's files.
    // current_test_info() is null outside a running test; the fixture is built inside one, so the
    // initializer of root may call this.
    static fs::path TestFolder() {
        return fs::temp_directory_path() /
               ("local_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Members are initialized in the order declared: the two archive paths and protocol are made
    // from root, and protocol also takes host, so root and host must stay above them.
    fs::path root = TestFolder();
    fs::path sharedArchive = root / "srv/share/DovazuVizu" / kArchiveName;
    std::string localArchive = (root / "temp/Source_3.lzh").string();
    FakeProtocolHost host;
    TDMP_Local protocol{host, root.string()};
    TScriptedDialogs dialogs;
};
}  // namespace

// Parts are joined by one backslash, and an empty directory or folder adds none. Only the file
// name has its slashes turned: host "srv" with directory "pub/x\" keeps both the slash and the
// trailing backslash, which gives "pub/x\\DovazuVizu". An empty host still gets its separator,
// hence three leading backslashes.
TEST(LocalRemotePath, BuildsTheSharePathFromHostDirectoryAndFileName) {
    struct Case {
        const char* host;
        const char* directory;
        const char* remoteFolder;
        const char* expected;
    };
    const Case cases[] = {
        {"srv\\share", "", "", "\\\\srv\\share\\Source\\Source3\\Source_3.lzh"},
        {"srv\\share", "", "DovazuVizu",
         "\\\\srv\\share\\DovazuVizu\\Source\\Source3\\Source_3.lzh"},
        {"srv\\share", "pub", "DovazuVizu",
         "\\\\srv\\share\\pub\\DovazuVizu\\Source\\Source3\\Source_3.lzh"},
        {"srv", "pub/x\\", "DovazuVizu",
         "\\\\srv\\pub/x\\\\DovazuVizu\\Source\\Source3\\Source_3.lzh"},
        {"\\\\srv", "", "", "\\\\\\\\srv\\Source\\Source3\\Source_3.lzh"},
        {"", "", "", "\\\\\\Source\\Source3\\Source_3.lzh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        FakeProtocolHost host;
        host.Directory = c.directory;
        host.RemoteFolder = c.remoteFolder;
        TDMP_Local protocol(host, "/");
        TOurSite site;
        site.Host = c.host;
        protocol.Connect(site);
        EXPECT_EQ(protocol.RemotePath(kArchiveName), c.expected);
    }
}

TEST(LocalRemotePath, SharePathIsReachedUnderTheShareRoot) {
    FakeProtocolHost host;
    EXPECT_EQ(TDMP_Local(host, "/mnt").LocalPathOf("\\\\srv\\share\\a\\b.lzh"),
              "/mnt/srv/share/a/b.lzh");
    // The two leading backslashes give way to the root and one slash, and each later backslash
    // becomes a slash. With an empty server name nothing stands between the two, so "/mnt/" is
    // followed by "/a".
    EXPECT_EQ(TDMP_Local(host, "/mnt").LocalPathOf("\\\\\\a"), "/mnt//a");
}

TEST(LocalRemotePath, SmbUrlCarriesTheSharePathWithOtherBytesPercentEncoded) {
    EXPECT_EQ(TDMP_Local::SmbUrlOf("\\\\srv\\share\\Dovazu-Vizu_2.0~\\Source_3.lzh"),
              "smb://srv/share/Dovazu-Vizu_2.0~/Source_3.lzh");
    // Both separators end up as "/", while "$", the space and "%" are escaped. The \xE9 escape
    // ends at the dot, which is no hex digit, so it is a single byte outside ASCII and comes out
    // as %E9.
    EXPECT_EQ(TDMP_Local::SmbUrlOf("\\\\srv\\C$\\pub/x\\a b%#?@:;\xE9.lzh"),
              "smb://srv/C%24/pub/x/a%20b%25%23%3F%40%3A%3B%E9.lzh");
    // An IPv6 server, whose colons would read as a port's, by its ipv6-literal.net name.
    EXPECT_EQ(TDMP_Local::SmbUrlOf("\\\\::1\\share\\a.lzh"),
              "smb://--1.ipv6-literal.net/share/a.lzh");
    // Brackets are dropped only around an IPv6 address, whose colons then become dashes:
    // 2001:db8::1 gives 2001-db8--1. In the next case "srv" is no address, so its brackets belong
    // to the name and are escaped.
    EXPECT_EQ(TDMP_Local::SmbUrlOf("\\\\[2001:db8::1]\\share"),
              "smb://2001-db8--1.ipv6-literal.net/share");
    EXPECT_EQ(TDMP_Local::SmbUrlOf("\\\\[srv]\\share"), "smb://%5Bsrv%5D/share");
}

TEST(LocalRemotePath, AShareIsMountedWhereItsServersFolderIsBelowTheShareRoot) {
    const fs::path root = fs::temp_directory_path() / ("FMounted" + std::to_string(::getpid()));
    fs::create_directories(root / "srv");
    FakeProtocolHost host;
    TDMP_Local protocol(host, root.string());
    // Only root/srv exists, without a "share" folder in it, so the answer depends on the server's
    // folder alone. A missing share or file does not make the path count as unmounted.
    EXPECT_TRUE(protocol.IsMounted("\\\\srv\\share\\a.lzh"));
    EXPECT_TRUE(protocol.IsMounted("\\\\srv"));
    EXPECT_FALSE(protocol.IsMounted("\\\\other\\share\\a.lzh"));
    // The server name ends at the first backslash. Here it is "sr", which has no folder, although
    // "sr" and "v" run together would spell the folder that exists.
    EXPECT_FALSE(protocol.IsMounted("\\\\sr\\v\\a.lzh"));
    EXPECT_TRUE(protocol.IsMounted("\\\\\\a.lzh"));  // an empty Host: the root itself
    fs::remove_all(root);
}

TEST_F(LocalProtocolTest, DownloadFileOverwritesTheTargetAndReportsBeginUpdatesEnd) {
    // Two full chunks and 10 bytes more make the last read a short one, so three updates are due,
    // each with the running total and not the chunk's own length. The different last byte shows
    // whether the tail really arrived.
    const int64_t size = 2 * kCopyChunkSize + 10;
    std::string content(size, 'x');
    content[size - 1] = 'y';
    Write(sharedArchive, content);
    Write(localArchive, "an older, different file");

    protocol.DownloadFile(kArchiveName, localArchive);

    EXPECT_EQ(Read(localArchive), content);
    EXPECT_EQ(host.Events, (std::vector<std::string>{"begin " + std::to_string(size),
                                                     "update " + std::to_string(kCopyChunkSize),
                                                     "update " + std::to_string(2 * kCopyChunkSize),
                                                     "update " + std::to_string(size), "end"}));
    EXPECT_TRUE(dialogs.Shown.empty());
    EXPECT_TRUE(host.DebugLines.empty());
    EXPECT_FALSE(protocol.TransferActive);
}

TEST_F(LocalProtocolTest, MissingFileAsksAbortRetryIgnore) {
    struct Case {
        TModalResult answer;
        const char* raised;  // nullptr: DownloadFile returns
    };
    const Case cases[] = {
        {mrAbort, "File copy aborted"},
        {mrIgnore, nullptr},
        {mrCancel, nullptr},  // the dialog's close box counts as Ignore
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // All cases share one fixture, so the dialogs and events of the case before are cleared;
        // otherwise the count of one dialog and the single "end" would hold only for the first
        // case.
        dialogs.Shown.clear();
        dialogs.Answers = {c.answer};
        host.Events.clear();
        if (c.raised) {
            EXPECT_EQ(ErrorOf([&] { protocol.DownloadFile(kArchiveName, localArchive); }),
                      c.raised);
        } else {
            EXPECT_NO_THROW(protocol.DownloadFile(kArchiveName, localArchive));
        }
        ASSERT_EQ(dialogs.Shown.size(), 1u);
        EXPECT_EQ(dialogs.Shown[0].Text, ShareMessage("No such file or directory"));
        EXPECT_EQ(dialogs.Shown[0].Kind, TMsgDlgType::mtError);
        EXPECT_EQ(dialogs.Shown[0].Buttons,
                  (std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry,
                                           TMsgDlgBtn::mbIgnore}));
        // The copy fails before a size is known, so no "begin" is reported, but "end" still comes.
        // It comes once for the attempt, whichever answer is given.
        EXPECT_EQ(host.Events, std::vector<std::string>{"end"});
        EXPECT_FALSE(fs::exists(localArchive));
    }
}

TEST_F(LocalProtocolTest, RetryCopiesAgainFromTheBeginning) {
    dialogs.Answers = {mrRetry};
    // The file appears while the dialog is open, so the first attempt fails and the retry
    // succeeds. The events show both: a lone "end" from the failure, then a full begin, update and
    // end for the 3 bytes.
    dialogs.BeforeAnswer = [&] { Write(sharedArchive, "abc"); };

    protocol.DownloadFile(kArchiveName, localArchive);

    EXPECT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(host.Events, (std::vector<std::string>{"end", "begin 3", "update 3", "end"}));
    EXPECT_EQ(Read(localArchive), "abc");
}

TEST_F(LocalProtocolTest, ReadOnlyTargetIsKeptAndReported) {
    Write(sharedArchive, "new");
    Write(localArchive, "old");
    // Taking away the write permission makes opening the target fail. This needs a user bound by
    // file permissions, since root may write to such a file anyway.
    fs::permissions(localArchive, fs::perms::owner_read);
    dialogs.Answers = {mrIgnore};

    protocol.DownloadFile(kArchiveName, localArchive);

    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text, ShareMessage("Permission denied"));
    // The failed copy must leave a target it could not open as it was; only a part that the copy
    // itself wrote is removed.
    EXPECT_EQ(Read(localArchive), "old");
}

// A copy stopped from inside a progress call, as the window stops it: by Abort, or by setting
// the cancel flag that the cancel query answers. The copy ends at once, without the failure
// dialog, and leaves no part behind; a cancel raises ECancelled, on which the run ends silently.
TEST_F(LocalProtocolTest, StopDuringTheCopyRaisesWithoutAskingAndRemovesThePart) {
    // The event is recorded before Stop runs, so the update during which the copy is stopped still
    // shows in Events.
    struct StoppingHost : FakeProtocolHost {
        std::function<void()> Stop;
        void ProgressUpdate(int64_t done) override {
            FakeProtocolHost::ProgressUpdate(done);
            Stop();
        }
    };
    for (const bool byAbort : {true, false}) {
        SCOPED_TRACE(byAbort ? "Abort" : "the user's cancel");
        StoppingHost stoppingHost;
        TDMP_Local stopping(stoppingHost, root.string());
        bool cancelled = false;
        stoppingHost.Stop = [&] {
            if (byAbort)
                stopping.Abort();
            else
                cancelled = true;
        };
        // The query is global and the lambda refers to cancelled, a local of this pass. The
        // previous query is therefore kept and put back before the pass ends; left in place, the
        // lambda would read a variable that is gone.
        TCancelQuery previous = SetCancelQuery([&] { return cancelled; });
        TOurSite site;
        site.Host = "srv\\share";
        stopping.Connect(site);
        // Three chunks leave two still to copy when the first update stops it, so a copy that ran
        // on would show further updates.
        Write(sharedArchive, std::string(3 * kCopyChunkSize, 'z'));
        EXPECT_EQ(ErrorOf<ECancelled>([&] { stopping.DownloadFile(kArchiveName, localArchive); }),
                  ShareMessage("Operation canceled"));
        SetCancelQuery(std::move(previous));
        EXPECT_TRUE(dialogs.Shown.empty());
        EXPECT_EQ(stoppingHost.Events,
                  (std::vector<std::string>{"begin " + std::to_string(3 * kCopyChunkSize),
                                            "update " + std::to_string(kCopyChunkSize), "end"}));
        EXPECT_FALSE(fs::exists(localArchive));
    }
}

// A FIFO without a writer would hold every open for ever: each operation refuses it at once.
TEST_F(LocalProtocolTest, AShareFileThatIsNoRegularFileIsRefusedAtOnce) {
    fs::create_directories(sharedArchive.parent_path());
    ASSERT_EQ(::mkfifo(sharedArchive.c_str(), 0600), 0);
    // One answer is scripted, for DownloadFile alone. GetFileSize and DownloadStream below must
    // report without a dialog: the first by -1, the second by an error that names the path under
    // the mount.
    dialogs.Answers = {mrAbort};
    EXPECT_THROW(protocol.DownloadFile(kArchiveName, localArchive), Exception);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text, ShareMessage("Not a regular file"));
    EXPECT_FALSE(fs::exists(localArchive));
    EXPECT_EQ(protocol.GetFileSize(kArchiveName), -1);
    TMemoryStream stream;
    EXPECT_EQ(ErrorOf<EOSError>([&] { protocol.DownloadStream(kArchiveName, stream); }),
              "Cannot open file \"" + sharedArchive.string() + "\": Not a regular file");
}

TEST_F(LocalProtocolTest, CopyWithoutAskingRaisesTheReason) {
    Write(sharedArchive, "new");
    Write(localArchive, "old");
    std::string source = protocol.RemotePath(kArchiveName);
    // With true and false as the last arguments, an existing target is an error and the error is
    // raised at once instead of being asked about. The old file must survive that.
    EXPECT_EQ(ErrorOf([&] { protocol.CopyWithRetry(source, localArchive, true, false); }),
              ShareMessage("File exists"));
    EXPECT_TRUE(dialogs.Shown.empty());
    EXPECT_EQ(Read(localArchive), "old");
}

TEST_F(LocalProtocolTest, GetFileSizeTellsTheSizeOrMinusOne) {
    Write(sharedArchive, "12345");
    EXPECT_EQ(protocol.GetFileSize(kArchiveName), 5);
    EXPECT_EQ(protocol.GetFileSize("Source/Missing.lzh"), -1);
    EXPECT_EQ(protocol.GetFileSize("Source"), -1);  // a folder has no file size
    EXPECT_TRUE(dialogs.Shown.empty());
    EXPECT_TRUE(host.Events.empty());
}

// Position 2 is where the write starts: "abc" replaces bytes 2 to 4 ("234"), and "56789" behind it
// stays, so the stream is neither emptied nor cut. Afterwards the position is 0, ready for
// reading.
TEST_F(LocalProtocolTest, DownloadStreamWritesFromThePositionAndRewinds) {
    Write(sharedArchive, "abc");
    TMemoryStream stream;
    stream.WriteBuffer("0123456789", 10);
    stream.SetPosition(2);

    protocol.DownloadStream(kArchiveName, stream);

    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "01abc56789");
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_TRUE(host.Events.empty());
}

TEST_F(LocalProtocolTest, DownloadStreamOfAMissingFileRaisesTheOpenError) {
    TMemoryStream stream;
    // Unlike the copy's dialog, this error names the file by its path under the mount.
    EXPECT_EQ(ErrorOf<EOSError>([&] { protocol.DownloadStream(kArchiveName, stream); }),
              "Cannot open file \"" + protocol.LocalPathOf(protocol.RemotePath(kArchiveName)) +
                  "\": No such file or directory");
    EXPECT_TRUE(dialogs.Shown.empty());
}

namespace {
// Where a share file is cut under a copy: past all the copy can have read after its first chunk.
constexpr int64_t kCutBeyondReadAhead = (kReadAheadBlocks + 1) * kReadAheadBlockSize + 7;

// A share file cut short under a copy after its first chunk, as a share that goes away leaves
// it: the copy ends short of the size it started with. Cut beyond what the copy has read ahead
// by then, the copy ends exactly there.
class TShareCutUnderTheCopy {
  public:
    TShareCutUnderTheCopy(FakeProtocolHost& host, const fs::path& shareFile, int64_t cutAt)
        : Host(host) {
        // The callback keeps this, so the object must live as long as it is installed. Cut turns
        // true only when truncate succeeds, so the file is cut once and a failed attempt is
        // repeated at the next update.
        Host.OnUpdate = [this, shareFile, cutAt](int64_t done) {
            if (!Cut && done >= kCopyChunkSize) Cut = ::truncate(shareFile.c_str(), cutAt) == 0;
        };
    }
    // Takes the callback off the host, which outlives this object; a later copy with the same host
    // then runs uncut.
    ~TShareCutUnderTheCopy() { Host.OnUpdate = nullptr; }

    FakeProtocolHost& Host;
    bool Cut = false;
};
}  // namespace

// A copy that broke goes on after the bytes held once the share file is back as it was, and
// starts over when it came back changed.
TEST_F(LocalProtocolTest, BrokenCopyGoesOnAfterTheBytesHeldUnlessTheFileChanged) {
    const int64_t cutAt = kCutBeyondReadAhead;
    const int64_t size = cutAt + 2 * kCopyChunkSize + 100;
    std::string content(size, 'x');
    // i * 7 alone repeats every 256 bytes, so a copy continued at a wrong offset could still look
    // right. i / 8192 shifts the pattern from block to block: byte 0 is 0, byte 8192 is 1.
    for (int64_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 8192);
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "same");
        Write(sharedArchive, content);
        // Cutting and rewriting the file both change its modification time. It is saved so that
        // the file can come back exactly as it was.
        const fs::file_time_type modified = fs::last_write_time(sharedArchive);
        TFileStream target(localArchive, TFileStream::fmCreate);
        TResumePoint point;
        // With more attempts to come, a break is raised as ETransferBroken for the caller to
        // handle, without a dialog. The same point and target then go into the second call, which
        // continues from them.
        point.MoreAttempts = true;
        EXPECT_EQ(ErrorOf<ETransferBroken>([&] {
                      // Declared inside the lambda so that the error leaving it destroys the
                      // object and removes the callback before the second download starts.
                      TShareCutUnderTheCopy cut(host, sharedArchive, cutAt);
                      protocol.DownloadResumable(kArchiveName, target, point);
                  }),
                  ShareMessage("The copy ended after " + std::to_string(cutAt) + " of " +
                               std::to_string(size) + " bytes."));
        EXPECT_EQ(Read(localArchive), content.substr(0, cutAt));

        Write(sharedArchive, content);
        // The bytes and size are the same in both passes; one second in the modification time is
        // all that makes the file count as changed.
        fs::last_write_time(sharedArchive, modified + std::chrono::seconds(changed ? 1 : 0));
        host.Events.clear();
        host.DebugLines.clear();
        protocol.DownloadResumable(kArchiveName, target, point);
        EXPECT_EQ(Read(localArchive), content);
        // The first chunk read starts where the copy goes on.
        const int64_t first = (changed ? 0 : cutAt) + kCopyChunkSize;
        // Events[0] is the "begin", so the first update is Events[1]; the assertion keeps that
        // index valid.
        ASSERT_GE(host.Events.size(), 2u);
        EXPECT_EQ(host.Events[1], "update " + std::to_string(first));
        // Starting over is noted in one debug line, while going on after the bytes held is silent.
        EXPECT_EQ(host.DebugLines.size(), changed ? 1u : 0u);
        EXPECT_TRUE(dialogs.Shown.empty());
    }
}

// Without more attempts to come, a break gets the copy's dialog as any failed copy does.
TEST_F(LocalProtocolTest, BreakOfTheLastAttemptAsksAbortRetryIgnore) {
    const int64_t size = kCutBeyondReadAhead + kCopyChunkSize;
    Write(sharedArchive, std::string(size, 'x'));
    TFileStream target(localArchive, TFileStream::fmCreate);
    // MoreAttempts keeps its default here, which marks this attempt as the last one. That is what
    // turns the same break into a dialog instead of an ETransferBroken.
    TResumePoint point;
    dialogs.Answers = {mrAbort};
    TShareCutUnderTheCopy cut(host, sharedArchive, kCutBeyondReadAhead);
    EXPECT_EQ(ErrorOf([&] { protocol.DownloadResumable(kArchiveName, target, point); }),
              "File copy aborted");
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text,
              ShareMessage("The copy ended after " + std::to_string(kCutBeyondReadAhead) + " of " +
                           std::to_string(size) + " bytes."));
}

TEST(ProtocolFactory, MakesTheProtocolOfEachSiteType) {
    FakeProtocolHost host;
    // The pointer returned by CreateProtocol is a temporary that lives until the end of the
    // statement, long enough for the cast and the null check. The local protocol below is kept in
    // a variable because it is used again.
    EXPECT_NE(dynamic_cast<TDMP_FTP*>(CreateProtocol(stFTP, host).get()), nullptr);
    EXPECT_NE(dynamic_cast<TDMP_HTTP*>(CreateProtocol(stHTTP, host).get()), nullptr);
    TProtocolOptions options;
    options.ShareRoot = "/mnt";
    auto local = CreateProtocol(stLOCAL, host, options);
    ASSERT_NE(dynamic_cast<TDMP_Local*>(local.get()), nullptr);
    // Shows that ShareRoot from the options reaches the protocol: the share path \\h\f is looked
    // for below /mnt.
    EXPECT_EQ(dynamic_cast<TDMP_Local&>(*local).LocalPathOf("\\\\h\\f"), "/mnt/h/f");
    EXPECT_FALSE(local->TransferActive);
    // A number that is no known site type raises an error, so the caller does not get a null
    // protocol.
    EXPECT_THROW(CreateProtocol(3, host), Exception);
}
