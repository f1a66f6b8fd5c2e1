// The small utilities: fields, numbers, the profile file, folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/config/OurUtils.h"
#include "platform/Exception.h"
#include "platform/FileDescriptor.h"
#include "tests/app/RefusedConfigFiles.h"
#include "tests/support/Expect.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TreeSnapshot.h"

namespace fs = std::filesystem;

// Pins down by example the helpers that cut fields out of text, read profile values, delete trees
// and make folders. The field tests pass one string through repeated calls, because each call
// shortens the string it is given. The profile and folder tests build real files, links and
// permission bits in temporary folders, then compare the returned text and what is left on disk.
// The deep-tree test relies on two local helpers, one lowering the descriptor limit for a scope
// and one building a long chain of folders. Some outcomes depend on whether the tests run as root.
TEST(NextField, CutsFieldsUntilTheTextIsGone) {
    std::string s = "a||b";
    EXPECT_EQ(NextField(s, "|"), "a");
    EXPECT_EQ(NextField(s, "|"), "");
    EXPECT_EQ(NextField(s, "|"), "b");
    EXPECT_EQ(s, "");
    EXPECT_EQ(NextField(s, "|"), "");
    EXPECT_EQ(s, "");
}

TEST(NextField, KeepsBlanksAroundAField) {
    std::string s = " x |rest";
    EXPECT_EQ(NextField(s, "|"), " x ");
    EXPECT_EQ(s, "rest");
}

TEST(NextIntField, ReadsDecimalNumbersOrGivesTheDefault) {
    // The whole field must be a number with at most one sign; a blank, a letter or a hex prefix
    // gives the default. So does overflow: 2147483648 is one above the largest int32_t and yields
    // 7 instead of wrapping.
    const struct {
        std::string Text;
        int32_t Expected;
    } cases[] = {
        {"", 7},
        {"12a", 7},
        {"-5", -5},
        {"+5", 5},
        {"+-5", 7},
        {" 5", 7},
        {"0x10", 7},
        {"2147483647", 2147483647},
        {"2147483648", 7},
        {"-", 7},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) {
        // The tail shows that a field is consumed even when it is no number: "12a|next" returns 7
        // and still leaves "next", so the following field can be read.
        std::string s = c.Text + "|next";
        EXPECT_EQ(NextIntField(s, "|", 7), c.Expected) << "'" << c.Text << "'";
        EXPECT_EQ(s, "next");
    }
}

TEST(TrimText, DropsBlanksAndControlCharactersAtBothEnds) {
    // Only the ends are trimmed; the blank inside "/src dir" stays.
    EXPECT_EQ(TrimText(" \t/src dir\r\n "), "/src dir");
    EXPECT_EQ(TrimText("   "), "");
}

class GetProfileTest : public ::testing::Test {
  protected:
    TTempFolder dir;
};

TEST_F(GetProfileTest, MatchesNamesWithoutRegardToCaseAndDropsBlanks) {
    // Mixes CRLF and LF line ends, blanks inside the brackets and around the equals sign, and a
    // quoted value, whose quotes are not part of the result.
    const std::string file = dir.Write(
        "p.ini", "; comment\r\n[ options ]\r\n  advanced =  1  \r\n[Other]\nKey=\"quoted\"\n");
    EXPECT_EQ(GetProfile("Options", "Advanced", "0", file), "1");
    EXPECT_EQ(GetProfile("OTHER", "key", "", file), "quoted");
}

TEST_F(GetProfileTest, TheFirstSectionAndKeyOfAName) {
    const std::string file = dir.Write("p.ini", "[A]\nk=1\nk=2\n[a]\nk=3\nj=4\n");
    EXPECT_EQ(GetProfile("A", "k", "", file), "1");
    // Since names match without regard to case, [a] is a second section A. The search stays in the
    // first one, so j=4 is not found and the default comes back.
    EXPECT_EQ(GetProfile("A", "j", "none", file), "none");
}

TEST_F(GetProfileTest, DefaultForMissingFileSectionOrKey) {
    const std::string file = dir.Write("p.ini", "[Options]\nOther=5\n");
    EXPECT_EQ(GetProfile("Options", "Advanced", "0", dir / "missing.ini"), "0");
    EXPECT_EQ(GetProfile("Nowhere", "Advanced", "0", file), "0");
    // The default is trimmed at its end as well, so "9  " comes back as "9".
    EXPECT_EQ(GetProfile("Options", "Advanced", "9  ", file), "9");
}

TEST_F(GetProfileTest, EmptyNamesAskForTheFirstSectionOrKey) {
    const std::string file = dir.Write("p.ini", "[First]\nalpha=1\nbeta=2\n[Second]\n");
    // With an empty section name the key is ignored: the answer is the section's name, not the
    // value 1 of alpha.
    EXPECT_EQ(GetProfile("", "alpha", "", file), "First");
    EXPECT_EQ(GetProfile("First", "", "", file), "alpha");
}

TEST_F(GetProfileTest, EmptyFileNameRaises) {
    EXPECT_EQ(ErrorOf([&] { GetProfile("Options", "Advanced", "0", ""); }),
              "No file specified for GetProfile Options, Advanced");
}

TEST_F(GetProfileTest, LongValueComesBackWholeAndTheBufferStaysGrown) {
    const std::string value(5000, 'v');
    const std::string file = dir.Write("p.ini", "[S]\nk=" + value + "\nshort=1\n");
    EXPECT_EQ(GetProfile("S", "k", "", file), value);
    // The buffer size is state shared between calls. It is compared with >= because an earlier
    // read in the same process may already have grown it, and the short read below must not shrink
    // it.
    EXPECT_GE(ProfileBufferSize, 8192);
    EXPECT_EQ(GetProfile("S", "short", "", file), "1");
    EXPECT_GE(ProfileBufferSize, 8192);
    const std::string megabyte(1 << 20, 'm');
    EXPECT_EQ(GetProfile("S", "k", "", dir.Write("big.ini", "[S]\nk=" + megabyte + "\n")),
              megabyte);
    // The value has 1,048,576 characters, so the buffer must have grown to at least 1,048,578.
    EXPECT_GE(ProfileBufferSize, (1 << 20) + 2);
}

TEST_F(GetProfileTest, OnlyARegularFileOfASaneSizeIsRead) {
    for (const TRefusedConfigFile& refused : RefusedConfigFiles()) {
        // A fresh folder for each kind, so that what one kind leaves under this name cannot get in
        // the way of the next.
        TTempFolder own;
        const std::string file = own / "streamconfig.txt";
        ASSERT_TRUE(refused.Make(file)) << refused.Kind;
        EXPECT_EQ(ErrorOf([&] { GetProfile("Options", "Advanced", "0", file); }),
                  "Profile file " + file + refused.Refusal)
            << refused.Kind;
    }
}

TEST_F(GetProfileTest, ALinkToARegularFileIsRead) {
    const std::string target = dir.Write("installed.ini", "[Options]\nAdvanced=3\n");
    ASSERT_EQ(symlink(target.c_str(), (dir / "streamconfig.txt").c_str()), 0);
    EXPECT_EQ(GetProfile("Options", "Advanced", "0", dir / "streamconfig.txt"), "3");
}

TEST(DeleteTree, RemovesReadOnlyFilesAndHiddenFoldersThenTheFolder) {
    TTempFolder dir;
    fs::create_directories(dir / "tree/.hidden/deeper");
    dir.Write("tree/.hidden/deeper/f", "x");
    dir.Write("tree/readonly", "x");
    // Removing a file needs write permission on its folder, not on the file, so mode 0444 must not
    // stop the deletion.
    chmod((dir / "tree/readonly").c_str(), 0444);
    EXPECT_EQ(DeleteTree(dir / "tree"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST(DeleteTree, RemovesLinksAsLinksAndTouchesNothingOutside) {
    TTempFolder dir;
    fs::create_directories(dir / "outside/inner");
    dir.Write("outside/inner/keep", "x");
    dir.Write("outside/keep-readonly", "x");
    // The mode is compared again at the end: a deletion that followed file-link to change
    // permissions would show up here even if the file survived.
    chmod((dir / "outside/keep-readonly").c_str(), 0444);
    fs::create_directories(dir / "tree");
    fs::create_directory_symlink(dir / "outside", dir / "tree/folder-link");
    fs::create_symlink(dir / "outside/keep-readonly", dir / "tree/file-link");
    DeleteTree(dir / "tree");
    // symlink_status looks at the name itself; a plain exists follows links and would report a
    // dangling link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_TRUE(fs::exists(dir / "outside/inner/keep"));
    struct stat info;
    ASSERT_EQ(stat((dir / "outside/keep-readonly").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
}

TEST(DeleteTree, ALinkGivenAsTheFolderGoesAsALink) {
    TTempFolder dir;
    fs::create_directories(dir / "outside");
    dir.Write("outside/keep", "x");
    fs::create_directory_symlink(dir / "outside", dir / "link");
    DeleteTree(dir / "link");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::exists(dir / "outside/keep"));
}

TEST(DeleteTree, AMissingFolderIsNoError) {
    TTempFolder dir;
    EXPECT_EQ(DeleteTree(dir / "missing"), std::nullopt);
    EXPECT_TRUE(fs::exists(dir.Path()));
}

namespace {

// Lowers the limit of open descriptors for the life of the object.
class TDescriptorLimit {
  public:
    // Lowers just the soft limit. The hard limit stays as it was, which lets the destructor raise
    // the soft one again without special rights.
    explicit TDescriptorLimit(rlim_t limit) {
        getrlimit(RLIMIT_NOFILE, &Saved);
        rlimit lowered = Saved;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~TDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &Saved); }

  private:
    rlimit Saved{};
};

// Makes a chain of depth folders "d" below root, each made relative to the one before (the
// whole path is far longer than a path may be), and returns the deepest open.
TFd MakeDeepChain(const std::string& root, int depth) {
    TFd folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < depth; ++level) {
        mkdirat(folder.Get(), "d", 0755);
        // The right side runs first, so openat still works from the parent's descriptor before it
        // is replaced. If a level fails, the later ones have no valid folder to start from and
        // fail too, so checking the last descriptor covers the whole chain.
        folder = TFd(openat(folder.Get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return folder;
}

}  // namespace

// Links at the bottom of a tree far deeper than the descriptors allowed to the process: the
// tree goes whole, the links as links, and nothing they lead to changes.
TEST(DeleteTree, DeepTreeGoesWholeWithFewDescriptorsAndItsLinksAsLinks) {
    // In memory where there is such a file system: on a disk, each removed folder may wait for
    // the journal, and 16,000 of them for most of a minute.
    TTempFolder dir(fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                 : fs::temp_directory_path());
    fs::create_directories(dir / "outside/inner");
    dir.Write("outside/inner/keep", "x");
    const std::string victim = dir.Write("outside/victim", "y");
    // A hard link shares its mode with the original, so a permission change made through the link
    // in the tree would appear in the snapshot of outside.
    chmod(victim.c_str(), 0444);
    fs::create_directories(dir / "tree");
    {
        // 16,000 levels of "/d" add 32,000 characters, well beyond Linux's PATH_MAX of 4096, so
        // the bottom can't be reached by one full path. The block closes this descriptor before
        // the deletion starts.
        TFd bottom = MakeDeepChain(dir / "tree", 16000);
        ASSERT_TRUE(bottom.IsOpen());
        ASSERT_EQ(symlinkat((dir / "outside").c_str(), bottom.Get(), "folder-link"), 0);
        ASSERT_EQ(linkat(AT_FDCWD, victim.c_str(), bottom.Get(), "hard-link", 0), 0);
    }
    const auto outside = TreeSnapshot(dir / "outside");
    {
        // With 32 descriptors, holding one open per level would fail long before level 16,000. The
        // block restores the limit before the snapshot is taken again.
        TDescriptorLimit limit(32);
        EXPECT_EQ(DeleteTree(dir / "tree"), std::nullopt);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(TreeSnapshot(dir / "outside"), outside);
}

// What cannot be removed (for root a mount point, else a file in a folder without write
// rights) is reported, and the rest of the tree still goes.
TEST(DeleteTree, WhatCannotBeRemovedIsReportedAndTheRestGoes) {
    TTempFolder dir;
    const std::string stuck = dir / "tree/a/stuck";
    fs::create_directories(stuck);
    dir.Write("tree/a/stuck/f", "x");
    fs::create_directories(dir / "tree/b/c");
    dir.Write("tree/b/c/g", "y");
    const bool root = geteuid() == 0;
    // Permission bits don't stop root, so a mount point serves as the obstacle. The mount covers
    // the file f written before it, and the busy folder itself is what gets reported.
    if (root && mount("tmpfs", stuck.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "root here may not mount a file system";
    // Without write permission on stuck its entry f can't be unlinked, so here the message names
    // the file and not the folder.
    if (!root) chmod(stuck.c_str(), 0555);
    const std::string expected = root ? "Couldn't remove " + stuck + ": Device or resource busy"
                                      : "Couldn't remove " + stuck + "/f: Permission denied";
    EXPECT_EQ(DeleteTree(dir / "tree"), expected);
    EXPECT_FALSE(fs::exists(dir / "tree/b"));
    EXPECT_TRUE(fs::exists(stuck));
    // Unmounted so that the temporary folder can be removed afterwards.
    if (root) umount(stuck.c_str());
}

// The language's data below the source folder: removed when reached without links; behind a
// link the removal is reported and what the link points at stays.
TEST(DeleteTree, BelowABaseALinkOnTheWayIsReportedAndWhatItPointsAtStays) {
    TTempFolder dir;
    fs::create_directories(dir / "plain/data/sources/source1/deep");
    dir.Write("plain/data/sources/source1/deep/f", "x");
    // The base and the path below it are passed separately; only the last folder of that path
    // goes, and its parents stay.
    EXPECT_EQ(DeleteTree(dir / "plain", "data/sources/source1"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "plain/data/sources/source1"));
    EXPECT_TRUE(fs::exists(dir / "plain/data/sources"));
    EXPECT_EQ(DeleteTree(dir / "plain", "data/sources/source1"), std::nullopt);  // gone already

    fs::create_directories(dir / "outside/sources/source1");
    dir.Write("outside/sources/source1/keep", "x");
    fs::create_directories(dir / "linked");
    // The link is the first step of the path, not its end. The error therefore names both the
    // folder asked for and the step that stopped the removal.
    fs::create_directory_symlink(dir / "outside", dir / "linked/data");
    const auto outside = TreeSnapshot(dir / "outside");
    EXPECT_EQ(DeleteTree(dir / "linked", "data/sources/source1"),
              "Couldn't remove " + (dir / "linked/data/sources/source1") + ": \"" +
                  (dir / "linked/data") + "\" is a symbolic link, which is not followed");
    EXPECT_EQ(TreeSnapshot(dir / "outside"), outside);
}

TEST(EnsureDirectoryBelow, MakesTheFolderButNotThroughALink) {
    TTempFolder dir;
    // Neither new nor new/src exists yet, so the missing base is created too.
    EnsureDirectoryBelow(dir / "new/src", "Temp");
    EXPECT_TRUE(fs::is_directory(dir / "new/src/Temp"));
    EXPECT_NO_THROW(EnsureDirectoryBelow(dir / "new/src", "Temp"));

    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "src");
    // The link leads to a real folder, so a check that follows links would accept Temp as already
    // present.
    fs::create_directory_symlink(dir / "outside", dir / "src/Temp");
    EXPECT_EQ(ErrorOf([&] { EnsureDirectoryBelow(dir / "src", "Temp"); }),
              "Can't create directory " + (dir / "src/Temp"));
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

TEST(EnsurePrivateDirectoryBelow, RefusesAnotherUsersFolderAndClosesTheUsersOwn) {
    ASSERT_EQ(geteuid(), 0u) << "handing a folder to another user needs root";
    TTempFolder dir;
    fs::create_directories(dir / "src/Temp");
    fs::permissions(dir / "src/Temp", fs::perms::all);
    // Starting from 0777, the call takes write permission from group and others and leaves 0755.
    EnsurePrivateDirectoryBelow(dir / "src", "Temp");
    EXPECT_EQ(fs::status(dir / "src/Temp").permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);

    constexpr uid_t kNobody = 65534;
    // The mode is already 0755 from the call above, so the owner is the only thing left to refuse.
    ASSERT_EQ(chown((dir / "src/Temp").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(ErrorOf([&] { EnsurePrivateDirectoryBelow(dir / "src", "Temp"); }),
              "The folder " + (dir / "src/Temp") + " belongs to another user.");
}

TEST(LastErrorText, IsTheSystemsTextForErrno) {
    // Set directly before the call, because library calls in between may overwrite errno.
    errno = ENOENT;
    EXPECT_EQ(LastErrorText(), "No such file or directory");
}
