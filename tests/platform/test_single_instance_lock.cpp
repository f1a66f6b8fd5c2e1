// The one-copy lock: one holder at a time, in the session's runtime folder or else in a private
// folder of the user's own, and never a place that another user made or a link leads to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/FileDescriptor.h"
#include "platform/RuntimeFolder.h"
#include "platform/SingleInstanceLock.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Sets or (for nullptr) clears the environment variable name for the life of the object.
class TEnvironment {
  public:
    TEnvironment(const char* name, const char* value) : Name(name) {
        if (const char* old = getenv(name)) Saved = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TEnvironment() {
        if (Saved.empty())
            unsetenv(Name);
        else
            setenv(Name, Saved.c_str(), 1);
    }

  private:
    const char* Name;
    std::string Saved;
};

// A session without XDG_RUNTIME_DIR whose temporary folder is a fresh one.
struct TNoSessionFolder {
    TTempFolder Temporary;
    TEnvironment NoRuntime{"XDG_RUNTIME_DIR", nullptr};
    TEnvironment Tmp{"TMPDIR", Temporary.Path().c_str()};
    std::string Private = Temporary / ("getsource-" + std::to_string(getuid()));
};

constexpr uid_t kOtherUser = 65534;  // nobody

}  // namespace

TEST(SingleInstanceLock, OneHolderAtATimeAndFreeAgainAfterIt) {
    TTempFolder dir;
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    EXPECT_EQ(TSingleInstanceLock::LockFilePath("THE NAME"), dir / "THE NAME.lock");
    {
        TSingleInstanceLock first("THE NAME");
        EXPECT_EQ(first.State(), TSingleInstanceLock::lsHeld);
        TSingleInstanceLock second("THE NAME");
        EXPECT_EQ(second.State(), TSingleInstanceLock::lsTakenElsewhere);
        TSingleInstanceLock other("OTHER NAME");
        EXPECT_EQ(other.State(), TSingleInstanceLock::lsHeld);
    }
    TSingleInstanceLock again("THE NAME");
    EXPECT_EQ(again.State(), TSingleInstanceLock::lsHeld);
    setenv("XDG_RUNTIME_DIR", (dir / "missing").c_str(), 1);
    EXPECT_EQ(TSingleInstanceLock("THE NAME").State(), TSingleInstanceLock::lsUnavailable);
}

TEST(SingleInstanceLock, WithoutASessionFolderTheLockLivesInAPrivateFolderOfTheUser) {
    TNoSessionFolder session;
    EXPECT_EQ(TSingleInstanceLock::LockFilePath("NAME"), session.Private + "/NAME.lock");
    TSingleInstanceLock first("NAME");
    EXPECT_EQ(first.State(), TSingleInstanceLock::lsHeld);
    EXPECT_EQ(TSingleInstanceLock("NAME").State(), TSingleInstanceLock::lsTakenElsewhere);
    struct stat info {};
    ASSERT_EQ(lstat(session.Private.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
}

TEST(SingleInstanceLock, AFolderOfTheUserOpenToOthersIsClosedToThem) {
    TNoSessionFolder session;
    ASSERT_EQ(mkdir(session.Private.c_str(), 0777), 0);
    chmod(session.Private.c_str(), 0777);
    EXPECT_EQ(PrivateRuntimeFolder(), session.Private);
    EXPECT_EQ(fs::status(session.Private).permissions(), fs::perms::owner_all);
}

// A place that another user made first, holding the lock there, must not refuse this user's
// runs: the guard is then given up, as when no lock file can be made.
TEST(SingleInstanceLock, APlaceThatIsALinkOrAnotherUsersIsNotUsed) {
    const struct {
        const char* Name;
        bool NeedsRoot;  // only root can make a file that belongs to another user
        bool PrivateFolderIsLink;
        bool SessionLockOfOtherUser;
    } cases[] = {
        {"the private folder a link to a folder of the user's", false, true, false},
        {"the private folder made and held by another user", true, false, false},
        {"the session folder's lock file another user's, held", true, false, true},
    };
    bool skipped = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsRoot && geteuid() != 0) {
            skipped = true;
            continue;
        }
        TNoSessionFolder session;
        TTempFolder elsewhere;
        std::optional<TEnvironment> sessionFolder;
        std::string held;
        if (c.PrivateFolderIsLink) {
            chmod(elsewhere.Path().c_str(), 0700);
            fs::create_directory_symlink(elsewhere.Path(), session.Private);
            held = elsewhere / "NAME.lock";
        } else if (c.SessionLockOfOtherUser) {
            sessionFolder.emplace("XDG_RUNTIME_DIR", elsewhere.Path().c_str());
            held = elsewhere / "NAME.lock";
        } else {
            ASSERT_EQ(mkdir(session.Private.c_str(), 0777), 0);
            chmod(session.Private.c_str(), 0777);
            ASSERT_EQ(chown(session.Private.c_str(), kOtherUser, kOtherUser), 0);
            held = session.Private + "/NAME.lock";
        }
        TFd other(open(held.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        ASSERT_TRUE(other.IsOpen());
        fchmod(other.Get(), 0666);
        if (!c.PrivateFolderIsLink) {
            ASSERT_EQ(fchown(other.Get(), kOtherUser, kOtherUser), 0);
        }
        ASSERT_EQ(flock(other.Get(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(TSingleInstanceLock("NAME").State(), TSingleInstanceLock::lsUnavailable);
    }
    if (skipped) GTEST_SKIP() << "the rows with another user's files need root";
}
