#pragma once
// Time of the simulated machine, behind QueryPerformanceCounter, Sleep and the
// multimedia timer resolution, with counters tests read.
//
// The performance counter runs at 10 MHz from the monotonic clock. A test can
// switch to a manual clock: the counter then moves only by Advance and by
// Sleep, which advances it instead of sleeping.
#include <cstdint>

class SimClock {
public:
    static constexpr std::int64_t kFrequency = 10'000'000;

    static std::int64_t Now();  // performance-counter ticks
    static void UseManualClock(bool manual);
    static bool IsManual();
    static void Advance(std::int64_t ticks);

    // What Sleep and timeBeginPeriod/timeEndPeriod were asked since the last Reset.
    static void CountSleep(std::uint32_t milliseconds);
    static int SleepCalls();
    static int ZeroSleeps();                    // Sleep(0) calls
    static std::uint64_t SleptMilliseconds();  // sum of the non-zero sleeps
    static int SleepsWithRaisedResolution();   // non-zero sleeps while a period was raised
    static void CountPeriod(bool begin);
    static int PeriodBegins();
    static int PeriodEnds();
    static int RaisedPeriods();  // begins minus ends

    static void Reset();  // real clock, counters 0
};
