// New files below a trusted folder: what already stands at the file's place (a hard link is
// replaced, never written through; a symbolic link, a folder and a read-only file are refused),
// links on the way to it, and folders made only when asked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/NewFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TreeSnapshot.h"

namespace fs = std::filesystem;

namespace {

// A trusted folder "base" beside a folder "outside" whose file must never change.
struct TNewFileFolders {
    // Root must stay the first member: members are initialised in the order of declaration, and
    // the paths below are built from it.
    TTempFolder Root;
    std::string Base = Root / "base";
    std::string Outside = Root / "outside";
    std::string Victim = Outside + "/victim.txt";

    TNewFileFolders() {
        fs::create_directories(Base);
        fs::create_directories(Outside);
        Root.Write("outside/victim.txt", "victim");
    }

    // Creates relative below Base and writes bytes into it; the failure when it is refused.
    TPathFailure CreateAndWrite(const std::string& relative, bool makeFolders,
                                bool failIfExists = false) {
        try {
            auto file =
                TNewFile::Create(Base, relative, Base + "/" + relative, makeFolders, failIfExists);
            file->Stream().WriteBuffer("new", 3);
            // A default failure stands for success; the tests read its Error as 0.
            return {};
        } catch (const EPathError& error) {
            // Only EPathError becomes a return value. An exception of an unrelated type leaves the
            // helper and fails the test.
            return error.Failure;
        }
    }
};

}  // namespace

TEST(NewFile, WhatStandsAtThePlaceIsReplacedOrKept) {
    const struct {
        const char* Name;
        // Puts something at base/f before the file is created. A plain function pointer is enough
        // because the lambdas capture nothing and get the folders as their argument.
        void (*Plant)(const TNewFileFolders&);
        bool FailIfExists;
        int Error;  // 0: the place now holds the new file
    } cases[] = {
        {"nothing", [](const TNewFileFolders&) {}, false, 0},
        {"a writable file",
         [](const TNewFileFolders& f) { f.Root.Write("base/f", "old and longer"); }, false, 0},
        {"a hard link to an outside file",
         [](const TNewFileFolders& f) { fs::create_hard_link(f.Victim, f.Base + "/f"); }, false, 0},
        {"a symbolic link to an outside file",
         [](const TNewFileFolders& f) { fs::create_symlink(f.Victim, f.Base + "/f"); }, false,
         ELOOP},
        {"a read-only file",
         [](const TNewFileFolders& f) {
             // The content is written first, as the next step leaves the owner only the right to
             // read.
             f.Root.Write("base/f", "old");
             fs::permissions(f.Base + "/f", fs::perms::owner_read);
         },
         false, EACCES},
        {"a folder", [](const TNewFileFolders& f) { fs::create_directory(f.Base + "/f"); }, false,
         EISDIR},
        {"a file, with fail-if-exists",
         [](const TNewFileFolders& f) { f.Root.Write("base/f", "old"); }, true, EEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets fresh folders, so nothing planted by one case is met by the next.
        TNewFileFolders folders;
        c.Plant(folders);
        // Both snapshots are taken after planting, so that the planted entry counts as part of the
        // state to be kept.
        const auto outside = TreeSnapshot(folders.Outside);
        const auto before = TreeSnapshot(folders.Base);
        const TPathFailure failure = folders.CreateAndWrite("f", false, c.FailIfExists);
        EXPECT_EQ(failure.Error, c.Error) << failure.Reason;
        // Checked for successes too: a hard link shares its content with victim.txt, so writing
        // through it would succeed and still change the outside file.
        EXPECT_EQ(TreeSnapshot(folders.Outside), outside);
        if (c.Error == 0) {
            // The whole content is compared, which also shows that nothing of a longer old file is
            // left: "new" written over "old and longer" without truncation would read "new and
            // longer".
            EXPECT_EQ(folders.Root.Read("base/f"), "new");
        } else {
            // A refusal must leave the planted entry as it was, and name the full path of the
            // place.
            EXPECT_EQ(TreeSnapshot(folders.Base), before);
            EXPECT_EQ(failure.Path, folders.Base + "/f");
        }
    }
}

TEST(NewFile, ASymbolicLinkIsNamedInTheReason) {
    TNewFileFolders folders;
    fs::create_symlink(folders.Victim, folders.Base + "/f");
    EXPECT_EQ(folders.CreateAndWrite("f", false).Reason,
              "\"" + folders.Base + "/f\" is a symbolic link, which is not followed");
}

TEST(NewFile, AFolderOnTheWayThatIsALinkIsRefusedAlsoWhenFoldersAreMade) {
    TNewFileFolders folders;
    fs::create_directory_symlink(folders.Outside, folders.Base + "/a");
    const auto outside = TreeSnapshot(folders.Outside);
    // With makeFolders, following the link would create b inside the outside folder, so the
    // outside tree is compared after each attempt. The failure names the link a, where the walk
    // stopped, and not the whole path a/b/f. One set of folders serves both attempts.
    for (bool makeFolders : {false, true}) {
        const TPathFailure failure = folders.CreateAndWrite("a/b/f", makeFolders);
        EXPECT_EQ(failure.Error, ELOOP);
        EXPECT_EQ(failure.Path, folders.Base + "/a");
        EXPECT_EQ(TreeSnapshot(folders.Outside), outside);
    }
}

TEST(NewFile, MissingFoldersAreMadeOnlyWhenAsked) {
    TNewFileFolders folders;
    // The refused attempt comes first, while a is still missing; the second then has to make both
    // a and b.
    EXPECT_EQ(folders.CreateAndWrite("a/b/f", false).Error, ENOENT);
    EXPECT_FALSE(fs::exists(folders.Base + "/a"));
    EXPECT_EQ(folders.CreateAndWrite("a/b/f", true).Error, 0);
    EXPECT_EQ(folders.Root.Read("base/a/b/f"), "new");
    // A regular file in the place of a folder is neither replaced nor passed, even when folders
    // may be made.
    folders.Root.Write("base/file", "x");
    EXPECT_EQ(folders.CreateAndWrite("file/f", true).Error, ENOTDIR);
    // The folder outside does exist, so the refusal comes from the ".." in the relative path and
    // not from a missing folder.
    EXPECT_EQ(folders.CreateAndWrite("../outside/f", true).Error, EINVAL);
}

TEST(NewFile, RemoveTakesTheNewFileAway) {
    TNewFileFolders folders;
    auto file = TNewFile::CreateAt(folders.Base + "/f", false);
    file->Stream().WriteBuffer("part", 4);
    // Called while the file object still exists and after 4 bytes were written, as when a copy is
    // given up halfway.
    file->Remove();
    EXPECT_FALSE(fs::exists(folders.Base + "/f"));
}
