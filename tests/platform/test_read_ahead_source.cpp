// The read-ahead source: it hands on the bytes of the source its worker opened, in order and
// from where a resumed copy starts, with the source's failures; and a source that holds its
// open or a read does not hold the reader past a cancel.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/FolderWalk.h"
#include "platform/ReadAheadSource.h"
#include "tests/support/Bytes.h"
#include "tests/support/PumpAndQuery.h"

namespace {

// A gate that holds whoever waits at it until it is opened.
struct TGate {
    std::mutex Lock;
    std::condition_variable Opened;
    bool Open = false;

    void Wait() {
        std::unique_lock<std::mutex> lock(Lock);
        Opened.wait(lock, [this] { return Open; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(Lock);
        Open = true;
        Opened.notify_all();
    }
};

// Opens the gate when the test ends, so that a worker held at it can finish.
struct TGateOpener {
    std::shared_ptr<TGate> Gate = std::make_shared<TGate>();
    ~TGateOpener() { Gate->Release(); }
};

// Bytes in memory; a read past failAt fails with EIO, and with a gate every read waits at it.
class TMemorySource : public ICopySource {
  public:
    TMemorySource(std::string bytes, int64_t failAt = -1, std::shared_ptr<TGate> gate = nullptr)
        : Bytes(std::move(bytes)), FailAt(failAt), Gate(std::move(gate)) {}
    int64_t Size() const override { return static_cast<int64_t>(Bytes.size()); }
    int64_t ModifiedAt() const override { return 42; }
    int Seek(int64_t offset) override {
        Position = offset;
        return 0;
    }
    int64_t Read(void* buffer, int64_t count) override {
        if (Gate) Gate->Wait();
        if (FailAt >= 0 && Position >= FailAt) {
            errno = EIO;
            return -1;
        }
        const int64_t given = std::min<int64_t>(count, Size() - Position);
        std::memcpy(buffer, Bytes.data() + Position, static_cast<size_t>(given));
        Position += given;
        return given;
    }

  private:
    std::string Bytes;
    int64_t FailAt;
    std::shared_ptr<TGate> Gate;
    int64_t Position = 0;
};

// An opener of source, named name.
TSourceOpener Opening(std::shared_ptr<TMemorySource> source, std::string name = "memory") {
    return [source = std::move(source), name] {
        return TOpenedSource{std::make_unique<TMemorySource>(*source), name};
    };
}

// Everything the reader gets from source, in reads of odd sizes; the errno when one fails.
std::string ReadAll(TReadAheadSource& source, int& error) {
    std::string got;
    std::string buffer(100003, '\0');
    for (;;) {
        const int64_t n = source.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
        if (n < 0) error = errno;
        if (n <= 0) return got;
        got.append(buffer.data(), static_cast<size_t>(n));
    }
}

}  // namespace

TEST(ReadAheadSource, HandsOnEveryByteInOrderFromWhereTheCopyGoesOn) {
    const std::string bytes = PatternBytes(2 * kReadAheadBlockSize + kReadAheadBlockSize / 2 + 3);
    for (const int64_t start : {int64_t{0}, int64_t{12345}}) {
        SCOPED_TRACE(start);
        TReadAheadSource source("what", Opening(std::make_shared<TMemorySource>(bytes), "name"),
                                nullptr);
        EXPECT_EQ(source.Name(), "name");
        EXPECT_EQ(source.Size(), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(source.ModifiedAt(), 42);
        ASSERT_EQ(source.Seek(start), 0);
        int error = 0;
        EXPECT_EQ(ReadAll(source, error), bytes.substr(static_cast<size_t>(start)));
        EXPECT_EQ(error, 0);
        EXPECT_EQ(source.Seek(0), ESPIPE);  // reading has begun
    }
}

TEST(ReadAheadSource, GivesTheSourcesFailuresAsTheyCame) {
    const std::string bytes = PatternBytes(kReadAheadBlockSize + 10);
    TReadAheadSource source(
        "what", Opening(std::make_shared<TMemorySource>(bytes, kReadAheadBlockSize)), nullptr);
    int error = 0;
    EXPECT_EQ(ReadAll(source, error), bytes.substr(0, kReadAheadBlockSize));
    EXPECT_EQ(error, EIO);

    try {
        TReadAheadSource failing(
            "what",
            []() -> TOpenedSource {
                throw EPathError("", TPathFailure::Of("/share/missing.lzh", ENOENT));
            },
            nullptr);
        ADD_FAILURE() << "opened";
    } catch (const EPathError& failure) {
        EXPECT_EQ(failure.Failure.Path, "/share/missing.lzh");
        EXPECT_EQ(failure.Failure.Error, ENOENT);
    }
}

// The user's cancel, or the copy's cancel flag, ends a wait for an open or a read the source
// holds; the worker is left to finish alone.
TEST(ReadAheadSource, ACancelEndsAWaitForASourceThatHoldsItsOpenOrARead) {
    for (const bool byFlag : {false, true}) {
        SCOPED_TRACE(byFlag ? "cancel flag" : "user's cancel");
        TGateOpener held;
        int pumps = 0;
        volatile int32_t flag = 0;
        TPumpAndQuery installed(
            [&] {
                if (++pumps == 3 && byFlag) flag = 1;
            },
            [&] { return !byFlag && pumps >= 3; });
        try {
            TReadAheadSource source(
                "\\\\server\\share\\a.lzh",
                [gate = held.Gate] {
                    gate->Wait();
                    return TOpenedSource{std::make_unique<TMemorySource>("x"), "held"};
                },
                &flag);
            ADD_FAILURE() << "opened";
        } catch (const EPathError& failure) {
            EXPECT_EQ(failure.Failure.Error, ECANCELED);
            EXPECT_EQ(failure.Failure.Path, "\\\\server\\share\\a.lzh");
        }

        TGateOpener readHeld;
        pumps = 0;
        flag = 0;
        TReadAheadSource source(
            "what", Opening(std::make_shared<TMemorySource>("bytes", -1, readHeld.Gate)), &flag);
        char buffer[8];
        EXPECT_EQ(source.Read(buffer, sizeof buffer), -1);
        EXPECT_EQ(errno, ECANCELED);
        EXPECT_GE(pumps, 3);
    }
}
