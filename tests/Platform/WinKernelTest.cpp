/*
 * Checks simulated kernel calls from the caller's side: UTF-16 text turned into UTF-8, the
 * performance counter, sleeps and timer periods, and events with the waits on them. Sleeps, the
 * counter and timed waits share one clock. Once a test makes it manual, Sleep moves it forward at
 * once, while a timed wait blocks its thread until the event is set or the test advances the clock
 * to the deadline. A fault armed for one call makes the next call of that name fail with the given
 * error, and the call after it works again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "SimClock.h"
#include "SimFaults.h"
#include "SimKernelEvents.h"
#include "SimMachineTest.h"
#include "WinKernel.h"
#include "WtsSession.h"

class WinKernelTest : public SimMachineTest {};

namespace {
// Converts in two calls, as callers do: the first, without a buffer, gives the size, and the
// second must write just that many bytes. A length of -1 counts the terminator, so the result then
// ends in a zero byte.
std::string Convert(const std::u16string& text, int length = -1) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "<failed>";
    // Filled with a byte the expected texts do not contain, so a byte left unwritten shows up in
    // the comparison.
    std::string out(static_cast<std::size_t>(n), '\x7f');
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.c_str(), length, out.data(), n, nullptr, nullptr), n);
    return out;
}
}  // namespace

TEST_F(WinKernelTest, WideCharToMultiByteWritesUtf8) {
    EXPECT_EQ(Convert(u"DISPLAY1"), std::string("DISPLAY1\0", 9));
    EXPECT_EQ(Convert(u"caf\u00e9 \u20ac"), std::string("caf\xc3\xa9 \xe2\x82\xac\0", 10));
    // One character outside the basic plane is two UTF-16 units, and must become one sequence of
    // four bytes, not two of three.
    EXPECT_EQ(Convert(u"\U0001F600"), std::string("\xf0\x9f\x98\x80\0", 5));
    // The lone surrogate becomes U+FFFD. The literals are split because the b after the escape
    // would otherwise be read as another hex digit.
    EXPECT_EQ(Convert(u"a\xD800" "b"), std::string("a\xef\xbf\xbd" "b\0", 6));  // lone surrogate
    EXPECT_EQ(Convert(u"abc", 2), "ab");  // an explicit length has no terminator
}

TEST_F(WinKernelTest, WideCharToMultiByteRefusesWhatItCannotDo) {
    char out[4] = {'x', 'x', 'x', 'x'};
    // Six letters and the terminator need seven bytes, and the buffer has four.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abcdef", -1, out, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a", -1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, -1, nullptr, 0, nullptr, nullptr), 0);
    BOOL used = FALSE;
    // With CP_UTF8 the pointer for the used default character must be null, so passing one is
    // refused.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, nullptr, 0, nullptr, &used), 0);
    SimFaults::Arm("WideCharToMultiByte", 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a", -1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(WinKernelTest, PerformanceCounterRunsAtTenMegahertz) {
    LARGE_INTEGER f{}, a{}, b{};
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 10'000'000);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    Sleep(2);
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // One tick is 100 ns, so 2 ms are 20,000 ticks. There is no upper bound, since a real sleep
    // may last longer.
    EXPECT_GE(b.QuadPart - a.QuadPart, 20'000);  // at least the 2 ms slept
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST_F(WinKernelTest, ManualClockMovesOnlyWhenTold) {
    SimClock::UseManualClock(true);
    LARGE_INTEGER a{}, b{};
    QueryPerformanceCounter(&a);
    QueryPerformanceCounter(&b);
    EXPECT_EQ(a.QuadPart, b.QuadPart);
    SimClock::Advance(1234);
    Sleep(5000);  // advances the manual clock instead of sleeping
    QueryPerformanceCounter(&b);
    // Advance counts in ticks and Sleep in milliseconds: 5000 ms at 10,000 ticks each are
    // 50,000,000.
    EXPECT_EQ(b.QuadPart - a.QuadPart, 1234 + 50'000'000);
}

TEST_F(WinKernelTest, SleepAndTimerPeriodsAreCounted) {
    SimClock::UseManualClock(true);
    Sleep(0);
    Sleep(3);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    Sleep(4);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    // Sleep(0) counts as a call and as a zero sleep but adds no time, so the total is 3 + 4 = 7
    // ms. Only Sleep(4) falls between timeBeginPeriod and timeEndPeriod.
    EXPECT_EQ(SimClock::SleepCalls(), 3);
    EXPECT_EQ(SimClock::ZeroSleeps(), 1);
    EXPECT_EQ(SimClock::SleptMilliseconds(), 7u);
    EXPECT_EQ(SimClock::SleepsWithRaisedResolution(), 1);
    EXPECT_EQ(SimClock::PeriodBegins(), 1);
    EXPECT_EQ(SimClock::RaisedPeriods(), 0);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

// Events: an auto-reset event lets one wait through per SetEvent, a
// manual-reset one every wait until ResetEvent; waits on the manual clock end
// only when the test moves time past their timeout.
TEST_F(WinKernelTest, EventsLetWaitsThroughAsTheirKindSays) {
    const int before = SimOpenEventCount();
    const struct {
        BOOL manual;
        BOOL initial;
        std::vector<DWORD> waits;  // three zero-time waits after creation, then after one SetEvent
    } cases[] = {
        {FALSE, FALSE, {WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT}},
        {FALSE, TRUE, {WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT}},
        {TRUE, FALSE, {WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0}},
        {TRUE, TRUE, {WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        HANDLE e = CreateEventW(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(e, nullptr);
        std::vector<DWORD> got;
        // A timeout of zero asks without blocking, but still uses up the signal of an auto-reset
        // event.
        for (int i = 0; i < 3; ++i) got.push_back(WaitForSingleObject(e, 0));
        EXPECT_TRUE(SetEvent(e));
        for (int i = 0; i < 3; ++i) got.push_back(WaitForSingleObject(e, 0));
        EXPECT_EQ(got, c.waits);
        EXPECT_TRUE(ResetEvent(e));
        // This matters for the manual-reset events, which would otherwise still be signalled; the
        // auto-reset ones were already emptied by the waits.
        EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "reset";
        EXPECT_TRUE(CloseHandle(e));
    }
    EXPECT_EQ(SimOpenEventCount(), before);
}

TEST_F(WinKernelTest, AnEventWaitEndsWithTheSignalOrTheManualClock) {
    SimClock::UseManualClock(true);
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // WAIT_FAILED stands for "not finished yet" and is polled from the test's thread, hence the
    // atomic. The second result is read only after the join, so it can be a plain variable.
    std::atomic<DWORD> first{WAIT_FAILED};
    DWORD second = 0;
    std::thread waiter([&] {
        first = WaitForSingleObject(e, 20000);
        second = WaitForSingleObject(e, 20000);
    });
    // Time may move only once the waiter is blocked; otherwise its deadline would be counted from
    // a later start.
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    const std::int64_t start = SimClock::Now();
    EXPECT_TRUE(SetEvent(e));
    // The first wait has ended (its deadline no longer counts) before the second is looked for.
    while (first == WAIT_FAILED) std::this_thread::yield();
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    // The clock has not moved since the start, so the second deadline is start + 20000 ms. This
    // stops one millisecond short of it, and the next step reaches it exactly.
    SimClock::Advance(19999 * SimClock::kTicksPerMillisecond);
    EXPECT_EQ(SimClock::BlockedThreads(), 1) << "not yet timed out";
    SimClock::Advance(SimClock::kTicksPerMillisecond);
    waiter.join();
    EXPECT_EQ(first, static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(second, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(SimClock::Now(), start + 20000 * SimClock::kTicksPerMillisecond);
    EXPECT_TRUE(CloseHandle(e));
}

TEST_F(WinKernelTest, EventCallsRefuseWhatIsNotAnOpenEvent) {
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(e));
    // Three kinds of bad handle: null, one already closed, and a number that no call returned.
    for (HANDLE h : {static_cast<HANDLE>(nullptr), e, reinterpret_cast<HANDLE>(std::uintptr_t{0x1234})}) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_FAILED));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_FALSE(ResetEvent(h));
    }
    EXPECT_FALSE(CloseHandle(e)) << "closed once only";
    // Events with a name are refused.
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    SimFaults::Arm("CreateEventW", 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    SimFaults::Arm("WaitForSingleObject", 1, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_FAILED));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The injected failure did not harm the event: it is still signalled and open.
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(CloseHandle(e));
}
