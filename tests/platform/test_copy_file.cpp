// The copy loop: progress order, the ways it stops (cancel flag, routine, the user's cancel
// heard between pumps of an endless source), read and write failures; and the file source,
// which refuses what is no regular file without waiting on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "platform/CopyFileWithProgress.h"
#include "platform/FolderWalk.h"
#include "platform/Pump.h"
#include "tests/support/Bytes.h"
#include "tests/support/PumpAndQuery.h"
#include "tests/support/TempFolder.h"

namespace {

// One call of the progress routine as a test can compare it.
struct Call {
    uint32_t reason;
    int64_t total;
    int64_t done;
    bool operator==(const Call&) const = default;
};

// A routine that records every call into calls.
TCopyProgressRoutine Recording(std::vector<Call>& calls) {
    return [&calls](const TCopyProgress& p) {
        EXPECT_EQ(p.StreamNumber, 1u);
        EXPECT_EQ(p.StreamBytesTransferred, p.TotalBytesTransferred);
        calls.push_back({p.CallbackReason, p.TotalFileSize, p.TotalBytesTransferred});
        return PROGRESS_CONTINUE;
    };
}

// A source of bytes that never ends, or that fails with error once it has given failAfter.
class TFakeSource : public ICopySource {
  public:
    explicit TFakeSource(int error = 0, int64_t failAfter = 0)
        : Error(error), FailAfter(failAfter) {}
    int64_t Size() const override { return 0; }
    int64_t ModifiedAt() const override { return 0; }
    int Seek(int64_t) override { return ESPIPE; }
    int64_t Read(void* buffer, int64_t count) override {
        if (Error != 0 && Given >= FailAfter) {
            errno = Error;
            return -1;
        }
        std::memset(buffer, 'z', static_cast<size_t>(count));
        Given += count;
        return count;
    }

  private:
    int Error;
    int64_t FailAfter;
    int64_t Given = 0;
};

// A folder for one test with a destination file open for writing.
class CopyFileTest : public ::testing::Test {
  protected:
    std::string Read(const std::string& name) const { return dir.Read(name); }

    TTempFolder dir;
    TFileStream destination{dir / "destination.bin", TFileStream::fmCreate};
};

}  // namespace

TEST_F(CopyFileTest, ReportsStreamStartThenEveryChunkWithRunningTotals) {
    const int64_t size = 2 * kCopyChunkSize + 1000;
    TFileCopySource source(dir.Write("source.bin", PatternBytes(size)));
    std::vector<Call> calls;
    ASSERT_EQ(CopyFileWithProgress(source, destination, Recording(calls), nullptr), 0);
    std::vector<Call> expected{{CALLBACK_STREAM_SWITCH, size, 0},
                               {CALLBACK_CHUNK_FINISHED, size, kCopyChunkSize},
                               {CALLBACK_CHUNK_FINISHED, size, 2 * kCopyChunkSize},
                               {CALLBACK_CHUNK_FINISHED, size, size}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(Read("destination.bin"), PatternBytes(size));
}

TEST_F(CopyFileTest, EmptyFileGetsOnlyTheStreamStart) {
    TFileCopySource source(dir.Write("source.bin", ""));
    std::vector<Call> calls;
    ASSERT_EQ(CopyFileWithProgress(source, destination, Recording(calls), nullptr), 0);
    EXPECT_EQ(calls, (std::vector<Call>{{CALLBACK_STREAM_SWITCH, 0, 0}}));
}

TEST_F(CopyFileTest, CancelFlagSetDuringTheCopyStopsItAtTheNextChunk) {
    TFileCopySource source(dir.Write("source.bin", PatternBytes(3 * kCopyChunkSize)));
    volatile int32_t cancel = 0;
    int chunks = 0;
    auto routine = [&](const TCopyProgress& p) {
        if (p.CallbackReason == CALLBACK_CHUNK_FINISHED && ++chunks == 1) cancel = -1;
        return PROGRESS_CONTINUE;
    };
    EXPECT_EQ(CopyFileWithProgress(source, destination, routine, &cancel), ECANCELED);
    EXPECT_EQ(chunks, 1);
}

TEST_F(CopyFileTest, CancelFlagAlreadySetStopsAtTheStreamStart) {
    TFileCopySource source(dir.Write("source.bin", "data"));
    volatile int32_t cancel = 1;
    EXPECT_EQ(CopyFileWithProgress(source, destination, {}, &cancel), ECANCELED);
    EXPECT_EQ(Read("destination.bin"), "");
}

TEST_F(CopyFileTest, RoutineAnsweringOtherThanContinueCancels) {
    TFileCopySource source(dir.Write("source.bin", "data"));
    EXPECT_EQ(CopyFileWithProgress(
                  source, destination, [](const TCopyProgress&) { return 1; }, nullptr),
              ECANCELED);
}

// An endless source keeps the window alive, pumping no more often than once a slice, and ends
// at the first pump after which the user has cancelled.
TEST_F(CopyFileTest, UserCancelIsHeardBetweenPumpsOfAnEndlessSource) {
    int pumps = 0;
    TPumpAndQuery installed([&] { ++pumps; }, [&] { return pumps >= 3; });
    TFakeSource endless;
    const auto start = std::chrono::steady_clock::now();
    // Into /dev/null, so that the endless copy fills no disk.
    TFileStream sink("/dev/null", TFileStream::fmOpenReadWrite);
    EXPECT_EQ(CopyFileWithProgress(endless, sink, {}, nullptr), ECANCELED);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(pumps, 3);
    EXPECT_GE(elapsed, 3 * std::chrono::milliseconds(kPumpSliceMs));
}

// The source's failure comes back as its errno, the destination's is raised as the stream's.
TEST_F(CopyFileTest, ReadFailureComesBackAsItsErrnoAndWriteFailureIsRaised) {
    TFakeSource failingRead(EIO, 3 * kCopyChunkSize);
    EXPECT_EQ(CopyFileWithProgress(failingRead, destination, {}, nullptr), EIO);
    EXPECT_EQ(Read("destination.bin").size(), 3u * kCopyChunkSize);

    TFileCopySource source(dir.Write("source.bin", "data"));
    TFileStream readOnly(dir / "destination.bin", TFileStream::fmOpenRead);
    try {
        CopyFileWithProgress(source, readOnly, {}, nullptr);
        ADD_FAILURE() << "the write did not fail";
    } catch (const EOSError& error) {
        EXPECT_EQ(error.ErrorCode, EBADF);
    }
}

// A copy that goes on after a break: the source read from where the first copy stopped, the
// progress counting the file's bytes from there.
TEST_F(CopyFileTest, ResumedCopyReadsOnFromTheSeekAndCountsFromTheBytesHeld) {
    const int64_t size = kCopyChunkSize + 500;
    const int64_t held = 300;
    TFileCopySource source(dir.Write("source.bin", PatternBytes(size)));
    destination.WriteBuffer(PatternBytes(held).data(), held);
    ASSERT_EQ(source.Seek(held), 0);
    std::vector<Call> calls;
    ASSERT_EQ(CopyFileWithProgress(source, destination, Recording(calls), nullptr, held), 0);
    std::vector<Call> expected{{CALLBACK_STREAM_SWITCH, size, held},
                               {CALLBACK_CHUNK_FINISHED, size, held + kCopyChunkSize},
                               {CALLBACK_CHUNK_FINISHED, size, size}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(Read("destination.bin"), PatternBytes(size));
}

// Opening each kind of path as a copy source, in a thread that the test can free should the
// open wait after all (by opening the FIFO's other end).
TEST(FileCopySource, RefusesWhatIsNoRegularFileWithoutWaiting) {
    TTempFolder dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    const struct {
        std::string Path;
        int Error;
        std::string Reason;
    } cases[] = {
        {dir / "missing", ENOENT, "No such file or directory"},
        {dir / "folder", EISDIR, "Is a directory"},
        {dir / "fifo", EINVAL, "Not a regular file"},  // no writer: a plain open would wait
        {"/dev/zero", EINVAL, "Not a regular file"},   // endless
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        auto opening = std::async(std::launch::async, [&] {
            try {
                TFileCopySource source(c.Path);
                return TPathFailure{};
            } catch (const EPathError& error) {
                return error.Failure;
            }
        });
        if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waits";
            TFd writer(::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        }
        const TPathFailure failure = opening.get();
        EXPECT_EQ(failure.Error, c.Error);
        EXPECT_EQ(failure.Path, c.Path);
        EXPECT_EQ(failure.Reason, c.Reason);
    }
}
