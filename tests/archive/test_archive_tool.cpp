// The archive tool as its users run it: each command's output, messages, files and exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "archive/ArchiveWriter.h"
#include "tests/archive/DamagedArchives.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"
#include "tests/support/TreeSnapshot.h"

namespace {

// Random bytes from a fixed seed, as a string.
std::string RandomBytesText(size_t size) {
    std::vector<uint8_t> bytes = RandomBytes(size, 7);
    return std::string(bytes.begin(), bytes.end());
}

struct TToolResult {
    // Stays -1 unless the command ended normally, so it can never equal an exit code a test
    // expects.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the tool with the arguments (each quoted for the shell) inside folder.
TToolResult RunTool(const TTempFolder& folder, const std::vector<std::string>& args) {
    // The tool's path is a string literal from the build, joined to its neighbours at compile
    // time. The single quotes keep spaces and backslashes as they are, so no argument or folder
    // name may itself contain a single quote.
    std::string command = "cd '" + folder.Root().string() + "' && '" GETSOURCE_ARCHIVE_TOOL "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    // The redirections come after the cd, so both files lie in the test folder while the tool
    // runs.
    command += " >tool.out 2>tool.err";
    int status = std::system(command.c_str());
    TToolResult result;
    // std::system returns a wait status, not an exit code, so it has to be unpacked first.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = FileBytes(folder.Root() / "tool.out");
    result.err = FileBytes(folder.Root() / "tool.err");
    // Removed at once, so that later looks at the folder find only what the tool itself wrote.
    fs::remove(folder.Root() / "tool.out");
    fs::remove(folder.Root() / "tool.err");
    return result;
}

// Whether text holds part.
bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The number of lines of text.
long LinesOf(const std::string& text) {
    // Counts line ends, so a last line without one is not counted. Tests that expect one line
    // thereby also check that the message ends properly.
    return std::count(text.begin(), text.end(), '\n');
}

// The names in folder that begin with prefix.
std::vector<std::string> NamesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    // Looks at this folder only, not below it, and throws when the folder is missing; FileGrows
    // checks for that first.
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

TEST(ArchiveTool, ListShowsAHeaderEachMemberAndTheTotals) {
    TTempFolder folder;
    // The name holds an escape byte and a byte with no Windows-1252 character. The listing must
    // print both as \x1B and \x81, so that a stored name cannot send control sequences to the
    // terminal.
    TRawMember odd = PlainMember("x\x1B[2J\x81.txt", "zz");
    // 0x21 is read-only (0x01) with archive (0x20), shown as R--A.
    odd.Header.Attributes = 0x21;
    odd.Header.LockState = 1;
    WriteFileBytes(folder.Root() / "ex.lzh", RawArchive({PlainMember("a.txt", "abc"), odd}));
    TToolResult result = RunTool(folder, {"list", "ex.lzh"});
    EXPECT_EQ(result.exitCode, 0);
    // The output is compared whole, so column widths count. The checksums are byte sums: 294 is
    // 126 in hexadecimal, and two letters z give 2 * 7A = F4.
    EXPECT_EQ(result.out,
              "      Size     Stored  Ratio Meth Checksum Attr Lock   Date                Name\n"
              "---------- ---------- ------ ---- -------- ---- ------ ------------------- ----\n"
              "         3          3 100.0% NON  00000126 ---A -      2004-06-15 12:00:00 a.txt\n"
              "         2          2 100.0% NON  000000f4 R--A locked 2004-06-15 12:00:00 "
              "x\\x1B[2J\\x81.txt\n"
              "---------- ---------- ------ ---- -------- ---- ------ ------------------- ----\n"
              "         5          5 100.0% 2 members\n");
}

// An archive given to test and extract, and what each must say, write and return.
struct TMemberCase {
    const char* title;
    std::string archive;
    std::string testOut;                  // test's standard output, exactly
    std::vector<std::string> messages;    // lines both commands give on standard error
    std::vector<std::string> written;     // files extract writes, relative to its folder
    std::vector<std::string> notWritten;  // files it must not write, relative to the test folder
    int exitCode;
};

// A method-0 member whose stored checksum does not fit its data.
TRawMember DamagedMember(const std::string& name) {
    TRawMember member = PlainMember(name, "abc");
    // The checksum of abc is 294, while abd adds up to 295. The length stays 3, so the sizes still
    // fit and only the checksum can fail.
    member.Stored = "abd";
    return member;
}

// A member of a method the tool has no decoder for, with the checksum of no data.
TRawMember UndecodableMember(const std::string& name, uint8_t method) {
    TRawMember member = PlainMember(name, "data");
    member.Header.Method = method;
    // A decoder that silently produced nothing would match this checksum, so only an explicit
    // refusal of the method makes the member fail.
    member.Header.Checksum = 0;
    return member;
}

// What an interrupted create used to leave: the header before its total was written and a
// member header before its sizes were.
std::string InterruptedCreateArchive() {
    TRawMember placeholder = PlainMember("big.bin", "");
    // The total of 0 means that no member is reached, and the 5000 bytes stand for data written
    // before the interruption.
    return RawArchive({placeholder}, "LH5", 0) + std::string(5000, '\x55');
}

std::vector<TMemberCase> MemberCases() {
    // In the trailing empty file's case the total is 3 and a.txt uses it up, so z_empty.txt is
    // reported with this text.
    const std::string notReached = "not reached: the archive's total size ends before this member";
    const std::string unsafe = "passed over: an unsafe name (it would leave the target folder)";
    // The rows share one shape: testOut is matched exactly, while each message must appear as the
    // end of a line in both commands' errors. The name that begins like the tool's own
    // temporaries, in other letter case, is refused just like one that climbs out of the folder.
    return {
        {"good",
         RawArchive({PlainMember("a.txt", "abc"), PlainMember("sub\\b.txt", "bb")}),
         "2 members OK\n",
         {},
         {"a.txt", "sub/b.txt"},
         {},
         0},
        {"damaged member in the middle",
         RawArchive(
             {PlainMember("first.txt", "1"), DamagedMember("r.txt"), PlainMember("last.txt", "3")}),
         "2 members OK, 1 failed\n",
         {"r.txt: Bad checksum during expansion -- data may be invalid"},
         {"first.txt", "last.txt"},
         {},
         1},
        {"undecodable methods",
         RawArchive({UndecodableMember("cus.bin", 3), UndecodableMember("new.bin", 9),
                     PlainMember("ok.txt", "ok")}),
         "1 member OK, 2 failed\n",
         {"cus.bin: skipped: method 3 cannot be decoded by this tool",
          "new.bin: skipped: method 9 cannot be decoded by this tool"},
         {"ok.txt"},
         {"out/cus.bin", "out/new.bin"},
         1},
        {"unsafe names",
         RawArchive({PlainMember("..\\evil.txt", "e"), PlainMember("c:evil2.txt", "e"),
                     PlainMember("folder\\", "f"), PlainMember("sub\\.GetSource-New-1-2", "t"),
                     PlainMember("fine.txt", "f")}),
         "1 member OK, 4 failed\n",
         {"..\\evil.txt: " + unsafe, "c:evil2.txt: " + unsafe,
          "folder\\: passed over: its name names no file", "sub\\.GetSource-New-1-2: " + unsafe},
         {"fine.txt"},
         {"evil.txt", "out/evil2.txt", "out/c:evil2.txt"},
         1},
        {"trailing empty file",
         RawArchive({PlainMember("a.txt", "abc"), PlainMember("z_empty.txt", "")}),
         "1 member OK, 1 failed\n",
         {"z_empty.txt: " + notReached},
         {"a.txt"},
         {"out/z_empty.txt"},
         1},
        {"left by an interrupted create",
         InterruptedCreateArchive(),
         "0 members OK, 1 failed\n",
         {"big.bin: " + notReached},
         {},
         {"out/big.bin"},
         1},
    };
}

// What folder holds (see TreeSnapshot), or nothing when it is missing.
std::map<std::string, std::string> SnapshotOf(const fs::path& folder) {
    // A case that writes nothing may never create its folder; an empty map lets two such runs
    // compare as equal.
    return fs::exists(folder) ? TreeSnapshot(folder) : std::map<std::string, std::string>{};
}

// Runs each archive through test and extract and expects both to name the same failures. A failing
// member must not keep the ones after it from being written.
TEST(ArchiveTool, TestAndExtractReportEveryMemberAndGoOnAfterAFailure) {
    for (const TMemberCase& c : MemberCases()) {
        SCOPED_TRACE(c.title);
        TTempFolder folder;
        WriteFileBytes(folder.Root() / "a.lzh", c.archive);
        TToolResult test = RunTool(folder, {"test", "a.lzh"});
        TToolResult extract = RunTool(folder, {"extract", "-C", "out", "a.lzh"});
        EXPECT_EQ(test.out, c.testOut);
        EXPECT_EQ(test.exitCode, c.exitCode);
        EXPECT_EQ(extract.exitCode, c.exitCode);
        EXPECT_EQ(extract.out, "");
        for (const std::string& message : c.messages) {
            EXPECT_TRUE(Holds(test.err, message + "\n")) << test.err;
            EXPECT_TRUE(Holds(extract.err, message + "\n")) << extract.err;
        }
        // Together with the searches above, this equal count rules out any further message.
        EXPECT_EQ(LinesOf(test.err), static_cast<long>(c.messages.size())) << test.err;
        // One line per member, and a last one counting the failures.
        EXPECT_EQ(LinesOf(extract.err), static_cast<long>(c.messages.size() + (c.exitCode != 0)))
            << extract.err;
        for (const std::string& file : c.written) {
            EXPECT_TRUE(fs::is_regular_file(folder.Root() / "out" / file)) << file;
        }
        for (const std::string& file : c.notWritten) {
            EXPECT_FALSE(fs::exists(folder.Root() / file)) << file;
        }
        // On one thread or several, extract says and writes the same.
        for (const char* jobs : {"-j1", "-j3"}) {
            // The value of jobs doubles as the target folder's name. This works because -C takes
            // the next argument as it stands, even one that begins with a dash.
            TToolResult again = RunTool(folder, {"extract", jobs, "-C", jobs, "a.lzh"});
            EXPECT_EQ(again.exitCode, extract.exitCode) << jobs;
            EXPECT_EQ(again.err, extract.err) << jobs;
            EXPECT_EQ(SnapshotOf(folder.Root() / jobs), SnapshotOf(folder.Root() / "out")) << jobs;
        }
    }
}

// The temporaries that expansions left below folder.
std::vector<std::string> TemporariesBelow(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code missing;
    // With an error code given, a missing folder yields an empty iteration instead of an
    // exception.
    for (const auto& entry : fs::recursive_directory_iterator(folder, missing)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".getsource-new-")) found.push_back(entry.path().string());
    }
    return found;
}

// Runs test and extract (on one thread and on three) on the damaged archives whose rows need
// the strict decoders or not, as asked.
void ExpectEveryDamagedMemberFails(bool needingStrictDecoders) {
    for (const TDamagedArchive& c : DamagedArchives("help.txt")) {
        // The rows are split between two tests by this flag, so together the two calls cover the
        // whole table.
        if (c.NeedsStrictDecoder != needingStrictDecoders) continue;
        SCOPED_TRACE(c.Title);
        TTempFolder folder;
        WriteFileBytes(folder.Root() / "a.lzh", c.Bytes);
        TToolResult test = RunTool(folder, {"test", "a.lzh"});
        EXPECT_EQ(test.exitCode, 1);
        EXPECT_EQ(test.out, "0 members OK, 1 failed\n");
        // An exact match: one line for the member and nothing else.
        EXPECT_EQ(test.err, "help.txt: " + kDamagedMemberMessage + "\n");
        for (const char* jobs : {"-j1", "-j3"}) {
            // Both runs use the same target folder. The checks below run after each one, so the
            // second starts without anything left by the first.
            TToolResult extract = RunTool(folder, {"extract", jobs, "-C", "out", "a.lzh"});
            EXPECT_EQ(extract.exitCode, 1) << jobs;
            EXPECT_EQ(extract.err, "help.txt: " + kDamagedMemberMessage +
                                       "\ngetsource-archive: 1 member failed\n")
                << jobs;
            EXPECT_FALSE(fs::exists(folder.Root() / "out/help.txt")) << jobs;
            // A failed member must also take its temporary away, not just stay absent under its
            // final name.
            EXPECT_EQ(TemporariesBelow(folder.Root()), std::vector<std::string>{}) << jobs;
        }
    }
}

TEST(ArchiveTool, AMemberCutShortOrWithWrongSizesFailsAndLeavesNoFile) {
    ExpectEveryDamagedMemberFails(false);
}

// An LZ member whose expanded size was raised makes its decoder read past the stored data; it
// fails once the decoders refuse the symbols they read there (until then the LH5 row passes
// as a sound member: zero bits decode as zero bytes, which the byte sum does not see).
TEST(ArchiveTool, AnLzMemberWithItsExpandedSizeRaisedFails) {
    ExpectEveryDamagedMemberFails(true);
}

TEST(ArchiveTool, ADamagedMemberExtractedOverAGoodFileLeavesItAsItWas) {
    TTempFolder folder;
    const std::string content = DamageTestContent();
    WriteFileBytes(folder.Root() / "good.lzh", OneMemberArchive(kMethodLH5, "help.txt", content));
    // The good archive goes first, so that there is a whole file for the damaged ones to threaten.
    ASSERT_EQ(RunTool(folder, {"extract", "-C", "out", "good.lzh"}).exitCode, 0);
    const fs::path file = folder.Root() / "out/help.txt";
    // The time shows what the content cannot: a file replaced by an identical copy would still
    // have the same bytes.
    const auto written = fs::last_write_time(file);
    TRawMember badChecksum = DamagedMember("help.txt");
    // Two ways to fail: the first member is complete but adds up wrongly, the second ends too
    // early.
    const std::pair<const char*, std::string> damaged[] = {
        {"bad checksum", RawArchive({badChecksum})},
        {"cut", DamagedArchives("help.txt").front().Bytes},
    };
    for (const auto& [title, archive] : damaged) {
        SCOPED_TRACE(title);
        WriteFileBytes(folder.Root() / "bad.lzh", archive);
        for (const char* jobs : {"-j1", "-j3"}) {
            EXPECT_EQ(RunTool(folder, {"extract", jobs, "-C", "out", "bad.lzh"}).exitCode, 1);
            EXPECT_TRUE(FileBytes(file) == content) << jobs;
            EXPECT_EQ(fs::last_write_time(file), written) << jobs;
        }
    }
    EXPECT_EQ(TemporariesBelow(folder.Root()), std::vector<std::string>{});
}

// An LH5 archive of files made in folder/src: many small ones with a few big ones among them,
// one of the big ones damaged.
void WriteMixedArchive(const TTempFolder& folder) {
    for (int i = 0; i < 300; ++i) {
        // Names run from f1000 to f1299 over the folders d0 to d4. The big files are numbers 7,
        // 107 and 207, all of them in d2 because each leaves 2 when divided by 5.
        std::string name = "src/d" + std::to_string(i % 5) + "/f" + std::to_string(1000 + i);
        WriteFileBytes(folder.Root() / name,
                       i % 100 == 7 ? RandomBytesText(300000) : std::to_string(i));
    }
    ASSERT_EQ(RunTool(folder, {"create", "a.lzh", "src"}).exitCode, 0);
    std::string archive = FileBytes(folder.Root() / "a.lzh");
    // Adding 5 steps over the name to the first data byte, and 150000 is half of the member's
    // 300000 bytes. Random data does not shrink and is stored plain, so the offset counts file
    // bytes directly.
    size_t damage = archive.find("f1107") + 5 + 150000;  // inside that member's stored data
    // XOR with a nonzero value is certain to change the byte, and one changed byte is certain to
    // change the byte sum.
    archive[damage] = static_cast<char>(archive[damage] ^ 0x5A);
    WriteFileBytes(folder.Root() / "a.lzh", archive);
}

TEST(ArchiveTool, ExtractOnSeveralThreadsTellsEveryMemberInArchiveOrder) {
    TTempFolder folder;
    WriteMixedArchive(folder);
    // The two runs also spell the option differently: -j with a separate value here, --jobs= with
    // an attached one below.
    TToolResult serial = RunTool(folder, {"extract", "-v", "-j", "1", "-C", "one", "a.lzh"});
    TToolResult parallel = RunTool(folder, {"extract", "--jobs=2", "-v", "-C", "two", "a.lzh"});
    EXPECT_EQ(serial.exitCode, 1);
    // 300 members less the damaged one; a failed member gets no line on standard output.
    EXPECT_EQ(LinesOf(serial.out), 299);
    EXPECT_EQ(serial.err,
              "d2\\f1107: Bad checksum during expansion -- data may be invalid\n"
              "getsource-archive: 1 member failed\n");
    EXPECT_EQ(parallel.exitCode, serial.exitCode);
    // The threads may finish small members before a big one ahead of them, but what is told must
    // still follow the archive's order.
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(parallel.err, serial.err);
    // The damaged member has to be missing from both trees, and the other files have to agree.
    EXPECT_EQ(TreeSnapshot(folder.Root() / "two"), TreeSnapshot(folder.Root() / "one"));
}

TEST(ArchiveTool, ExtractOptionsStandAnywhereAndNamesAreChecked) {
    TTempFolder folder;
    WriteFileBytes(folder.Root() / "a.lzh",
                   RawArchive({PlainMember("one.txt", "1"), PlainMember("dir\\two.txt", "22"),
                               PlainMember("-k", "dash")}));
    // Already there before the extraction, so -k has something to keep.
    WriteFileBytes(folder.Root() / "out/one.txt", "mine");

    // ONE.TXT finds one.txt in spite of its case, and dir/two.txt finds the name stored with a
    // backslash. The first -k is the option; the one after -- is the member of that name.
    TToolResult keep = RunTool(folder, {"extract", "a.lzh", "-v", "ONE.TXT", "-C", "out", "-k",
                                        "dir/two.txt", "nothing.txt", "--", "-k"});
    // The failure comes from nothing.txt, which is in no archive. Keeping an existing file is not
    // a failure: the kill test further down expects 0 from a run with -k.
    EXPECT_EQ(keep.exitCode, 1);
    EXPECT_EQ(FileBytes(folder.Root() / "out/one.txt"), "mine");
    EXPECT_EQ(FileBytes(folder.Root() / "out/dir/two.txt"), "22");
    EXPECT_EQ(FileBytes(folder.Root() / "out/-k"), "dash");
    // The kept file is missing here, as only what was really written is reported as extracted.
    EXPECT_EQ(keep.out, "dir\\two.txt: extracted\n-k: extracted\n");
    EXPECT_EQ(keep.err,
              "one.txt: kept the existing file out/one.txt\n"
              "nothing.txt: no such member in the archive\n");

    TToolResult print =
        RunTool(folder, {"extract", "--stdout", "a.lzh", "dir\\two.txt", "one.txt"});
    EXPECT_EQ(print.exitCode, 0);
    // The names were given the other way round: following the arguments would have printed 221.
    EXPECT_EQ(print.out, "122");  // in archive order
    EXPECT_EQ(print.err, "");

    TToolResult verbose = RunTool(folder, {"test", "a.lzh", "-v"});
    EXPECT_EQ(verbose.out, "one.txt: OK\ndir\\two.txt: OK\n-k: OK\n3 members OK\n");
    // Naming a member limits the test to it, and the count follows.
    EXPECT_EQ(RunTool(folder, {"test", "a.lzh", "one.txt"}).out, "1 member OK\n");
}

TEST(ArchiveTool, CreateWritesEveryMemberReachableAndStoresIncompressibleDataPlain) {
    TTempFolder folder;
    // One repeated byte compresses well, so this is the member that must appear as LZH, while the
    // random one must fall back to NON.
    WriteFileBytes(folder.Root() / "src/a.txt", std::string(20000, 'a'));
    WriteFileBytes(folder.Root() / "src/m/random.bin", RandomBytesText(30000));
    // The two empty files come last by name, where the total size would be used up before them.
    // Four members OK below shows that the writer placed them within reach.
    WriteFileBytes(folder.Root() / "src/z/empty1", "");
    WriteFileBytes(folder.Root() / "src/z/empty2", "");
    ASSERT_EQ(RunTool(folder, {"create", "-m", "lzh", "a.lzh", "src"}).exitCode, 0);
    TToolResult list = RunTool(folder, {"list", "a.lzh"});
    EXPECT_TRUE(Holds(list.out, " LZH  ")) << list.out;
    EXPECT_TRUE(Holds(list.out, "     30000      30000 100.0% NON ")) << list.out;
    EXPECT_EQ(RunTool(folder, {"test", "a.lzh"}).out, "4 members OK\n");
    EXPECT_EQ(RunTool(folder, {"extract", "-C", "out", "a.lzh"}).exitCode, 0);
    // TreeOf names folders as well, so four files in two subfolders give six entries.
    EXPECT_EQ(
        TreeOf(folder.Root() / "out"),
        (std::vector<std::string>{"a.txt", "m", "m/random.bin", "z", "z/empty1", "z/empty2"}));
}

// For both LH5 and LZH members.
TEST(ArchiveTool, CreateBestWritesASmallerArchiveThatExpandsToTheSameFiles) {
    TTempFolder folder;
    std::string text;
    // The numbers go 0, 919, 838 and so on. As 7919 and 1000 share no factor, a thousand lines
    // pass before one repeats, which leaves a more thorough search something to gain over a quick
    // one.
    for (int i = 0; text.size() < 200000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the help text, part " +
                std::to_string(i % 13) + "\r\n";
    WriteFileBytes(folder.Root() / "src/help.txt", text);
    WriteFileBytes(folder.Root() / "src/random.bin", RandomBytesText(3000));
    for (const char* method : {"LH5", "LZH"}) {
        SCOPED_TRACE(method);
        // Without this, the second method could pass on the files the first one left.
        fs::remove_all(folder.Root() / "out");
        ASSERT_EQ(RunTool(folder, {"create", "-m", method, "plain.lzh", "src"}).exitCode, 0);
        ASSERT_EQ(RunTool(folder, {"create", "--best", "-m", method, "best.lzh", "src"}).exitCode,
                  0);
        // Strictly smaller: an option that changed nothing would fail here.
        EXPECT_LT(fs::file_size(folder.Root() / "best.lzh"),
                  fs::file_size(folder.Root() / "plain.lzh"));
        EXPECT_EQ(RunTool(folder, {"test", "best.lzh"}).out, "2 members OK\n");
        ASSERT_EQ(RunTool(folder, {"extract", "-C", "out", "best.lzh"}).exitCode, 0);
        EXPECT_EQ(FileBytes(folder.Root() / "out/help.txt"), text);
    }
}

// A create whose inputs are passed over or warned about: what it says and whether it fails.
struct TCreateCase {
    const char* title;
    std::function<void(const fs::path& src)> prepare;
    std::vector<std::string> args;  // after "create a.lzh"
    // What must follow the tool's own name on standard error. Some rows give only the beginning of
    // the line.
    std::string message;
    int exitCode;
    // Separate from the exit code because the dangling link gives both: an archive without that
    // input and exit code 1.
    bool archiveWritten;
};

// Checks which inputs only cause a warning, which make the run fail although the archive is
// written, and which stop it without any archive.
TEST(ArchiveTool, CreateNamesWhatItPassesOverAndWarnsAboutClashingNames) {
    const TCreateCase cases[] = {
        {"FIFO",
         [](const fs::path& src) { mkfifo((src / "pipe").c_str(), 0600); },
         {"src"},
         "warning: src/pipe: passed over: a FIFO\n",
         0,
         true},
        {"dangling link",
         [](const fs::path& src) { fs::create_symlink("missing", src / "dangling"); },
         {"src"},
         "src/dangling: passed over: a link that leads nowhere\n",
         1,
         true},
        {"names differing in case",
         [](const fs::path& src) { WriteFileBytes(src / "sub/FILE.TXT", "F"); },
         {"src", "src/sub"},
         "warning: \"file.txt\" and \"FILE.TXT\" differ only in letter case",
         0,
         true},
        {"duplicate name",
         [](const fs::path& src) { WriteFileBytes(src / "sub/file.txt", "f"); },
         {"src", "src/sub"},
         "warning: \"file.txt\" is stored twice",
         0,
         true},
        {"file of 2 GiB",
         [](const fs::path& src) {
             // The stream only creates the file; resize_file then sets its length to 2147483648,
             // one more than a signed 32-bit size can hold, without writing any data.
             std::ofstream(src / "huge.bin");
             fs::resize_file(src / "huge.bin", 2147483648u);
         },
         {"src"},
         "Cannot store \"huge.bin\": file too large (2 GiB or more)\n",
         1,
         false},
        {"growing input",
         [](const fs::path&) {},
         {"src", "/proc/self/status"},
         "Cannot store \"status\": it grew while it was read\n",
         1,
         false},
    };
    for (const TCreateCase& c : cases) {
        SCOPED_TRACE(c.title);
        TTempFolder folder;
        // In the two clash cases src and src/sub are both given. Names are taken relative to each,
        // so src/sub/file.txt is stored once below sub and once as plain file.txt, where it meets
        // this file.
        WriteFileBytes(folder.Root() / "src/file.txt", "plain");
        c.prepare(folder.Root() / "src");
        std::vector<std::string> args = {"create", "a.lzh"};
        // The growing input is a file under /proc: it reports a size of 0 but gives bytes when
        // read, so it seems to grow every time.
        args.insert(args.end(), c.args.begin(), c.args.end());
        TToolResult result = RunTool(folder, args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(Holds(result.err, "getsource-archive: " + c.message)) << result.err;
        // One line even where several inputs were packed: the rest must raise no notice.
        EXPECT_EQ(LinesOf(result.err), 1) << result.err;
        EXPECT_EQ(fs::exists(folder.Root() / "a.lzh"), c.archiveWritten);
        // The archive is built under a name that begins with .a.lzh, and whether the run succeeds
        // or fails nothing of that name may stay behind.
        EXPECT_EQ(NamesStartingWith(folder.Root(), ".a.lzh"), std::vector<std::string>{});
    }
}

TEST(ArchiveTool, CreateNeverPacksItsOwnOutput) {
    TTempFolder folder;
    WriteFileBytes(folder.Root() / "d/data.txt", "data");
    ASSERT_EQ(RunTool(folder, {"create", "d/out.lzh", "d"}).exitCode, 0);
    // A second run replaces the first archive, which lies in the folder it packs.
    TToolResult again = RunTool(folder, {"create", "d/out.lzh", "d", "d/out.lzh"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    TToolResult list = RunTool(folder, {"list", "d/out.lzh"});
    EXPECT_TRUE(Holds(list.out, " data.txt\n")) << list.out;
    EXPECT_TRUE(Holds(list.out, " 1 member\n")) << list.out;
    // Nothing but the data and the archive: the partial file lay in this same folder and must be
    // gone too.
    EXPECT_EQ(TreeOf(folder.Root() / "d"), (std::vector<std::string>{"data.txt", "out.lzh"}));
}

// Starts the tool in folder with args, its output thrown away; returns its process id.
pid_t StartTool(const TTempFolder& folder, const std::vector<std::string>& args) {
    // Unlike RunTool this does not wait, so the tests can send the process signals while it works.
    // The caller has to collect it with waitpid.
    pid_t pid = fork();
    if (pid == 0) {
        // _exit ends the child without running the test program's exit handlers or flushing its
        // copied buffers a second time.
        if (chdir(folder.Root().c_str()) != 0) _exit(127);
        // execv asks for pointers to non-const characters but does not change them. They point
        // into args, which outlives the call.
        std::vector<char*> argv = {const_cast<char*>(GETSOURCE_ARCHIVE_TOOL)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(GETSOURCE_ARCHIVE_TOOL, argv.data());
        // Reached only when execv failed, as on success it does not return. 127 is the shell's
        // code for a command not found.
        _exit(127);
    }
    return pid;
}

// Waits until a file in folder whose name begins with prefix holds more than minimum bytes.
bool FileGrows(const fs::path& folder, const std::string& prefix, uintmax_t minimum) {
    const auto grown = [&] {
        std::error_code missing;
        // The tool may not have made the folder yet. That means keep waiting, whereas listing a
        // missing folder would throw.
        if (!fs::is_directory(folder, missing)) return false;
        for (const std::string& partial : NamesStartingWith(folder, prefix)) {
            std::error_code ignored;
            if (fs::file_size(folder / partial, ignored) > minimum) return true;
        }
        return false;
    };
    // The limit keeps a tool that never starts writing from hanging the test; the callers assert
    // the result.
    return WaitUntil(grown, std::chrono::seconds(20));
}

TEST(ArchiveTool, AnInterruptedCreateLeavesNoArchive) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TTempFolder folder;
        // 32 MiB of random bytes keep the tool busy long enough to be caught while it writes.
        WriteFileBytes(folder.Root() / "src/random.bin", RandomBytesText(32 << 20));
        // Stands at the output path beforehand, to show that an interrupted run does not touch it.
        WriteFileBytes(folder.Root() / "a.lzh", "earlier file");
        pid_t tool = StartTool(folder, {"create", "a.lzh", "src"});
        // Waits until the partial file holds more than 1 MiB, so the signal falls in the middle of
        // the writing and not before it.
        ASSERT_TRUE(FileGrows(folder.Root(), ".a.lzh", 1 << 20));
        kill(tool, signal);
        int status = 0;
        waitpid(tool, &status, 0);
        // The tool has to clean up and still die by the signal itself, so that whoever started it
        // can tell an interruption from an ordinary failure.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(FileBytes(folder.Root() / "a.lzh"), "earlier file");
        EXPECT_EQ(NamesStartingWith(folder.Root(), ".a.lzh"), std::vector<std::string>{});
    }
}

// size bytes of a pattern that differs with seed, made quickly.
std::string PatternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // Unsigned arithmetic wraps, so large indexes are fine. With seed 0 the first byte is 0 and
    // the second is BB, the low byte of 2654435761 >> 13 (4F1BB).
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return bytes;
}

TEST(ArchiveTool, AnInterruptedExtractLeavesNoMemberHalfWritten) {
    TTempFolder folder;
    std::vector<std::string> data;
    // Eight files of 12 MiB, 96 MiB in all, so that work is left when the signal comes.
    for (int i = 0; i < 8; ++i) {
        data.push_back(PatternBytes(12 << 20, static_cast<uint32_t>(i)));
        WriteFileBytes(folder.Root() / "src" / ("m" + std::to_string(i)), data.back());
    }
    // NON stores the data as it is, which makes the extraction a matter of writing files and not
    // of decoding.
    ASSERT_EQ(RunTool(folder, {"create", "-m", "NON", "a.lzh", "src"}).exitCode, 0);
    for (const char* jobs : {"-j1", "-j2"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(folder.Root() / "out");
        pid_t tool = StartTool(folder, {"extract", jobs, "-C", "out", "a.lzh"});
        // Final names begin with m and temporaries with a dot, so this waits for a member that
        // already stands under its own name.
        ASSERT_TRUE(FileGrows(folder.Root() / "out", "m", 64 << 10));
        kill(tool, SIGINT);
        int status = 0;
        waitpid(tool, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        for (int i = 0; i < 8; ++i) {
            fs::path file = folder.Root() / "out" / ("m" + std::to_string(i));
            // A member may be missing after the interruption, but one that is there must be
            // complete.
            if (fs::exists(file)) {
                EXPECT_TRUE(FileBytes(file) == data[static_cast<size_t>(i)]) << file;
            }
        }
    }
}

// The members of an archive for killing extractions: many small files in a few folders and a
// few large ones among them, by name below the target folder.
std::map<std::string, std::string> KillTestMembers() {
    std::map<std::string, std::string> members;
    for (int i = 0; i < 400; ++i) {
        // Names run from d0/f1000.txt to d3/f1399.txt. The large members are numbers 40, 120, 200,
        // 280 and 360, five of 6 MiB each, and all fall in d0 since they divide by 4.
        std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(1000 + i) + ".txt";
        members[name] = i % 80 == 40 ? PatternBytes(6 << 20, static_cast<uint32_t>(i))
                                     : "small file " + std::to_string(i) + "\n";
    }
    // A map keeps its names sorted, so the archive holds the members folder by folder.
    return members;
}

// Writes the members as an LH5 archive at path.
void WriteKillTestArchive(const fs::path& path, const std::map<std::string, std::string>& members) {
    TArchiveWriter writer(path.string(), kMethodLH5);
    for (const auto& [name, content] : members) {
        TMemoryStream source = MemoryStreamOf(content);
        writer.AddStream(source, name, kJune2004Noon, kAttributeArchive);
    }
    // Without Finish the archive would look like one left by an interrupted create.
    writer.Finish();
}

// Whether a file of any name is below folder.
bool HoldsAFile(const fs::path& folder) {
    std::error_code missing;
    for (const auto& entry : fs::recursive_directory_iterator(folder, missing))
        if (entry.is_regular_file()) return true;
    return false;
}

// Waits until an extraction has begun writing a member below folder.
bool ExtractionBegun(const fs::path& folder) {
    // The steady clock does not jump when the system time is set, so the limit stays at 20
    // seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (HoldsAFile(folder)) return true;
        // Looks again after 200 microseconds, so that the delays counted from here begin close to
        // the first file's appearance.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Expects every file below folder under a final name to hold its member's bytes.
void ExpectNoFileDiffers(const fs::path& folder,
                         const std::map<std::string, std::string>& members) {
    std::error_code missing;
    for (const auto& entry : fs::recursive_directory_iterator(folder, missing)) {
        // Gives the path below folder with slashes, such as d0/f1000.txt, which is the form of the
        // map's keys.
        std::string name = entry.path().lexically_relative(folder).generic_string();
        // A killed run cannot clear up its temporaries, so they may hold anything and are passed
        // over here. Once the next run is done, the test checks that they are gone.
        if (!entry.is_regular_file() ||
            entry.path().filename().string().starts_with(".getsource-new-"))
            continue;
        auto member = members.find(name);
        // A file that is no member at all is a failure too, not something to pass over.
        ASSERT_NE(member, members.end()) << name;
        EXPECT_TRUE(FileBytes(entry.path()) == member->second) << name;
    }
}

TEST(ArchiveTool, AnExtractionKilledAtAnyMomentLeavesNoTornFileAndTheNextRunCompletesIt) {
    TTempFolder folder;
    const std::map<std::string, std::string> members = KillTestMembers();
    WriteKillTestArchive(folder.Root() / "a.lzh", members);
    const fs::path out = folder.Root() / "out";
    for (const char* jobs : {"-j1", "-j4"}) {
        // Four delays for each of the two thread counts, from the first file's appearance to well
        // into the work, to hit different stages.
        for (int afterMs : {0, 15, 60, 200}) {
            SCOPED_TRACE(std::string(jobs) + " killed " + std::to_string(afterMs) + " ms in");
            fs::remove_all(out);
            pid_t tool = StartTool(folder, {"extract", jobs, "-C", "out", "a.lzh"});
            ASSERT_TRUE(ExtractionBegun(out));
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            // SIGKILL cannot be caught, so no clean-up code runs. Only writing under a temporary
            // name and renaming at the end can keep the final names whole.
            kill(tool, SIGKILL);
            int status = 0;
            // The status is not checked: after the longer delays the tool may have finished before
            // the signal came.
            waitpid(tool, &status, 0);
            ExpectNoFileDiffers(out, members);
            // Files kept with -k are whole: the second run completes the extraction.
            TToolResult again = RunTool(folder, {"extract", "-k", jobs, "-C", "out", "a.lzh"});
            // Finding files from the killed run and keeping them must count as success.
            EXPECT_EQ(again.exitCode, 0) << again.err;
            ExpectNoFileDiffers(out, members);
            // 400 files and the folders d0 to d3 make 404 entries.
            EXPECT_EQ(TreeOf(out).size(), members.size() + 4);  // and the four folders
            // The second run must also remove the temporaries of the killed one, which no other
            // process will do.
            EXPECT_EQ(TemporariesBelow(out), std::vector<std::string>{});
        }
    }
}

TEST(ArchiveTool, UsageErrorsAndFailuresGiveOneLine) {
    TTempFolder folder;
    // A name of one Chinese character, valid as UTF-8 but with no place in Windows-1252.
    WriteFileBytes(folder.Root() / "src/\xE4\xB8\xAD.txt", "x");
    // The signature, the method and 38 zero bytes make 46, the smallest size at which a file's
    // header is checked by every command. The type byte at offset 12 is one of the zeros, which
    // gives the error expected below.
    WriteFileBytes(folder.Root() / "bad.lzh",
                   "KVRN\x1A"
                   "NON" +
                       std::string(38, '\0'));
    // Exit code 2 marks a command line that cannot be used, and 1 a sound command that failed at
    // its work.
    const std::tuple<std::vector<std::string>, std::string, int> cases[] = {
        {{"create", "new.lzh", "src"}, "not representable in Windows-1252", 1},
        {{"create", "-m", "CUS", "new.lzh", "src"}, "unknown method CUS", 2},
        {{"list", "missing.lzh"}, "missing.lzh", 1},
        {{"test", "bad.lzh"}, "Archive type must be caMulti", 1},
        {{"extract"}, "no archive given", 2},
        {{"extract", "-x", "a.lzh"}, "unknown option -x", 2},
        {{"extract", "a.lzh", "-C"}, "-C needs a value", 2},
        {{"extract", "-j", "0", "a.lzh"}, "-j takes a number of threads from 1 to 64", 2},
        {{"extract", "--jobs=2x", "a.lzh"}, "-j takes a number of threads from 1 to 64", 2},
        {{"frobnicate"}, "unknown command frobnicate", 2},
    };
    for (const auto& [args, text, exitCode] : cases) {
        SCOPED_TRACE(args[0]);
        TToolResult result = RunTool(folder, args);
        EXPECT_EQ(result.exitCode, exitCode);
        // Only a part of the message is looked for, but the next check holds it to a single line,
        // so no usage text may follow it.
        EXPECT_TRUE(Holds(result.err, text)) << result.err;
        EXPECT_EQ(LinesOf(result.err), 1) << result.err;
    }
    // The refused name came up during a create, so both the partial file and the final one have to
    // be absent.
    EXPECT_EQ(NamesStartingWith(folder.Root(), ".new.lzh"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(folder.Root() / "new.lzh"));
}

TEST(ArchiveTool, EveryCommandHasAManual) {
    TTempFolder folder;
    for (const char* command : {"list", "test", "extract", "create"}) {
        // No x.lzh exists here: --help has to win before the archive is opened.
        TToolResult result = RunTool(folder, {command, "x.lzh", "--help"});
        EXPECT_EQ(result.exitCode, 0);
        // A result of 0 from rfind at position 0 means that the output begins with this usage
        // line.
        EXPECT_EQ(result.out.rfind(std::string("usage: getsource-archive ") + command, 0), 0u);
        EXPECT_TRUE(Holds(result.out, "exit status:")) << command;
    }
    EXPECT_TRUE(Holds(RunTool(folder, {"--help"}).out, "create [-v] [--best] [-m METHOD]"));
}

}  // namespace
