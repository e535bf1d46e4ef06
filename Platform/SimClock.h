#pragma once
// Time of the simulated machine: the one source of time behind
// QueryPerformanceCounter, Sleep and every timed wait of the kernel services,
// with counters tests read.
//
// The performance counter runs at 10 MHz from the monotonic clock. A test can
// switch to a manual clock, which moves only when the test moves it:
// - the thread that switched it on drives it: Advance, and its own Sleep and
//   timed waits, move the clock forward (to the wait's deadline, since nothing
//   else would);
// - every other thread in a timed wait blocks until its condition holds or the
//   driving thread has moved the clock past its deadline.
// So a test of rates and timeouts runs its threads in lock step: it waits until
// the threads it drives are blocked on the clock, then advances.
#include <cstdint>
#include <functional>

class SimClock {
public:
    static constexpr std::int64_t kFrequency = 10'000'000;
    static constexpr std::int64_t kTicksPerMillisecond = kFrequency / 1000;
    static constexpr std::int64_t kForever = INT64_MAX;  // a deadline that never comes

    static std::int64_t Now();  // performance-counter ticks
    static void UseManualClock(bool manual);
    static bool IsManual();
    // Moves the manual clock forward and wakes every wait whose deadline passed.
    static void Advance(std::int64_t ticks);

    // The wait behind every timed wait of the kernel services: blocks until
    // ready() answers true or the clock reaches deadline (ticks), and answers
    // ready()'s last answer. ready() runs under the clock's wait lock, so it
    // only reads (it must not call back into the clock); whoever changes what it
    // reads calls Notify afterwards.
    static bool WaitUntil(std::int64_t deadline, const std::function<bool()>& ready);
    // The same with a deadline that many ticks from now.
    static bool WaitFor(std::int64_t ticks, const std::function<bool()>& ready);
    static void Notify();

    // Threads that wait on the manual clock for a deadline still to come.
    static int BlockedThreads();
    // Blocks the caller until at least n threads wait on the manual clock;
    // false when that has not happened within a generous real-time bound (a
    // guard against a hanging test, not a measure).
    static bool WaitForBlockedThreads(int n);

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

    // Real clock, counters 0. Waits begun on the manual clock end as timed out.
    static void Reset();
};
