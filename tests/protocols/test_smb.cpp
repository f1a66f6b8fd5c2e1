// LOCAL shares that are not mounted, read over SMB from a real Samba server on 127.0.0.1:445:
// the copy and its progress, the logons the site's User asks for, the reason shown for each way
// the copy fails, Retry, a cancel while the server holds the copy, GetFileSize and
// DownloadStream.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/Pump.h"
#include "platform/Stream.h"
#include "protocols/local/ProtocolLocal.h"
#include "tests/peers/SambaPeer.h"
#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kArchiveName = "Source/Source3/Source_3.lzh";
const std::string kArchiveBelowShare = "DovazuVizu/" + kArchiveName;
const std::string kSharePath = "\\\\127.0.0.1\\share\\DovazuVizu\\Source\\Source3\\Source_3.lzh";

// The Samba server, a share root below which no server's folder exists (so that every share
// is read over SMB), and the LOCAL protocol on it.
class SmbShareTest : public ::testing::Test {
  public:
    // Connects to host as user.
    void ConnectAs(const std::string& shareHost, const std::string& user,
                   const std::string& password) {
        TOurSite site;
        site.Host = shareHost;
        site.User = user;
        site.Password = password;
        protocol.Connect(site);
    }

    // Puts bytes at the archive's place below folder (by default the share's own folder).
    void Serve(const std::string& bytes, const std::string& folder = "") {
        const fs::path path =
            fs::path(folder.empty() ? samba.ShareFolder() : folder) / kArchiveBelowShare;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        TSambaPeer::MakeReadable(samba.ShareFolder());
        TSambaPeer::MakeReadable(samba.PublicFolder());
    }

    std::string Local() const { return Folder.Read("Source_3.lzh"); }

    TSambaPeer samba;
    TTempFolder ShareRoot;
    TTempFolder Folder;
    std::string localArchive = Folder / "Source_3.lzh";
    FakeProtocolHost host;
    TDMP_Local protocol{host, ShareRoot.Path()};
    TScriptedDialogs dialogs;
};

// Bytes that differ along their length, so that a block out of place shows.
std::string Pattern(size_t size) {
    const std::vector<uint8_t> bytes = RandomBytes(size, 11);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST_F(SmbShareTest, DownloadFileCopiesTheShareFileWithProgressAfterEachPiece) {
    const std::string content = Pattern((3 << 20) + 12345);  // several reads of the server
    host.Directory = "pub 100% #1";                          // reaches the URL encoded
    Serve(content, samba.ShareFolder() + "/" + host.Directory);
    Folder.Write("Source_3.lzh", "an older, different file");
    ConnectAs("127.0.0.1\\share", TSambaPeer::kUser, TSambaPeer::kPassword);

    protocol.DownloadFile(kArchiveName, localArchive);

    EXPECT_TRUE(Local() == content);
    const int64_t size = static_cast<int64_t>(content.size());
    ASSERT_EQ(host.Events.size(), 2 + (size + kCopyChunkSize - 1) / kCopyChunkSize);
    EXPECT_EQ(host.Events.front(), "begin " + std::to_string(size));
    EXPECT_EQ(host.Events[1], "update " + std::to_string(kCopyChunkSize));
    EXPECT_EQ(host.Events[host.Events.size() - 2], "update " + std::to_string(size));
    EXPECT_EQ(host.Events.back(), "end");
    EXPECT_TRUE(dialogs.Shown.empty());
    EXPECT_TRUE(host.DebugLines.empty());
}

TEST_F(SmbShareTest, TheSitesUserLogsOnAsWrittenAndAnEmptyOneAsTheLibrarysDefault) {
    const struct {
        const char* Host;
        std::string User;
        std::string Password;
    } cases[] = {
        {"127.0.0.1\\share", TSambaPeer::kUser, TSambaPeer::kPassword},
        {"127.0.0.1\\share", std::string("WORKGROUP\\") + TSambaPeer::kUser, TSambaPeer::kPassword},
        {"127.0.0.1\\public", "", ""},  // a guest logon
    };
    Serve("from the share");
    Serve("from the public share", samba.PublicFolder());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.User + " on " + c.Host);
        ConnectAs(c.Host, c.User, c.Password);
        protocol.DownloadFile(kArchiveName, localArchive);
        EXPECT_EQ(Local(), c.User.empty() ? "from the public share" : "from the share");
    }
    EXPECT_TRUE(dialogs.Shown.empty());
}

// Each failure is named in the dialog in words a user understands; Abort raises, and no part of
// the file is left.
TEST_F(SmbShareTest, FailureDialogSaysWhyInTheUsersWords) {
    const std::string wrongPassword = "Wrong-Pass-17";
    const struct {
        const char* Name;
        const char* Host;
        std::string User;
        std::string Password;
        std::function<void(SmbShareTest&)> Prepare;
        std::string Reason;
    } cases[] = {
        {"wrong password", "127.0.0.1\\share", TSambaPeer::kUser, wrongPassword,
         [](SmbShareTest& t) { t.Serve("x"); }, kSmbLogonFailure},
        {"unknown user", "127.0.0.1\\share", "stranger", wrongPassword,
         [](SmbShareTest& t) { t.Serve("x"); }, kSmbLogonFailure},
        {"missing file", "127.0.0.1\\share", TSambaPeer::kUser, TSambaPeer::kPassword, nullptr,
         kSmbFileNotFound},
        {"missing share", "127.0.0.1\\nosuchshare", TSambaPeer::kUser, TSambaPeer::kPassword,
         nullptr, kSmbShareNotFound},
        {"file not readable by the user", "127.0.0.1\\share", TSambaPeer::kUser,
         TSambaPeer::kPassword,
         [](SmbShareTest& t) {
             t.Serve("x");
             fs::permissions(t.samba.ShareFolder() + "/" + kArchiveBelowShare,
                             fs::perms::owner_read | fs::perms::owner_write);
         },
         kSmbAccessDenied},
        {"guest on a share for its user", "127.0.0.1\\share", "", "",
         [](SmbShareTest& t) { t.Serve("x"); }, kSmbAccessDenied},
        {"no server", "127.0.0.3\\share", TSambaPeer::kUser, TSambaPeer::kPassword, nullptr,
         kSmbUnreachable + " (Connection refused)"},
        {"a folder in the file's place", "127.0.0.1\\share", TSambaPeer::kUser,
         TSambaPeer::kPassword,
         [](SmbShareTest& t) {
             fs::create_directories(t.samba.ShareFolder() + "/" + kArchiveBelowShare);
             TSambaPeer::MakeReadable(t.samba.ShareFolder());
         },
         "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(samba.ShareFolder() + "/DovazuVizu");
        if (c.Prepare) c.Prepare(*this);
        ConnectAs(c.Host, c.User, c.Password);
        dialogs.Shown.clear();
        dialogs.Answers = {mrAbort};
        host.Events.clear();
        EXPECT_EQ(ErrorOf([&] { protocol.DownloadFile(kArchiveName, localArchive); }),
                  "File copy aborted");
        ASSERT_EQ(dialogs.Shown.size(), 1u);
        const std::string shareHost = c.Host;
        EXPECT_EQ(dialogs.Shown[0].Text,
                  "Couldn't copy \\\\" + shareHost +
                      "\\DovazuVizu\\Source\\Source3\\Source_3.lzh: " + c.Reason);
        EXPECT_EQ(dialogs.Shown[0].Text.find(wrongPassword), std::string::npos);
        EXPECT_EQ(host.Events, std::vector<std::string>{"end"});
        EXPECT_FALSE(fs::exists(localArchive));
    }
}

TEST_F(SmbShareTest, RetryAfterTheFileAppearsCopiesIt) {
    ConnectAs("127.0.0.1\\share", TSambaPeer::kUser, TSambaPeer::kPassword);
    dialogs.Answers = {mrRetry};
    dialogs.BeforeAnswer = [this] { Serve("abc"); };

    protocol.DownloadFile(kArchiveName, localArchive);

    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text, "Couldn't copy " + kSharePath + ": " + kSmbFileNotFound);
    EXPECT_EQ(host.Events, (std::vector<std::string>{"end", "begin 3", "update 3", "end"}));
    EXPECT_EQ(Local(), "abc");
}

// The server stops answering while the file is opened or copied; the user's cancel or Abort,
// heard while the copy waits for the server, ends it within moments: no dialog, no part left.
TEST_F(SmbShareTest, StopWhileTheServerHoldsTheCopyEndsItAtOnce) {
    const struct {
        const char* Name;
        bool DuringRead;  // else while the file is opened
        bool ByAbort;     // else by the user's cancel
    } cases[] = {
        {"cancel while opening", false, false},
        {"cancel while reading", true, false},
        {"Abort while reading", true, true},
    };
    Serve(std::string(64 << 20, 'z'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        struct TPausingHost : FakeProtocolHost {
            std::function<void()> OnUpdate;
            void ProgressUpdate(int64_t done) override {
                FakeProtocolHost::ProgressUpdate(done);
                if (OnUpdate) OnUpdate();
            }
        } pausingHost;
        TDMP_Local copying(pausingHost, ShareRoot.Path());
        TOurSite site;
        site.Host = "127.0.0.1\\share";
        site.User = TSambaPeer::kUser;
        site.Password = TSambaPeer::kPassword;
        copying.Connect(site);

        bool paused = !c.DuringRead;
        if (paused) samba.Pause();
        pausingHost.OnUpdate = [&] {
            if (!paused) samba.Pause();
            paused = true;
        };
        int pumpsWhilePaused = 0;
        Clock::time_point stopped{};
        bool cancelled = false;
        // Stops once the copy has waited for the server for a few slices.
        TPumpHook previousHook = SetPumpHook([&] {
            if (!paused || ++pumpsWhilePaused != 6) return;
            stopped = Clock::now();
            if (c.ByAbort)
                copying.Abort();
            else
                cancelled = true;
        });
        TCancelQuery previousQuery = SetCancelQuery([&] { return cancelled; });
        EXPECT_EQ(ErrorOf<ECancelled>([&] { copying.DownloadFile(kArchiveName, localArchive); }),
                  "Couldn't copy " + kSharePath + ": Operation canceled");
        const auto took = Clock::now() - stopped;
        SetPumpHook(std::move(previousHook));
        SetCancelQuery(std::move(previousQuery));
        samba.Resume();

        EXPECT_GE(pumpsWhilePaused, 6);
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_TRUE(dialogs.Shown.empty());
        EXPECT_EQ(pausingHost.Events.back(), "end");
        EXPECT_FALSE(fs::exists(localArchive));
    }
}

TEST_F(SmbShareTest, GetFileSizeTellsTheSizeOrMinusOne) {
    Serve("12345");
    ConnectAs("127.0.0.1\\share", TSambaPeer::kUser, TSambaPeer::kPassword);
    EXPECT_EQ(protocol.GetFileSize(kArchiveName), 5);
    EXPECT_EQ(protocol.GetFileSize("Source/Missing.lzh"), -1);
    ConnectAs("127.0.0.1\\share", TSambaPeer::kUser, "Wrong-Pass-17");
    EXPECT_EQ(protocol.GetFileSize(kArchiveName), -1);
    ConnectAs("127.0.0.3\\share", TSambaPeer::kUser, TSambaPeer::kPassword);
    EXPECT_EQ(protocol.GetFileSize(kArchiveName), -1);
    EXPECT_TRUE(dialogs.Shown.empty());
    EXPECT_TRUE(host.Events.empty());
}

TEST_F(SmbShareTest, DownloadStreamWritesFromThePositionAndRewindsOrRaisesTheOpenError) {
    const std::string content = Pattern((1 << 20) + 7);
    Serve(content);
    ConnectAs("127.0.0.1\\share", TSambaPeer::kUser, TSambaPeer::kPassword);
    TMemoryStream stream;
    stream.WriteBuffer("0123456789", 10);
    stream.SetPosition(2);

    protocol.DownloadStream(kArchiveName, stream);

    EXPECT_TRUE(std::string(stream.Bytes().begin(), stream.Bytes().end()) == "01" + content);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(ErrorOf<EOSError>([&] { protocol.DownloadStream("Source/Missing.lzh", stream); }),
              "Cannot open file \"smb://127.0.0.1/share/DovazuVizu/Source/Missing.lzh\": " +
                  kSmbFileNotFound);
    EXPECT_TRUE(host.Events.empty());
    EXPECT_TRUE(dialogs.Shown.empty());
}

// A resumed copy over SMB goes on after the bytes the target holds while the share file is the
// version the first attempt saw, and starts over once the file has changed.
TEST_F(SmbShareTest, ResumedCopyGoesOnAfterTheBytesHeldUnlessTheFileChanged) {
    const std::string content = Pattern((2 << 20) + 4321);
    const int64_t cutAt = 3 * kCopyChunkSize + 5;
    Serve(content);
    ConnectAs("127.0.0.1\\share", TSambaPeer::kUser, TSambaPeer::kPassword);
    TFileStream target(localArchive, TFileStream::fmCreate);
    TResumePoint point;
    protocol.DownloadResumable(kArchiveName, target, point);
    ASSERT_TRUE(Local() == content);
    EXPECT_EQ(point.TotalSize, static_cast<int64_t>(content.size()));

    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "same");
        if (changed) {
            const fs::path shared = fs::path(samba.ShareFolder()) / kArchiveBelowShare;
            fs::last_write_time(shared, fs::last_write_time(shared) + std::chrono::seconds(2));
        }
        target.SetSize(cutAt);
        host.Events.clear();
        host.DebugLines.clear();
        protocol.DownloadResumable(kArchiveName, target, point);
        EXPECT_TRUE(Local() == content);
        // The first piece read starts where the copy goes on.
        const int64_t first = (changed ? 0 : cutAt) + kCopyChunkSize;
        ASSERT_GE(host.Events.size(), 2u);
        EXPECT_EQ(host.Events[1], "update " + std::to_string(first));
        EXPECT_EQ(host.DebugLines.size(), changed ? 1u : 0u);
    }
    EXPECT_TRUE(dialogs.Shown.empty());
}
