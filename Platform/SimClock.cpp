#include "SimClock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<bool> g_manual{false};
std::atomic<std::int64_t> g_manualTicks{0};
std::atomic<int> g_sleepCalls{0};
std::atomic<int> g_zeroSleeps{0};
std::atomic<std::uint64_t> g_sleptMs{0};
std::atomic<int> g_raisedSleeps{0};
std::atomic<int> g_periodBegins{0};
std::atomic<int> g_periodEnds{0};
}  // namespace

std::int64_t SimClock::Now() {
    if (g_manual) return g_manualTicks;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return ns / 100;
}

void SimClock::UseManualClock(bool manual) {
    if (manual && !g_manual) g_manualTicks = Now();
    g_manual = manual;
}

bool SimClock::IsManual() { return g_manual; }

void SimClock::Advance(std::int64_t ticks) { g_manualTicks += ticks; }

void SimClock::CountSleep(std::uint32_t milliseconds) {
    ++g_sleepCalls;
    if (milliseconds == 0) {
        ++g_zeroSleeps;
        return;
    }
    g_sleptMs += milliseconds;
    if (RaisedPeriods() > 0) ++g_raisedSleeps;
}

int SimClock::SleepCalls() { return g_sleepCalls; }
int SimClock::ZeroSleeps() { return g_zeroSleeps; }
std::uint64_t SimClock::SleptMilliseconds() { return g_sleptMs; }
int SimClock::SleepsWithRaisedResolution() { return g_raisedSleeps; }

void SimClock::CountPeriod(bool begin) { ++(begin ? g_periodBegins : g_periodEnds); }
int SimClock::PeriodBegins() { return g_periodBegins; }
int SimClock::PeriodEnds() { return g_periodEnds; }
int SimClock::RaisedPeriods() { return g_periodBegins - g_periodEnds; }

void SimClock::Reset() {
    g_manual = false;
    g_manualTicks = 0;
    g_sleepCalls = 0;
    g_zeroSleeps = 0;
    g_sleptMs = 0;
    g_raisedSleeps = 0;
    g_periodBegins = 0;
    g_periodEnds = 0;
}
