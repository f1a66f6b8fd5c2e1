// Progress on standard error without a window: separate lines on a pipe or file (every 10 % or
// 5 s at most), a bar redrawn at most 10 times a second on a terminal, and status texts between.
#include <gtest/gtest.h>

#include <sstream>

#include "app/run/ConsoleProgress.h"

namespace {

using namespace std::chrono_literals;
using Unit = TConsoleProgress::TUnit;

// A console whose clock the test moves.
struct TConsoleUnderTest {
    std::ostringstream Out;
    std::chrono::steady_clock::time_point Now{};
    TConsoleProgress Console;

    explicit TConsoleUnderTest(bool terminal) : Console(Out, terminal, [this] { return Now; }) {}

    // Reports done every step, the clock moving by pause before each report.
    void Feed(int64_t from, int64_t to, int64_t step, std::chrono::milliseconds pause) {
        for (int64_t done = from; done <= to; done += step) {
            Now += pause;
            Console.Update(done);
        }
    }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(Out.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

constexpr int64_t kMiB = 1 << 20;

}  // namespace

TEST(ConsoleProgress, APipeGetsALineForEachTenthWithRateAndTimeLeft) {
    TConsoleUnderTest test(false);
    test.Console.Begin("Downloading", 100 * kMiB, Unit::Bytes);
    // 1 MiB every 100 ms: 10 MiB/s, done in 10 s.
    test.Feed(0, 100 * kMiB, kMiB, 100ms);
    test.Console.End();
    const auto lines = test.Lines();
    ASSERT_EQ(lines.size(), 10u) << test.Out.str();
    EXPECT_EQ(lines[0], "Downloading: 10% 10.0 MiB of 100.0 MiB, 10.0 MiB/s, 0:09 left");
    EXPECT_EQ(lines[4], "Downloading: 50% 50.0 MiB of 100.0 MiB, 10.0 MiB/s, 0:05 left");
    EXPECT_EQ(lines[9], "Downloading: 100% 100.0 MiB of 100.0 MiB, 10.0 MiB/s");
}

TEST(ConsoleProgress, ASlowOrUnsizedTransferGetsALineEveryFiveSeconds) {
    TConsoleUnderTest test(false);
    test.Console.Begin("Downloading", 0, Unit::Bytes);  // no size announced
    test.Feed(0, 12 * kMiB, kMiB, 1000ms);
    test.Console.End();
    EXPECT_EQ(test.Lines(), (std::vector<std::string>{"Downloading: 5.0 MiB, 1.0 MiB/s",
                                                      "Downloading: 10.0 MiB, 1.0 MiB/s",
                                                      "Downloading: 12.0 MiB, 1.0 MiB/s"}));
    // A sized one that moves less than a tenth in 5 s still says where it is.
    TConsoleUnderTest slow(false);
    slow.Console.Begin("Downloading", 1000 * kMiB, Unit::Bytes);
    slow.Feed(0, 6 * kMiB, kMiB, 1000ms);
    ASSERT_EQ(slow.Lines().size(), 1u);
    EXPECT_EQ(slow.Lines()[0], "Downloading: 0% 5.0 MiB of 1000.0 MiB, 1.0 MiB/s, 16:35 left");
}

TEST(ConsoleProgress, ATerminalBarIsRedrawnAtMostTenTimesASecond) {
    TConsoleUnderTest test(true);
    test.Console.Begin("Downloading", 100 * kMiB, Unit::Bytes);
    // 200 reports in 2 s: about 20 redraws, and always the last one.
    test.Feed(0, 100 * kMiB, kMiB / 2, 10ms);
    test.Console.End();
    const std::string out = test.Out.str();
    const size_t redraws = std::count(out.begin(), out.end(), '\r');
    EXPECT_GE(redraws, 19u);
    EXPECT_LE(redraws, 22u);
    const std::string last = out.substr(out.rfind('\r'));
    EXPECT_EQ(last,
              "\rDownloading [####################] 100% 100.0 MiB of 100.0 MiB, "
              "50.0 MiB/s\x1b[K\n");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);  // one line in the end
}

TEST(ConsoleProgress, AStatusEndsTheBarWithItsLatestStateAndTakesALineOfItsOwn) {
    TConsoleUnderTest test(true);
    test.Console.Status("Decompressing...");
    test.Console.Begin("Expanding", 4, Unit::Members);
    test.Now += 1s;
    test.Console.Update(1);
    test.Now += 10ms;  // within the redraw pause: not drawn yet
    test.Console.Update(2);
    test.Console.Status("Disconnecting...");
    EXPECT_EQ(test.Out.str(),
              "Decompressing...\n"
              "\rExpanding [#####               ] 25% 1 of 4 members\x1b[K"
              "\rExpanding [##########          ] 50% 2 of 4 members\x1b[K\n"
              "Disconnecting...\n");
}

TEST(ConsoleProgress, MemberStepsMoveTheConsole) {
    TConsoleUnderTest test(false);
    TConsoleMemberSteps steps(test.Console);
    steps.SetMax(3);
    steps.SetPosition(0);
    for (int member = 0; member < 3; ++member) steps.StepIt();
    EXPECT_EQ(test.Lines(), (std::vector<std::string>{"Expanding: 33% 1 of 3 members",
                                                      "Expanding: 66% 2 of 3 members",
                                                      "Expanding: 100% 3 of 3 members"}));
}
