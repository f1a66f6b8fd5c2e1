// Archives written by the writer with each method over varied data: listed, tested and
// expanded back to the same files, through the files on disk as the tool uses them; the coded
// streams also decoded by lhasa.
#include <gtest/gtest.h>

#include <random>

#include "archive/ArchiveComponent.h"
#include "archive/ArchiveWriter.h"
#include "archive/codec/CodecDriver.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/LhaReference.h"

namespace {

// Writes a tree of files chosen to strain the codecs into an archive, once for each method, then
// lists, tests and expands it and compares the result with the source. The generators take fixed
// seeds, so a failure comes back with the same bytes. For the lh1 and lh5 streams a second
// decoder, lhasa, reads the stored data straight from the archive file, so that an encoder and
// decoder sharing one mistake are still found out. Tests on archives in memory add a flipped bit,
// the placing of empty members and an input that cannot be read.
std::string RandomData(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}

std::string TextData(size_t size, unsigned seed) {
    static const char* words[] = {"the ",     "help ",      "of ", "language ",
                                  "Vexmoor ", "lesson\r\n", "a "};
    std::mt19937 random(seed);
    std::string data;
    while (data.size() < size) data += words[random() % 7];
    // The loop stops at or past size, so the last word is cut to give the exact length.
    data.resize(size);
    return data;
}

// Runs of random length of random bytes, many of them the run-length marker.
std::string RunData(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data;
    while (data.size() < size) {
        // About one run in three is of the byte 94, which a run-length coder cannot write as an
        // ordinary literal.
        char b = random() % 3 == 0 ? '\x94' : static_cast<char>(random());
        // A run may have length 0; the loop then just draws again.
        data.append(random() % 700, b);
    }
    data.resize(size);
    return data;
}

// The files of the source tree: name (relative, "/") and content.
std::vector<std::pair<std::string, std::string>> SourceFiles() {
    // The sizes 8191, 8192 and 8193 lie on both sides of a block boundary. The largest file, of
    // 4,000,000 bytes, goes from text to random bytes to runs, so the coder has to adapt within
    // one member.
    return {
        {"empty.txt", ""},
        {"one.bin", "x"},
        {"text8191.txt", TextData(8191, 1)},
        {"docs/text8192.txt", TextData(8192, 2)},
        {"docs/random8193.bin", RandomData(8193, 3)},
        {"docs/deep/er/zeros.bin", std::string(300000, '\0')},
        {"runs/marker.bin", std::string(5000, '\x94')},
        {"runs/mixed.bin", RunData(200000, 4)},
        {"runs/spaces.txt", std::string(5000, ' ') + TextData(3000, 5)},
        {"large/several-mb.bin", TextData(2500000, 6) + RandomData(600000, 7) + RunData(900000, 8)},
        {"caf\xC3\xA9 \xE2\x82\xAC.txt", "euro"},
        {"zz/last-empty.txt", ""},  // after every member with data in name order
    };
}

// The stored data of a listed member, read from the archive file.
std::vector<uint8_t> StoredData(const std::string& archive, const TFileListEntry& entry) {
    TFileStream stream(archive, TFileStream::fmOpenRead);
    // The data follows the fixed header and the name. In an archive whose first member is a.txt it
    // starts at 21 + 25 + 5 = 51. This needs Name to be as long as the name stored in the file.
    stream.SetPosition(entry.Info->HeaderPos + kMemberHeaderSize +
                       static_cast<int64_t>(entry.Name.size()));
    std::vector<uint8_t> data(static_cast<size_t>(entry.Info->StoredSize));
    stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    return data;
}

// The lhasa method name of a member coded with an lh1 or lh5 stream, else empty.
std::string LhaMethodOf(uint8_t method) {
    return method == kMethodLZH ? "-lh1-" : method == kMethodLH5 ? "-lh5-" : "";
}

// Checks that lhasa decodes each lh1 and lh5 member of the archive to the file it came from.
void ExpectLhasaDecodes(const std::string& archive, const TFileList& list, const fs::path& source) {
    for (const TFileListEntry& entry : list) {
        std::string method = LhaMethodOf(entry.Info->Method);
        // Members stored plain or run-length coded are passed over, so for those two methods the
        // function checks nothing.
        if (method.empty()) continue;
        std::string name(entry.Name);
        // Stored names use backslashes, but the source file is looked up by a path with slashes.
        std::replace(name.begin(), name.end(), '\\', '/');
        std::string original = FileBytes(source / name);
        std::vector<uint8_t> expected(original.begin(), original.end());
        EXPECT_TRUE(DecodeWithLhasa(method, StoredData(archive, entry), expected) == expected)
            << name;
    }
}

class ArchiveRoundTrip : public testing::TestWithParam<uint8_t> {};

TEST_P(ArchiveRoundTrip, ListTestAndExtractGiveBackTheFiles) {
    TTempFolder folder;
    fs::path source = folder.Root() / "source";
    auto files = SourceFiles();
    for (const auto& [name, data] : files) WriteFileBytes(source / name, data);
    std::string archive = (folder.Root() / "out.lzh").string();
    TArchiveWriter writer(archive, GetParam());
    writer.AddPath(source.string());
    writer.Finish();

    TArchiveComponent component;
    TFileList list;
    component.ReadFileList(archive, list);
    // Empty files count too: the writer may leave none of them out.
    ASSERT_EQ(list.size(), files.size());
    int coded = 0;
    for (const TFileListEntry& entry : list) {
        const TCompressedFileInfo& info = *entry.Info;
        // What the method would only make larger is stored as it is.
        bool plain = info.Method == kMethodNON && info.StoredSize == info.ExpandedSize;
        EXPECT_TRUE(info.Method == GetParam() || plain) << entry.Name;
        coded += info.Method == GetParam();
    }
    // Plain members are accepted above for any method, so a writer that never compressed would
    // pass without this minimum.
    EXPECT_GE(coded, 5);
    ExpectLhasaDecodes(archive, list, source);

    TFileStream stream(archive, TFileStream::fmOpenRead);
    int tested = 0;
    component.OnMemberBegin = [&](int64_t, const TMemberHeader&, const std::string&) {
        ++tested;
        return true;
    };
    component.TestFilesStream(stream);
    EXPECT_EQ(tested, static_cast<int>(files.size()));
    // The handler counts into a local variable and its total has been checked, so the expansion
    // runs without it.
    component.OnMemberBegin = nullptr;

    component.SetTargetPath((folder.Root() / "target").string());
    component.MakeDirectories = true;
    component.ExceptionOnFileError = true;
    component.CheckSpaceBeforeExpand = true;
    component.ExpandFiles(archive, &list);
    // The list was already filled by ReadFileList; expanding with it must neither add entries nor
    // lose any.
    EXPECT_EQ(list.size(), files.size());
    // Looking the files up by their original UTF-8 names also checks that the Windows-1252 names
    // were converted back.
    for (const auto& [name, data] : files) {
        EXPECT_TRUE(FileBytes(folder.Root() / "target" / name) == data) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ArchiveRoundTrip,
                         testing::Values(kMethodNON, kMethodRLE, kMethodLZH, kMethodLH5),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                             // The method byte indexes the table of method strings. The result
                             // becomes part of the test's name, where googletest takes only
                             // letters, digits and underscores and wants no name twice.
                             return std::string(kMethodStrings[info.param]);
                         });

TEST(ArchiveRoundTrip, DamagedStoredDataIsCaughtByTheTest) {
    TMemoryStream out;
    TArchiveWriter writer(out, kMethodRLE);
    TMemoryStream data = MemoryStreamOf(TextData(20000, 9));
    writer.AddStream(data, "doc.txt", kJune2004Noon, kAttributeArchive);
    writer.Finish();
    std::string archive(out.Bytes().begin(), out.Bytes().end());
    // Headers and name take 21 + 25 + 7 = 53 bytes, so the middle of this archive lies in the
    // stored data. One flipped bit there must be enough to fail the checksum.
    archive[archive.size() / 2] ^= 0x01;
    TArchiveComponent component;
    TMemoryStream stream = MemoryStreamOf(archive);
    // Set as a member begins, so after the throw it still names the member that failed.
    std::string current;
    component.OnMemberBegin = [&](int64_t, const TMemberHeader&, const std::string& name) {
        current = name;
        return true;
    };
    EXPECT_THROW(component.TestFilesStream(stream), EBadChecksum);
    EXPECT_EQ(current, "doc.txt");
}

// The data of members added one after another, "" for an empty one.
struct TEmptyOrderCase {
    const char* title;
    std::vector<std::string> contents;
    bool expandable;  // false when every member is empty: a total size of 0 expands nothing
};

// Expansion stops once the total size has been given out. With "abc" followed by an empty member,
// the total of 3 is used up after the first, so the writer must place the empty one where it is
// still reached.
TEST(ArchiveWriter, EveryEmptyMemberIsWrittenWhereAnExpansionReachesIt) {
    const TEmptyOrderCase cases[] = {
        {"empty last", {"abc", ""}, true},
        {"empty first", {"", "abc"}, true},
        {"empties between and after", {"abc", "", "xyz", "", ""}, true},
        {"only empties", {"", ""}, false},
    };
    for (const TEmptyOrderCase& c : cases) {
        SCOPED_TRACE(c.title);
        TMemoryStream out;
        TArchiveWriter writer(out, kMethodLH5);
        std::vector<std::string> notices;
        writer.OnNotice = [&](TNoticeLevel, const std::string& text) { notices.push_back(text); };
        std::vector<std::string> names;
        for (const std::string& content : c.contents) {
            names.push_back("m" + std::to_string(names.size()));
            TMemoryStream data = MemoryStreamOf(content);
            writer.AddStream(data, names.back(), kJune2004Noon, kAttributeArchive);
        }
        writer.Finish();
        // The writer warns only where it cannot help: with nothing but empty members no order
        // makes them reachable.
        EXPECT_EQ(notices.size(), c.expandable ? 0u : 1u);

        TTempFolder folder;
        TArchiveComponent component;
        component.SetTargetPath(folder.Root().string());
        component.ExceptionOnFileError = true;
        TMemoryStream archive = MemoryStreamOf(std::string(out.Bytes().begin(), out.Bytes().end()));
        component.ExpandFilesStream(archive, nullptr);
        // Names run m0, m1 and so on in the order added, so they can be compared directly with the
        // sorted tree.
        EXPECT_EQ(TreeOf(folder.Root()), c.expandable ? names : std::vector<std::string>{});
        for (size_t i = 0; c.expandable && i < names.size(); ++i) {
            EXPECT_EQ(FileBytes(folder.Root() / names[i]), c.contents[i]);
        }
    }
}

TEST(ArchiveWriter, AnInputPassedOverIsAnErrorWhenNobodyListens) {
    TTempFolder folder;
    WriteFileBytes(folder.Root() / "src/a.txt", "a");
    fs::create_symlink("missing", folder.Root() / "src/dangling");
    TMemoryStream out;
    TArchiveWriter writer(out, kMethodLH5);
    // With no OnNotice handler set, the dangling link cannot be reported, so the writer must throw
    // instead of leaving it out silently.
    EXPECT_THROW(writer.AddPath((folder.Root() / "src").string()), EUnableToCompress);
}

}  // namespace
