// An expansion on several threads ends as a serial one does: the same files with the same bytes,
// dates and attributes, the same result for each member in archive order, the same paths
// written and the same error at the end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "archive/ArchiveComponent.h"
#include "archive/ExpansionThreads.h"
#include "archive/codec/CodecDriver.h"
#include "archive/codec/CodecMethods.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/Bytes.h"
#include "tests/support/TreeSnapshot.h"

namespace {

// Bytes from a fixed seed: random ones, or text-like ones that code well.
std::string DataOf(size_t size, uint32_t seed, bool text = false) {
    std::vector<uint8_t> bytes = RandomBytes(size, seed);
    if (text) {
        for (uint8_t& b : bytes) b = static_cast<uint8_t>("etaoin shrdlu\n"[b % 14]);
    }
    return std::string(bytes.begin(), bytes.end());
}

// An LH5 member holding data, large enough to be decoded on a worker when data is.
TRawMember Lh5Member(const std::string& name, const std::string& data) {
    TMemoryStream source = MemoryStreamOf(data);
    TMemoryStream coded;
    LH5Encode(source, coded);
    TRawMember member = PlainMember(name, data);
    member.Header.Method = kMethodLH5;
    member.Stored.assign(coded.Bytes().begin(), coded.Bytes().end());
    member.Header.StoredSize = static_cast<int32_t>(member.Stored.size());
    return member;
}

// The member with one stored byte in its middle changed.
TRawMember Damaged(TRawMember member) {
    member.Stored[member.Stored.size() / 2] ^= 0x5A;
    return member;
}

// The member marked locked.
TRawMember Locked(TRawMember member) {
    member.Header.LockState = 1;
    return member;
}

// The member marked read-only and dated differently from the others.
TRawMember ReadOnly(TRawMember member) {
    member.Header.Attributes |= kAttributeReadOnly;
    member.Header.FileDate = 0x3A215C00;  // 2009-01-01 11:32:00
    return member;
}

// The member with another method number.
TRawMember WithMethod(TRawMember member, uint8_t method) {
    member.Header.Method = method;
    member.Header.Checksum = 0;
    return member;
}

// What an expansion left and said.
struct TExpansionResult {
    std::map<std::string, std::string> tree;  // every entry with its kind, bits and bytes
    std::map<std::string, time_t> dates;      // of every file
    std::vector<std::string> ends;            // "index: error" for each member ended
    std::vector<std::string> written;         // the paths in the list afterwards
    std::string error;                        // what the expansion raised at the end
};

// Expands archive (written to a file beside the target folder) on threads threads; with a
// diskSize, onto a memory file system of that size, the space of every member checked first.
// Without memberEnds, OnMemberEnd is not set and the first failing member ends the expansion.
TExpansionResult ExpandOn(int threads, const std::string& archive, const std::string& diskSize = "",
                          bool memberEnds = true) {
    TTempFolder folder;
    WriteFileBytes(folder.Root() / "a.lzh", archive);
    fs::create_directories(folder.Root() / "out");
    std::optional<TSmallFileSystem> disk;
    if (!diskSize.empty()) disk.emplace(folder.Root() / "out", diskSize);
    TArchiveComponent component;
    component.SetTargetPath((folder.Root() / "out").string());
    component.MakeDirectories = true;
    component.ExceptionOnFileError = true;
    component.CheckSpaceBeforeExpand = disk.has_value();
    component.ExpandThreads = threads;
    TExpansionResult result;
    // The run's own folder is named alike in every run.
    auto shown = [&](std::string what) {
        size_t at = what.find(TargetOf(folder));
        if (at != std::string::npos) what.replace(at, TargetOf(folder).size(), "<folder>/");
        return what;
    };
    if (memberEnds)
        component.OnMemberEnd = [&](int64_t index, std::exception_ptr error) {
            std::string text = std::to_string(index) + ":";
            try {
                if (error) std::rethrow_exception(error);
            } catch (const std::exception& caught) {
                text += " " + shown(caught.what());
            }
            result.ends.push_back(text);
        };
    TFileList list;
    component.ReadFileList((folder.Root() / "a.lzh").string(), list);
    try {
        component.ExpandFiles((folder.Root() / "a.lzh").string(), &list);
    } catch (const std::exception& caught) {
        result.error = shown(caught.what());
    }
    const std::string prefix = TargetOf(folder) + "out/";
    for (const TFileListEntry& entry : list) {
        // An expansion that raised leaves the list as it was.
        bool path = entry.Name.starts_with(prefix);
        result.written.emplace_back(path ? entry.Name.substr(prefix.size()) : entry.Name);
    }
    result.tree = TreeSnapshot(folder.Root() / "out");
    for (const auto& [path, what] : result.tree) {
        struct stat info {};
        if (::stat((folder.Root() / "out" / path).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            result.dates[path] = info.st_mtime;
    }
    return result;
}

// Expands archive serially and on three threads and checks that both end alike; returns the
// serial result.
TExpansionResult ExpectSameOnThreads(const std::string& archive, const std::string& diskSize = "",
                                     bool memberEnds = true) {
    TExpansionResult serial = ExpandOn(1, archive, diskSize, memberEnds);
    TExpansionResult parallel = ExpandOn(3, archive, diskSize, memberEnds);
    EXPECT_EQ(parallel.tree, serial.tree);
    EXPECT_EQ(parallel.dates, serial.dates);
    EXPECT_EQ(parallel.ends, serial.ends);
    EXPECT_EQ(parallel.written, serial.written);
    EXPECT_EQ(parallel.error, serial.error);
    return serial;
}

TEST(ParallelExpansion, EndsAsTheSerialExpansionDoes) {
    const std::string big = DataOf(300000, 1, true);
    const std::string noise = DataOf(120000, 2);
    const TRawMember good = Lh5Member("big.txt", big);
    const struct {
        const char* title;
        std::vector<TRawMember> members;
        bool totalTooLarge;  // the header promises more than the members hold
        int failures;        // members whose end tells an error
    } cases[] = {
        {"good",
         {PlainMember("a.txt", "a"), good, ReadOnly(Lh5Member("sub\\noise.bin", noise)),
          PlainMember("sub\\deeper\\z.txt", "z"), Lh5Member("small.txt", "small text")},
         false,
         0},
        {"damaged member in the middle",
         {PlainMember("first.txt", "1"), Damaged(Lh5Member("bad.bin", noise)), good,
          Damaged(PlainMember("bad.txt", "abc")), PlainMember("last.txt", "3")},
         false,
         2},
        {"locked members",
         {good, Locked(Lh5Member("locked.bin", noise)), Locked(PlainMember("l.txt", "l")),
          PlainMember("after.txt", "after")},
         false,
         2},
        {"unsafe names and unknown methods",
         {PlainMember("..\\evil.txt", "e"), Lh5Member("c:evil.bin", noise),
          WithMethod(PlainMember("cus.bin", "c"), kMethodCUS),
          WithMethod(Lh5Member("nine.bin", noise), 9), good},
         false,
         0},
        {"one file twice, the first damaged",
         {Damaged(Lh5Member("twice.bin", noise)), PlainMember("twice.bin", "second")},
         false,
         1},
        {"one file twice, the second damaged",
         {Lh5Member("twice.bin", noise), Damaged(PlainMember("twice.bin", "second"))},
         false,
         1},
        {"a damaged file where a folder is wanted next",
         {Damaged(Lh5Member("a", noise)), PlainMember("a\\b.txt", "b")},
         false,
         1},
        {"a read-only file and then a member of its name",
         {ReadOnly(Lh5Member("ro.bin", noise)), PlainMember("ro.bin", "again")},
         false,
         1},
        {"a file where a folder is wanted next",
         {Lh5Member("a", noise), PlainMember("a\\b.txt", "b")},
         false,
         1},
        {"a damaged member before one in a new folder",
         {Damaged(Lh5Member("bad.bin", noise)), PlainMember("fresh\\x.txt", "x")},
         false,
         1},
        {"archive cut short", {good, Lh5Member("noise.bin", noise)}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        int32_t total = 0;
        for (const TRawMember& member : c.members) total += member.Header.ExpandedSize;
        TExpansionResult serial =
            ExpectSameOnThreads(RawArchive(c.members, "NON", total + (c.totalTooLarge ? 1 : 0)));
        EXPECT_EQ(serial.error.empty(), !c.totalTooLarge) << serial.error;
        long failures = std::count_if(
            serial.ends.begin(), serial.ends.end(),
            [](const std::string& end) { return end.find(' ') != std::string::npos; });
        EXPECT_EQ(failures, c.failures) << testing::PrintToString(serial.ends);
        EXPECT_FALSE(serial.written.empty());
        // Without OnMemberEnd, as the program expands: the first failure ends both alike.
        TExpansionResult stopped = ExpectSameOnThreads(
            RawArchive(c.members, "NON", total + (c.totalTooLarge ? 1 : 0)), "", false);
        EXPECT_EQ(stopped.error.empty(), c.failures == 0 && !c.totalTooLarge) << stopped.error;
    }
}

// Free space is asked for each folder while members before are still being written: the answer
// has to be the one a serial expansion hears once they are.
TEST(ParallelExpansion, RefusesForLackOfSpaceAsTheSerialExpansionDoes) {
    {
        TTempFolder probe;
        if (!TSmallFileSystem(probe.Root() / "disk", "64k").Mounted())
            GTEST_SKIP() << "mounting a small file system needs root";
    }
    const std::vector<TRawMember> before = {Lh5Member("a\\1.bin", DataOf(150000, 1)),
                                            Lh5Member("b\\2.bin", DataOf(150000, 2)),
                                            PlainMember("c\\3.txt", DataOf(150000, 3, true))};
    const struct {
        const char* title;
        int32_t lastSize;
        bool fits;
    } cases[] = {{"the last member fits", 60000, true}, {"the last does not", 150000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<TRawMember> members = before;
        members.push_back(PlainMember("d\\4.txt", DataOf(c.lastSize, 4, true)));
        // 512 KiB hold the first three (151,552 bytes each in pages) with 69,632 bytes to spare.
        TExpansionResult serial = ExpectSameOnThreads(RawArchive(members), "512k");
        EXPECT_EQ(serial.ends.back(),
                  c.fits ? "3:" : "3: Not enough disk space to expand <folder>/out/d/4.txt");
        EXPECT_EQ(serial.tree.size(), c.fits ? 8u : 6u);
    }
}

TEST(ParallelExpansion, ManySmallMembersAroundBigOnesEndInArchiveOrder) {
    std::vector<TRawMember> members;
    for (int i = 0; i < 600; ++i) {
        std::string name = "d" + std::to_string(i % 7) + "\\m" + std::to_string(i) + ".txt";
        members.push_back(i % 200 == 17 ? Lh5Member(name, DataOf(400000, i, true))
                                        : PlainMember(name, std::to_string(i)));
    }
    members[301] = Damaged(Lh5Member("d1\\damaged.bin", DataOf(100000, 5)));
    TExpansionResult parallel = ExpandOn(2, RawArchive(members));
    ASSERT_EQ(parallel.ends.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(parallel.ends[i].rfind(std::to_string(i) + ":", 0), 0u) << parallel.ends[i];
    }
    EXPECT_EQ(parallel.ends[301], "301: Bad checksum during expansion -- data may be invalid");
    EXPECT_EQ(parallel.written.size(), members.size() - 1);
}

TEST(ParallelExpansion, ACancelLeavesNoMemberHalfWritten) {
    // The last member is decoded on the caller's thread, where the cancel is answered: it
    // cancels the members still being decoded elsewhere.
    TTempFolder folder;
    std::vector<TRawMember> members;
    std::vector<std::string> data;
    for (int i = 0; i < 6; ++i) {
        data.push_back(DataOf(3'000'000, 10 + i, true));
        members.push_back(Lh5Member("m" + std::to_string(i) + ".txt", data.back()));
    }
    members.push_back(WithMethod(PlainMember("nine.bin", "9"), 9));
    WriteFileBytes(folder.Root() / "a.lzh", RawArchive(members));
    TArchiveComponent component;
    component.SetTargetPath((folder.Root() / "out").string());
    component.MakeDirectories = true;
    component.ExpandThreads = 2;
    std::vector<bool> failed;
    component.OnMemberEnd = [&](int64_t, std::exception_ptr error) { failed.push_back(!!error); };
    component.OnShowProgress = [](int32_t& percent) { percent = -1; };
    component.ExpandFiles((folder.Root() / "a.lzh").string(), nullptr);
    ASSERT_EQ(failed.size(), members.size());
    EXPECT_TRUE(failed.back());
    EXPECT_FALSE(fs::exists(folder.Root() / "out/nine.bin"));
    for (size_t i = 0; i < data.size(); ++i) {
        fs::path file = folder.Root() / "out" / ("m" + std::to_string(i) + ".txt");
        EXPECT_EQ(fs::exists(file), !failed[i]) << file;
        if (!failed[i]) {
            EXPECT_EQ(FileBytes(file), data[i]) << file;
        }
    }
}

}  // namespace

namespace {

// A list of count members of method LH5, each storing stored bytes.
void AddMembers(TFileList& list, int count, int32_t stored) {
    TCompressedFileInfo info;
    info.Method = kMethodLH5;
    info.StoredSize = stored;
    for (int i = 0; i < count; ++i) list.Add("m" + std::to_string(list.size()), &info);
}

}  // namespace

TEST(ExpansionThreads, ComeFromTheLargeMembersAndNeverOnlyHandSmallOnesOver) {
    const struct {
        const char* title;
        int small;
        int large;
        int32_t largeSize;
        int cores;
        int threads;
    } cases[] = {
        {"many small files", 3000, 0, 0, 15, 1},
        {"one large member", 10, 1, 6000000, 15, 1},
        {"eight large members", 0, 8, 6000000, 15, 8},
        {"more large members than cores", 0, 40, 6000000, 15, 15},
        {"large members on one core", 0, 8, 6000000, 1, 1},
        {"two barely large among many small", 3000, 2, 64 * 1024, 15, 1},
        {"two large among a few small", 100, 2, 6000000, 15, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TFileList list;
        AddMembers(list, c.small, 96);
        AddMembers(list, c.large, c.largeSize);
        EXPECT_EQ(ExpansionThreadsFor(list, c.cores), c.threads);
    }
}
