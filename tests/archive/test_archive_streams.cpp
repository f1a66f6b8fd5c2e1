// The streams and the thread pool the expansion reads and works with: a buffered reader that
// must read and seek as the stream beneath would, a view of a part of the archive file, and
// workers whose results are taken in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>

#include "archive/ArchiveStreams.h"
#include "archive/OrderedWorkers.h"
#include "archive/WriteBehindStream.h"
#include "platform/Exception.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/Bytes.h"

namespace {

TEST(BufferedReader, ReadsAndSeeksAsTheStreamBeneathAndLeavesItWhereReadingStopped) {
    std::vector<uint8_t> bytes = RandomBytes(300000, 3);
    TMemoryStream beneath = MemoryStreamOf(std::string(bytes.begin(), bytes.end()));
    beneath.SetPosition(10);
    std::mt19937 random(5);
    int64_t expected = 10;
    {
        TBufferedReader reader(beneath);
        for (int step = 0; step < 2000; ++step) {
            switch (random() % 4) {
                case 0:
                    expected = random() % 310000;
                    EXPECT_EQ(reader.Seek(expected, TSeekOrigin::soBeginning), expected);
                    break;
                case 1:  // forward or back, often within the buffer
                    expected = std::max<int64_t>(0, expected + int64_t(random() % 20000) - 10000);
                    reader.SetPosition(expected);
                    break;
                default: {
                    // Small reads and reads larger than the buffer.
                    int64_t count = random() % 2 ? random() % 300 : random() % 150000;
                    std::vector<uint8_t> got(static_cast<size_t>(count));
                    int64_t n = ReadUpTo(reader, got.data(), count);
                    int64_t left = std::max<int64_t>(0, int64_t(bytes.size()) - expected);
                    ASSERT_EQ(n, std::min(count, left));
                    ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, bytes.begin() + expected));
                    expected += n;
                }
            }
            ASSERT_EQ(reader.Position(), expected);
        }
        EXPECT_EQ(reader.Size(), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(reader.Position(), expected);
        EXPECT_THROW(reader.WriteBuffer("x", 1), Exception);
    }
    EXPECT_EQ(beneath.Position(), expected);
}

// Parts of one file read in turn, some to their end and some past the file's end, each give
// their own bytes whatever the reads and seeks.
TEST(FilePart, ReadsItsOwnBytesWhateverTheReadsAndSeeks) {
    TTempFolder folder;
    const std::vector<uint8_t> bytes = RandomBytes(400000, 11);
    WriteFileBytes(folder.Root() / "file", std::string(bytes.begin(), bytes.end()));
    TFileStream file((folder.Root() / "file").string(), TFileStream::fmOpenRead);
    std::mt19937 random(13);
    struct TReading {
        std::unique_ptr<TFilePart> Part;
        int64_t Offset, Count, Position;
    };
    std::vector<TReading> readings;
    for (int step = 0; step < 3000; ++step) {
        if (readings.size() < 3) {
            // Parts starting anywhere, some running past the end of the file.
            int64_t offset = random() % 380000, count = random() % 120000;
            readings.push_back({std::make_unique<TFilePart>(file.Handle(), "file", offset, count),
                                offset, count, 0});
        }
        TReading& reading = readings[random() % readings.size()];
        if (random() % 8 == 0) {
            reading.Position = random() % (reading.Count + 1);
            reading.Part->SetPosition(reading.Position);
        }
        // The decoder's small reads, and reads larger than the buffer.
        int64_t count = random() % 4 ? 8192 : random() % 100000;
        std::vector<uint8_t> got(static_cast<size_t>(count));
        int64_t n = ReadUpTo(*reading.Part, got.data(), count);
        int64_t inFile = std::min<int64_t>(reading.Count, int64_t(bytes.size()) - reading.Offset);
        ASSERT_EQ(n, std::clamp<int64_t>(inFile - reading.Position, 0, count));
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n,
                               bytes.begin() + reading.Offset + reading.Position));
        reading.Position += n;
        if (n < count) readings.erase(readings.begin() + (&reading - readings.data()));
    }
}

// Writes of every size reach the stream beneath in order; reads and seeks see what is held, and
// what is held when the stream goes without a flush is dropped.
TEST(WriteBehindStream, WritesInOrderWhateverTheirSizesAndDropsWhatIsNotFlushed) {
    const std::vector<uint8_t> bytes = RandomBytes(2000000, 7);
    TMemoryStream beneath;
    std::mt19937 random(9);
    size_t written = 0;
    {
        TWriteBehindStream stream(beneath);
        while (written < bytes.size()) {
            // The codec's blocks, small pieces, and pieces larger than the buffer.
            size_t count = random() % 3 == 0 ? 8192 : random() % 2 ? random() % 300 : 300000;
            count = std::min(count, bytes.size() - written);
            stream.WriteBuffer(bytes.data() + written, static_cast<int64_t>(count));
            written += count;
        }
        EXPECT_EQ(stream.Size(), static_cast<int64_t>(bytes.size()));  // a seek flushes
        EXPECT_TRUE(beneath.Bytes() == bytes);
        stream.WriteBuffer("tail", 4);
        stream.Flush();
        stream.WriteBuffer("dropped", 7);
    }
    EXPECT_EQ(beneath.Size(), static_cast<int64_t>(bytes.size()) + 4);
}

TEST(OrderedWorkers, FinishesInTheOrderGivenWhateverOrderTheTasksEndIn) {
    std::vector<int> finished;
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    {
        TOrderedWorkers workers(3, 5, {});
        for (int i = 0; i < 40; ++i) {
            TOrderedWorkers::TTask task;
            if (i % 4 != 3) {
                task = [&, i](int worker) {
                    EXPECT_TRUE(worker >= 0 && worker < 3);
                    int now = ++running;
                    mostRunning = std::max(mostRunning.load(), now);
                    // Earlier tasks take longer, so that later ones end first.
                    std::this_thread::sleep_for(std::chrono::milliseconds((40 - i) % 7));
                    --running;
                };
            }
            workers.Add(task, [&finished, i] { finished.push_back(i); });
        }
        workers.FinishAll();
    }
    std::vector<int> expected(40);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(finished, expected);
    EXPECT_LE(mostRunning, 3);
}

TEST(OrderedWorkers, AFreeWorkerTakesTheCostliestTaskFirstAndFinishesStayInOrder) {
    std::vector<int> started;
    std::vector<int> finished;
    std::promise<void> allAdded;
    std::shared_future<void> gate = allAdded.get_future().share();
    {
        TOrderedWorkers workers(1, 10, {});
        // The costliest of all holds the one worker until every task is queued.
        workers.Add([&started, gate](int) { started.push_back(0), gate.wait(); },
                    [&finished] { finished.push_back(0); }, INT64_MAX);
        const std::vector<int64_t> costs{3, 9, 1, 9, 5};
        for (int i = 1; i <= static_cast<int>(costs.size()); ++i) {
            workers.Add([&started, i](int) { started.push_back(i); },
                        [&finished, i] { finished.push_back(i); }, costs[i - 1]);
        }
        allAdded.set_value();
        workers.FinishAll();
    }
    EXPECT_EQ(started, (std::vector<int>{0, 2, 4, 5, 1, 3}));  // the older of equal costs first
    EXPECT_EQ(finished, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(OrderedWorkers, AnErrorComesAtItsPlaceAndNothingAfterItIsFinished) {
    for (int failing : {0, 5}) {  // a task's error, a finish's error
        SCOPED_TRACE(failing);
        std::vector<int> finished;
        std::atomic<int> ran{0};
        int added = 0;
        int raised = 0;
        // Add runs the finishes that are due, so the error comes from Add or from FinishAll,
        // depending on how far the workers got: once in all.
        auto counting = [&raised](const std::function<void()>& call) {
            try {
                call();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "failed at 3");
                ++raised;
            }
        };
        {
            TOrderedWorkers workers(2, 100, {});
            for (int i = 0; i < 20; ++i) {
                counting([&] {
                    workers.Add(
                        [&ran, i, failing](int) {
                            ++ran;
                            if (failing == 0 && i == 3) throw std::runtime_error("failed at 3");
                        },
                        [&finished, i, failing] {
                            finished.push_back(i);
                            if (failing == 5 && i == 3) throw std::runtime_error("failed at 3");
                        });
                    ++added;
                });
            }
            counting([&] { workers.FinishAll(); });
            workers.FinishAll();  // nothing more once an error has come
        }
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(finished,
                  failing == 0 ? (std::vector<int>{0, 1, 2}) : (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(ran, added);  // every task added still ran
        EXPECT_GE(added, 19);   // an Add that raised added nothing; the rest did
    }
}

}  // namespace
