// The copy loop: progress order, cancel, fail-if-exists and the errno of each refusal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CopyFileWithProgress.h"

namespace fs = std::filesystem;

namespace {
class CopyFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("copy_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        source = (dir / "source.bin").string();
        destination = (dir / "destination.bin").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::string Pattern(size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        return bytes;
    }

    fs::path dir;
    std::string source;
    std::string destination;
};

// One call of the progress routine as a test can compare it.
struct Call {
    uint32_t reason;
    int64_t total;
    int64_t done;
    bool operator==(const Call&) const = default;
};
}  // namespace

TEST_F(CopyFileTest, ReportsStreamStartThenEveryChunkWithRunningTotals) {
    const int64_t size = 2 * kCopyChunkSize + 1000;
    Write(source, Pattern(size));
    std::vector<Call> calls;
    auto routine = [&](const TCopyProgress& p) {
        EXPECT_EQ(p.StreamNumber, 1u);
        EXPECT_EQ(p.StreamBytesTransferred, p.TotalBytesTransferred);
        calls.push_back({p.CallbackReason, p.TotalFileSize, p.TotalBytesTransferred});
        return PROGRESS_CONTINUE;
    };
    ASSERT_TRUE(CopyFileWithProgress(source, destination, routine, nullptr, 0));
    std::vector<Call> expected{{CALLBACK_STREAM_SWITCH, size, 0},
                               {CALLBACK_CHUNK_FINISHED, size, kCopyChunkSize},
                               {CALLBACK_CHUNK_FINISHED, size, 2 * kCopyChunkSize},
                               {CALLBACK_CHUNK_FINISHED, size, size}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(Read(destination), Pattern(size));
}

TEST_F(CopyFileTest, EmptyFileGetsOnlyTheStreamStart) {
    Write(source, "");
    std::vector<Call> calls;
    auto routine = [&](const TCopyProgress& p) {
        calls.push_back({p.CallbackReason, p.TotalFileSize, p.TotalBytesTransferred});
        return PROGRESS_CONTINUE;
    };
    ASSERT_TRUE(CopyFileWithProgress(source, destination, routine, nullptr, 0));
    EXPECT_EQ(calls, (std::vector<Call>{{CALLBACK_STREAM_SWITCH, 0, 0}}));
    EXPECT_TRUE(fs::exists(destination));
}

TEST_F(CopyFileTest, ExistingDestinationIsReplacedUnlessFailIfExists) {
    Write(source, "new");
    Write(destination, "old and longer");
    EXPECT_FALSE(CopyFileWithProgress(source, destination, {}, nullptr, COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(destination), "old and longer");

    EXPECT_TRUE(CopyFileWithProgress(source, destination, {}, nullptr, 0));
    EXPECT_EQ(Read(destination), "new");
}

TEST_F(CopyFileTest, CancelFlagSetDuringTheCopyStopsItAndRemovesThePart) {
    Write(source, Pattern(3 * kCopyChunkSize));
    volatile int32_t cancel = 0;
    int chunks = 0;
    auto routine = [&](const TCopyProgress& p) {
        if (p.CallbackReason == CALLBACK_CHUNK_FINISHED && ++chunks == 1) cancel = -1;
        return PROGRESS_CONTINUE;
    };
    EXPECT_FALSE(CopyFileWithProgress(source, destination, routine, &cancel, 0));
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_EQ(chunks, 1);
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(CopyFileTest, CancelFlagAlreadySetStopsAtTheStreamStart) {
    Write(source, "data");
    volatile int32_t cancel = 1;
    EXPECT_FALSE(CopyFileWithProgress(source, destination, {}, &cancel, 0));
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(CopyFileTest, RoutineAnsweringOtherThanContinueCancels) {
    Write(source, "data");
    EXPECT_FALSE(CopyFileWithProgress(
        source, destination, [](const TCopyProgress&) { return 1; }, nullptr, 0));
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(CopyFileTest, RefusalsLeaveTheReasonInErrno) {
    struct Case {
        const char* name;
        bool makeSourceFolder;
        const char* destinationName;
        int error;
    };
    const Case cases[] = {
        {"missing source", false, "destination.bin", ENOENT},
        {"source is a folder", true, "destination.bin", EISDIR},
        {"destination folder missing", false, "no/such/file", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sourcePath = (dir / c.name).string();
        if (c.makeSourceFolder) fs::create_directory(sourcePath);
        std::string target = (dir / c.destinationName).string();
        errno = 0;
        EXPECT_FALSE(CopyFileWithProgress(sourcePath, target, {}, nullptr, 0));
        EXPECT_EQ(errno, c.error);
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(CopyFileTest, ReadOnlyDestinationIsNotReplaced) {
    Write(source, "new");
    Write(destination, "kept");
    fs::permissions(destination, fs::perms::owner_read);
    EXPECT_FALSE(CopyFileWithProgress(source, destination, {}, nullptr, 0));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(Read(destination), "kept");
}

TEST_F(CopyFileTest, CopyOntoItselfIsRefusedAndKeepsTheFile) {
    Write(source, "precious");
    EXPECT_FALSE(CopyFileWithProgress(source, source, {}, nullptr, 0));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(Read(source), "precious");
}
