// The small utilities: fields, numbers, the profile file, folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Exception.h"
#include "OurUtils.h"
#include "RefusedConfigFiles.h"
#include "TempDir.h"

namespace fs = std::filesystem;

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
        std::string s = c.Text + "|next";
        EXPECT_EQ(NextIntField(s, "|", 7), c.Expected) << "'" << c.Text << "'";
        EXPECT_EQ(s, "next");
    }
}

TEST(TrimText, DropsBlanksAndControlCharactersAtBothEnds) {
    EXPECT_EQ(TrimText(" \t/src dir\r\n "), "/src dir");
    EXPECT_EQ(TrimText("   "), "");
}

class GetProfileTest : public ::testing::Test {
  protected:
    TTempDir dir;
};

TEST_F(GetProfileTest, MatchesNamesWithoutRegardToCaseAndDropsBlanks) {
    const std::string file = dir.Write(
        "p.ini", "; comment\r\n[ options ]\r\n  advanced =  1  \r\n[Other]\nKey=\"quoted\"\n");
    EXPECT_EQ(GetProfile("Options", "Advanced", "0", file), "1");
    EXPECT_EQ(GetProfile("OTHER", "key", "", file), "quoted");
}

TEST_F(GetProfileTest, TheFirstSectionAndKeyOfAName) {
    const std::string file = dir.Write("p.ini", "[A]\nk=1\nk=2\n[a]\nk=3\nj=4\n");
    EXPECT_EQ(GetProfile("A", "k", "", file), "1");
    EXPECT_EQ(GetProfile("A", "j", "none", file), "none");
}

TEST_F(GetProfileTest, DefaultForMissingFileSectionOrKey) {
    const std::string file = dir.Write("p.ini", "[Options]\nOther=5\n");
    EXPECT_EQ(GetProfile("Options", "Advanced", "0", dir / "missing.ini"), "0");
    EXPECT_EQ(GetProfile("Nowhere", "Advanced", "0", file), "0");
    EXPECT_EQ(GetProfile("Options", "Advanced", "9  ", file), "9");
}

TEST_F(GetProfileTest, EmptyNamesAskForTheFirstSectionOrKey) {
    const std::string file = dir.Write("p.ini", "[First]\nalpha=1\nbeta=2\n[Second]\n");
    EXPECT_EQ(GetProfile("", "alpha", "", file), "First");
    EXPECT_EQ(GetProfile("First", "", "", file), "alpha");
}

TEST_F(GetProfileTest, EmptyFileNameRaises) {
    try {
        GetProfile("Options", "Advanced", "0", "");
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "No file specified for GetProfile Options, Advanced");
    }
}

TEST_F(GetProfileTest, LongValueComesBackWholeAndTheBufferStaysGrown) {
    const std::string value(5000, 'v');
    const std::string file = dir.Write("p.ini", "[S]\nk=" + value + "\nshort=1\n");
    EXPECT_EQ(GetProfile("S", "k", "", file), value);
    EXPECT_GE(ProfileBufferSize, 8192);
    EXPECT_EQ(GetProfile("S", "short", "", file), "1");
    EXPECT_GE(ProfileBufferSize, 8192);
    const std::string megabyte(1 << 20, 'm');
    EXPECT_EQ(GetProfile("S", "k", "", dir.Write("big.ini", "[S]\nk=" + megabyte + "\n")),
              megabyte);
    EXPECT_GE(ProfileBufferSize, (1 << 20) + 2);
}

TEST_F(GetProfileTest, OnlyARegularFileOfASaneSizeIsRead) {
    for (const TRefusedConfigFile& refused : RefusedConfigFiles()) {
        TTempDir own;
        const std::string file = own / "streamconfig.txt";
        ASSERT_TRUE(refused.Make(file)) << refused.Kind;
        try {
            GetProfile("Options", "Advanced", "0", file);
            ADD_FAILURE() << refused.Kind << " was read";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), "Profile file " + file + refused.Refusal) << refused.Kind;
        }
    }
}

TEST_F(GetProfileTest, ALinkToARegularFileIsRead) {
    const std::string target = dir.Write("installed.ini", "[Options]\nAdvanced=3\n");
    ASSERT_EQ(symlink(target.c_str(), (dir / "streamconfig.txt").c_str()), 0);
    EXPECT_EQ(GetProfile("Options", "Advanced", "0", dir / "streamconfig.txt"), "3");
}

TEST(EnsureDirectory, MakesEveryMissingParentAndAcceptsAnExistingFolder) {
    TTempDir dir;
    EnsureDirectory(dir / "a/b/c");
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_NO_THROW(EnsureDirectory(dir / "a/b/c"));
}

TEST(EnsureDirectory, RaisesWhenAFileIsInTheWay) {
    TTempDir dir;
    dir.Write("file", "x");
    try {
        EnsureDirectory(dir / "file/sub");
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Can't create directory " + (dir / "file/sub"));
    }
}

TEST(DeleteTree, RemovesReadOnlyFilesAndHiddenFoldersThenTheFolder) {
    TTempDir dir;
    fs::create_directories(dir / "tree/.hidden/deeper");
    dir.Write("tree/.hidden/deeper/f", "x");
    dir.Write("tree/readonly", "x");
    chmod((dir / "tree/readonly").c_str(), 0444);
    DeleteTree(dir / "tree");
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST(DeleteTree, RemovesLinksAsLinksAndTouchesNothingOutside) {
    TTempDir dir;
    fs::create_directories(dir / "outside/inner");
    dir.Write("outside/inner/keep", "x");
    dir.Write("outside/keep-readonly", "x");
    chmod((dir / "outside/keep-readonly").c_str(), 0444);
    fs::create_directories(dir / "tree");
    fs::create_directory_symlink(dir / "outside", dir / "tree/folder-link");
    fs::create_symlink(dir / "outside/keep-readonly", dir / "tree/file-link");
    DeleteTree(dir / "tree");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_TRUE(fs::exists(dir / "outside/inner/keep"));
    struct stat info;
    ASSERT_EQ(stat((dir / "outside/keep-readonly").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
}

TEST(DeleteTree, ALinkGivenAsTheFolderGoesAsALink) {
    TTempDir dir;
    fs::create_directories(dir / "outside");
    dir.Write("outside/keep", "x");
    fs::create_directory_symlink(dir / "outside", dir / "link");
    DeleteTree(dir / "link");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::exists(dir / "outside/keep"));
}

TEST(DeleteTree, AMissingFolderIsNoError) {
    TTempDir dir;
    EXPECT_NO_THROW(DeleteTree(dir / "missing"));
    EXPECT_TRUE(fs::exists(dir.Path()));
}

TEST(ClearReadOnly, GivesTheOwnerWriteRights) {
    TTempDir dir;
    const std::string file = dir.Write("f", "x");
    chmod(file.c_str(), 0444);
    ClearReadOnly(file);
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(LastErrorText, IsTheSystemsTextForErrno) {
    errno = ENOENT;
    EXPECT_EQ(LastErrorText(), "No such file or directory");
}
