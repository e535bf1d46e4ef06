// The manual clock as the one source of time of every timed wait: threads
// other than the test's block until the test moves time past their deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SimMachineTest.h"
#include "WinKernel.h"

class SimClockTest : public SimMachineTest {
protected:
    static std::int64_t Qpc() {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    static constexpr std::int64_t kMs = SimClock::kTicksPerMillisecond;
};

TEST_F(SimClockTest, AWorkerSleepEndsOnlyWhenTheTestPassesItsDeadline) {
    SimClock::UseManualClock(true);
    const std::int64_t start = Qpc();
    std::atomic<bool> done{false};
    std::int64_t woke = 0;
    std::thread worker([&] {
        Sleep(10);
        woke = Qpc();
        done = true;
    });
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    EXPECT_EQ(Qpc(), start) << "a worker's sleep must not move the clock";
    SimClock::Advance(10 * kMs - 1);
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    EXPECT_FALSE(done);
    SimClock::Advance(1);
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(woke, start + 10 * kMs);
    EXPECT_EQ(SimClock::BlockedThreads(), 0);
    EXPECT_EQ(SimClock::SleptMilliseconds(), 10u);
}

TEST_F(SimClockTest, SeveralSleepersWakeInTheOrderOfTheirDeadlines) {
    SimClock::UseManualClock(true);
    std::atomic<int> awake{0};
    std::thread shortSleeper([&] {
        Sleep(3);
        ++awake;
    });
    std::thread longSleeper([&] {
        Sleep(7);
        ++awake;
    });
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(2));
    SimClock::Advance(5 * kMs);
    shortSleeper.join();
    EXPECT_EQ(awake, 1);
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    EXPECT_EQ(awake, 1);
    SimClock::Advance(2 * kMs);
    longSleeper.join();
    EXPECT_EQ(awake, 2);
}

// The thread that drives the clock has nobody to wake it: its own waits move
// the clock to their deadline at once.
TEST_F(SimClockTest, TheDrivingThreadsWaitsMoveTheClock) {
    SimClock::UseManualClock(true);
    const std::int64_t start = Qpc();
    std::uint32_t word = 0;
    std::uint32_t zero = 0;
    EXPECT_FALSE(WaitOnAddress(&word, &zero, sizeof word, 25));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(Qpc(), start + 25 * kMs);
    Sleep(5);
    EXPECT_EQ(Qpc(), start + 30 * kMs);
    Sleep(0);  // a yield, no time
    EXPECT_EQ(Qpc(), start + 30 * kMs);
}

TEST_F(SimClockTest, AWaitOnAnAddressEndsWithTheChangeNotTheClock) {
    SimClock::UseManualClock(true);
    const std::int64_t start = Qpc();
    std::atomic<std::uint32_t> word{0};
    BOOL result = FALSE;
    std::thread waiter([&] {
        std::uint32_t zero = 0;
        result = WaitOnAddress(&word, &zero, sizeof zero, 1000);
    });
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    word.store(1);
    WakeByAddressAll(&word);
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(Qpc(), start);
}

TEST_F(SimClockTest, AWaitOnAnAddressTimesOutOnTheManualClock) {
    SimClock::UseManualClock(true);
    std::uint16_t word = 7;
    BOOL result = TRUE;
    DWORD error = 0;
    std::thread waiter([&] {
        std::uint16_t same = 7;
        result = WaitOnAddress(&word, &same, sizeof same, 4);
        error = GetLastError();
    });
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    SimClock::Advance(4 * kMs);
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, ERROR_TIMEOUT);
}

// A timeout-driven loop as the engine writes them: poll an event in 1 ms steps
// until 50 ms have passed by the performance counter.
TEST_F(SimClockTest, ATimeoutDrivenLoopRunsInLockStepWithTheTest) {
    SimClock::UseManualClock(true);
    std::atomic<std::uint32_t> flag{0};
    int polls = 0;
    std::thread loop([&] {
        const std::int64_t start = Qpc();
        while (Qpc() - start < 50 * kMs) {
            std::uint32_t zero = 0;
            WaitOnAddress(&flag, &zero, sizeof zero, 1);
            ++polls;
        }
    });
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(SimClock::WaitForBlockedThreads(1)) << "step " << i;
        SimClock::Advance(kMs);
    }
    loop.join();
    EXPECT_EQ(polls, 50);
}

TEST_F(SimClockTest, BadWaitArgumentsAreRefused) {
    std::uint32_t word = 0;
    std::uint32_t zero = 0;
    EXPECT_FALSE(WaitOnAddress(&word, &zero, 3, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(WaitOnAddress(nullptr, &zero, 4, 0));
    EXPECT_FALSE(WaitOnAddress(&word, nullptr, 4, 0));
    alignas(8) unsigned char bytes[16] = {};
    EXPECT_FALSE(WaitOnAddress(bytes + 1, &zero, 4, 0));  // misaligned
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SimClockTest, OnTheRealClockAWaitTimesOutInRealTime) {
    std::uint64_t word = 5;
    std::uint64_t same = 5;
    const std::int64_t start = Qpc();
    EXPECT_FALSE(WaitOnAddress(&word, &same, sizeof word, 2));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_GE(Qpc() - start, 2 * kMs);
    std::uint64_t other = 6;
    EXPECT_TRUE(WaitOnAddress(&word, &other, sizeof word, INFINITE));  // differs already
}

// Leaving the manual clock (as every fixture does at its end) ends the waits
// begun on it as timed out, however far their deadline, rather than hang.
TEST_F(SimClockTest, SwitchingBackToTheRealClockReleasesWaiters) {
    SimClock::UseManualClock(true);
    std::thread sleeper([] { Sleep(100'000'000); });
    BOOL woken = TRUE;
    std::thread waiter([&] {
        std::uint32_t word = 0, zero = 0;
        woken = WaitOnAddress(&word, &zero, sizeof word, 0xFFFFFFFE);
    });
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(2));
    SimMachine::Reset();
    sleeper.join();
    waiter.join();
    EXPECT_FALSE(woken);
    EXPECT_EQ(SimClock::BlockedThreads(), 0);
}
