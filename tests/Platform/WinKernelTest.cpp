#include <gtest/gtest.h>

#include <string>

#include "SimMachineTest.h"
#include "WinKernel.h"

class WinKernelTest : public SimMachineTest {};

namespace {
std::string Convert(const std::u16string& text, int length = -1) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "<failed>";
    std::string out(static_cast<std::size_t>(n), '\x7f');
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.c_str(), length, out.data(), n, nullptr, nullptr), n);
    return out;
}
}  // namespace

TEST_F(WinKernelTest, WideCharToMultiByteWritesUtf8) {
    EXPECT_EQ(Convert(u"DISPLAY1"), std::string("DISPLAY1\0", 9));
    EXPECT_EQ(Convert(u"caf\u00e9 \u20ac"), std::string("caf\xc3\xa9 \xe2\x82\xac\0", 10));
    EXPECT_EQ(Convert(u"\U0001F600"), std::string("\xf0\x9f\x98\x80\0", 5));
    EXPECT_EQ(Convert(u"a\xD800" "b"), std::string("a\xef\xbf\xbd" "b\0", 6));  // lone surrogate
    EXPECT_EQ(Convert(u"abc", 2), "ab");  // an explicit length has no terminator
}

TEST_F(WinKernelTest, WideCharToMultiByteRefusesWhatItCannotDo) {
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abcdef", -1, out, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a", -1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, -1, nullptr, 0, nullptr, nullptr), 0);
    BOOL used = FALSE;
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
    EXPECT_EQ(b.QuadPart - a.QuadPart, 1234 + 50'000'000);
}

TEST_F(WinKernelTest, SleepAndTimerPeriodsAreCounted) {
    SimClock::UseManualClock(true);
    Sleep(0);
    Sleep(3);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    Sleep(4);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(SimClock::SleepCalls(), 3);
    EXPECT_EQ(SimClock::ZeroSleeps(), 1);
    EXPECT_EQ(SimClock::SleptMilliseconds(), 7u);
    EXPECT_EQ(SimClock::SleepsWithRaisedResolution(), 1);
    EXPECT_EQ(SimClock::PeriodBegins(), 1);
    EXPECT_EQ(SimClock::RaisedPeriods(), 0);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}
