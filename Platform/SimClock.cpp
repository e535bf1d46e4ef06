#include "SimClock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

namespace {
std::atomic<bool> g_manual{false};
std::atomic<std::thread::id> g_driver{};
std::atomic<std::int64_t> g_manualTicks{0};
std::atomic<int> g_sleepCalls{0};
std::atomic<int> g_zeroSleeps{0};
std::atomic<std::uint64_t> g_sleptMs{0};
std::atomic<int> g_raisedSleeps{0};
std::atomic<int> g_periodBegins{0};
std::atomic<int> g_periodEnds{0};

// Every timed wait sleeps on this one condition: a change of the clock, of the
// manual mode or of any waited-for state wakes them all, and each looks again.
std::mutex g_waitLock;
std::condition_variable g_changed;
// Deadlines of the threads waiting on the manual clock, guarded by g_waitLock.
// A thread whose deadline the clock has passed is no longer blocked on it,
// even before it has woken up.
std::multiset<std::int64_t> g_deadlines;

int CountBlocked() {
    return static_cast<int>(std::distance(g_deadlines.upper_bound(g_manualTicks), g_deadlines.end()));
}

std::int64_t RealTicks() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return ns / 100;
}

// ticks + delta without passing the end of the range.
std::int64_t SaturatingAdd(std::int64_t ticks, std::int64_t delta) {
    if (delta > 0 && ticks > SimClock::kForever - delta) return SimClock::kForever;
    return ticks + delta;
}
}  // namespace

std::int64_t SimClock::Now() {
    if (g_manual) return g_manualTicks;
    return RealTicks();
}

void SimClock::UseManualClock(bool manual) {
    {
        std::lock_guard<std::mutex> hold(g_waitLock);
        if (manual) {
            if (!g_manual) g_manualTicks = RealTicks();
            g_driver = std::this_thread::get_id();
        }
        g_manual = manual;
    }
    g_changed.notify_all();
}

bool SimClock::IsManual() { return g_manual; }

void SimClock::Advance(std::int64_t ticks) {
    if (ticks <= 0) return;
    {
        std::lock_guard<std::mutex> hold(g_waitLock);
        g_manualTicks = SaturatingAdd(g_manualTicks, ticks);
    }
    g_changed.notify_all();
}

bool SimClock::WaitUntil(std::int64_t deadline, const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> hold(g_waitLock);
    const bool startedManual = g_manual;
    for (;;) {
        if (ready()) return true;
        // A deadline of the manual clock means nothing to the real one: a wait
        // that outlives the manual clock (a test ending) ends as timed out.
        if (startedManual && !g_manual) return false;
        if (g_manual) {
            if (g_manualTicks >= deadline) return false;
            if (g_driver == std::this_thread::get_id() && deadline != kForever) {
                // Nobody else moves the clock for the thread that drives it.
                g_manualTicks = deadline;
                hold.unlock();
                g_changed.notify_all();
                hold.lock();
                return ready();
            }
            if (deadline == kForever) {
                g_changed.wait(hold);
                continue;
            }
            const auto entry = g_deadlines.insert(deadline);
            g_changed.notify_all();  // for WaitForBlockedThreads
            g_changed.wait(hold);
            g_deadlines.erase(entry);
            continue;
        }
        if (deadline == kForever) {
            g_changed.wait(hold);
            continue;
        }
        const std::int64_t left = deadline - RealTicks();
        if (left <= 0) return ready();
        // Woken early by any change, the loop looks at the clock's mode again;
        // a far deadline is waited for in steps of a day.
        constexpr std::int64_t kDay = 86'400 * kFrequency;
        g_changed.wait_for(hold, std::chrono::nanoseconds((left < kDay ? left : kDay) * 100));
    }
}

bool SimClock::WaitFor(std::int64_t ticks, const std::function<bool()>& ready) {
    return WaitUntil(SaturatingAdd(Now(), ticks), ready);
}

void SimClock::Notify() {
    { std::lock_guard<std::mutex> hold(g_waitLock); }
    g_changed.notify_all();
}

int SimClock::BlockedThreads() {
    std::lock_guard<std::mutex> hold(g_waitLock);
    return CountBlocked();
}

bool SimClock::WaitForBlockedThreads(int n) {
    std::unique_lock<std::mutex> hold(g_waitLock);
    return g_changed.wait_for(hold, std::chrono::seconds(20), [n] { return CountBlocked() >= n; });
}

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
    {
        std::lock_guard<std::mutex> hold(g_waitLock);
        g_manual = false;
        g_driver = std::thread::id{};
        g_manualTicks = 0;
    }
    g_changed.notify_all();
    g_sleepCalls = 0;
    g_zeroSleeps = 0;
    g_sleptMs = 0;
    g_raisedSleeps = 0;
    g_periodBegins = 0;
    g_periodEnds = 0;
}
