// The decompression service: member count line, bar steps, cancel through the pump reaching the
// codec, and the header checks of files without members.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include "archive/ArchiveErrors.h"
#include "archive/ArchiveWriter.h"
#include "archive/OurCompress.h"
#include "platform/Exception.h"
#include "platform/Pump.h"
#include "tests/support/Expect.h"

namespace fs = std::filesystem;

namespace {
// Each pair is both the input for PlainArchive and the source of the expected files, since a name
// becomes the path below the target folder.
struct Member {
    std::string name;  // UTF-8, "/" between folders
    std::string data;
};

// An archive of plain (method 0) members, made by the archive writer.
std::string PlainArchive(const std::vector<Member>& members) {
    // Declared before the writer that is built on it, so it is destroyed after the writer.
    TMemoryStream out;
    TArchiveWriter writer(out, 0);
    for (const Member& m : members) {
        TMemoryStream source;
        source.WriteBuffer(m.data.data(), static_cast<int64_t>(m.data.size()));
        // Writing leaves the position behind the last byte; rewinding lets the member be taken
        // from its start.
        source.SetPosition(0);
        writer.AddStream(source, m.name, 0x30CF6000, 0x20);
    }
    // The bytes are taken only after Finish. With an empty list the loop adds nothing, and the
    // result serves the tests as a bare header.
    writer.Finish();
    return std::string(out.Bytes().begin(), out.Bytes().end());
}

// The window as the service sees it, and its bar, writing every call to one journal.
class FakeWindow : public IDecompressHost, public IProgressBar {
  public:
    std::vector<std::string> Journal;
    bool IsCancelled = false;
    // Stays -1 until the service sets a position. After SetPosition(0) it equals the number of
    // steps taken, which the cancel test relies on.
    int Position = -1;

    bool Cancelled() override { return IsCancelled; }
    void AddDebugLines(const std::string& prefix, const std::string& text) override {
        Journal.push_back("log " + prefix + text);
    }
    void Repaint() override { Journal.push_back("repaint"); }
    void SetPosition(int position) override {
        Position = position;
        Journal.push_back("position " + std::to_string(position));
    }
    void SetMax(int max) override { Journal.push_back("max " + std::to_string(max)); }
    void StepIt() override {
        ++Position;
        Journal.push_back("step");
    }
};

class DecompressTest : public ::testing::Test {
  protected:
    // Only root is created: ofstream makes no folders, so WriteArchive needs it, while target has
    // to be absent for the tests that expect it never to appear.
    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        // The cancel test's hook captures its own local and this fixture's window by reference, so
        // it must not stay installed for a later test.
        SetPumpHook({});
        fs::remove_all(root);
    }

    void WriteArchive(const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // the service opens it. Each call replaces the previous content.
        std::ofstream(archive, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so absence has to be tested with fs::exists.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Process id and test name keep tests that run in parallel out of each other's folders. It may
    // be used in member initialisers because the current test is already set when the fixture is
    // constructed.
    static fs::path TestFolder() {
        return fs::temp_directory_path() /
               ("decompress_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Must stay ahead of archive and target, which are computed from it in declaration order.
    fs::path root = TestFolder();
    std::string archive = (root / "Source_3.lzh").string();
    fs::path target = root / "source" / "nested";
    const std::vector<Member> threeMembers{
        {"a.txt", "first"}, {"data/sources/source3/b.txt", "second"}, {"c.txt", "third"}};
    FakeWindow window;
    // Built with a reference to window, so window has to be declared first.
    TDM_Compress service{window};
};
}  // namespace

TEST_F(DecompressTest, ExpandsEveryMemberStepsTheBarAndLogsTheCount) {
    WriteArchive(PlainArchive(threeMembers));

    service.Decompress(target.string(), archive, &window);

    // Window and bar are one object, so the comparison fixes the order across both interfaces and
    // also fails on any extra call.
    EXPECT_EQ(window.Journal,
              (std::vector<std::string>{"position 0", "max 3", "log *** Decompress (3 files)",
                                        "repaint", "step", "step", "step"}));
    EXPECT_EQ(Read(target / "a.txt"), "first");
    EXPECT_EQ(Read(target / "data/sources/source3/b.txt"), "second");
    EXPECT_EQ(Read(target / "c.txt"), "third");
    EXPECT_TRUE(fs::exists(archive));  // the run deletes it, not the service
}

TEST_F(DecompressTest, WithoutABarExpandsTheSameFiles) {
    WriteArchive(PlainArchive(threeMembers));

    service.Decompress(target.string(), archive, nullptr);

    EXPECT_EQ(window.Journal,
              (std::vector<std::string>{"log *** Decompress (3 files)", "repaint"}));
    EXPECT_EQ(Read(target / "c.txt"), "third");
}

// An archive with a valid header and no members is no error, but neither the count line nor the
// bar appears, and the target folder is not created.
TEST_F(DecompressTest, ArchiveWithoutMembersWritesNothingAndSucceeds) {
    WriteArchive(PlainArchive({}));

    service.Decompress(target.string(), archive, &window);

    EXPECT_TRUE(window.Journal.empty());
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(DecompressTest, CancelDuringTheSecondMemberEndsWithBadChecksum) {
    WriteArchive(PlainArchive(threeMembers));
    int pumps = 0;
    // The user's cancel arrives while the window handles its events during the second member.
    SetPumpHook([&] {
        ++pumps;
        // The bar steps before a member is expanded: position 0, then 1 for a.txt, 2 for b.txt. So
        // 2 means the second member is in progress.
        if (window.Position == 2) window.IsCancelled = true;
    });

    EXPECT_THROW(service.Decompress(target.string(), archive, &window), EBadChecksum);

    EXPECT_GT(pumps, 0);
    // Members finished before the cancel are kept; only the current one and those after it are
    // missing.
    EXPECT_EQ(Read(target / "a.txt"), "first");
    EXPECT_FALSE(fs::exists(target / "data/sources/source3/b.txt"));  // no half-written file
    EXPECT_FALSE(fs::exists(target / "c.txt"));
}

TEST_F(DecompressTest, ShowProgressAnswersMinusOneOnlyAfterACancel) {
    int32_t percentage = 40;
    // The argument is passed in and out: 40 comes back unchanged, and -1 is the answer that asks
    // for a stop.
    service.Compress1ShowProgress(percentage);
    EXPECT_EQ(percentage, 40);
    window.IsCancelled = true;
    service.Compress1ShowProgress(percentage);
    EXPECT_EQ(percentage, -1);
}

// Files that hold no complete member are still checked: what is not an archive is refused.
TEST_F(DecompressTest, FileWithoutMembersMustStillHaveAValidHeader) {
    std::string header = PlainArchive({});
    std::string lowerSignature = PlainArchive(threeMembers);
    // Only the first four bytes change, so complete members still follow and the refusal must come
    // from the signature.
    lowerSignature.replace(0, 4, "kvrn");
    std::string wrongType = header;
    wrongType[12] = '\0';
    std::string lowerMethod = header;
    // Replaces bytes 5 to 7, the three characters that the expected message quotes as "non".
    lowerMethod.replace(5, 3, "non");
    struct Case {
        const char* name;
        std::string bytes;
        // A reference, because type_info objects cannot be copied.
        const std::type_info& error;
        std::string message;
    };
    const std::string unrecognized = "Can't recognize compressed file header";
    // The cut at 20 bytes ends inside the header and counts as unrecognized; the cut at 40 leaves
    // the header whole but not the first member, so it is reported as truncated instead.
    const Case cases[] = {
        {"empty file", "", typeid(EInvalidHeader), unrecognized},
        {"shorter than a header", header.substr(0, 20), typeid(EInvalidHeader), unrecognized},
        {"a text page", "<html>Not found</html>\n", typeid(EInvalidHeader), unrecognized},
        {"wrong archive type", wrongType, typeid(EInvalidHeaderArchiveType),
         "Archive type must be caMulti"},
        {"method in lower case", lowerMethod + "short", typeid(EUnrecognizedCompressionMethod),
         "Unrecognized compression method: \"non\" in header"},
        {"members behind a bad signature", lowerSignature, typeid(EInvalidHeader), unrecognized},
        {"download cut short in the first member", PlainArchive(threeMembers).substr(0, 40),
         typeid(ETruncatedArchive), kTruncatedArchiveMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteArchive(c.bytes);
        try {
            service.Decompress(target.string(), archive, &window);
            // Records the failure without throwing, so the checks after the catch still run.
            ADD_FAILURE() << "no error raised";
        } catch (const std::exception& e) {
            // Compares the dynamic type exactly; a class derived from the expected error would not
            // match.
            EXPECT_EQ(typeid(e), c.error);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The journal is not cleared between cases, so an entry left by one case also fails the
        // following ones.
        EXPECT_TRUE(window.Journal.empty());
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(DecompressTest, TargetThatCannotBeMadeFailsBeforeTheLogLine) {
    WriteArchive(PlainArchive(threeMembers));
    // The archive is a regular file, so no folder can be created beneath it.
    std::string underAFile = archive + "/source";
    EXPECT_EQ(ErrorOf([&] { service.Decompress(underAFile, archive, &window); }),
              "Can't create directory " + underAFile);
    EXPECT_TRUE(window.Journal.empty());
}
