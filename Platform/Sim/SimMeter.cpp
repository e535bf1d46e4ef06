/*
 * Adds up calls, CPU time and wall time per kind in process-wide counters. A guard's constructor
 * decides whether it counts and takes the start times; its destructor adds the differences. The
 * thread-local depth and kind link nested guards and helper time to the outermost guard. All
 * atomics are relaxed, so a Read taken while guards are closing can catch one of their figures
 * without the others.
 */
#include "SimMeter.h"

#include <time.h>

#include <atomic>

namespace {

// Count comes last in the enum, so its value is the number of real kinds; as a kind it also serves
// as "none".
constexpr std::size_t kKinds = static_cast<std::size_t>(SimMeterKind::Count);

struct Counters {
    std::atomic<std::uint64_t> calls{0}, cpuNs{0}, wallNs{0};
};

std::atomic<bool> g_enabled{false};
Counters g_counters[kKinds];
// Guards open on this thread: only the outermost one counts.
thread_local unsigned t_depth = 0;
// The kind of this thread's outermost guard while it counts, else Count.
thread_local SimMeterKind t_counting = SimMeterKind::Count;

std::uint64_t Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace

SimMeterFigures SimMeterReading::Total() const {
    SimMeterFigures sum;
    for (const SimMeterFigures& f : kinds) {
        sum.calls += f.calls;
        sum.cpuNs += f.cpuNs;
        sum.wallNs += f.wallNs;
    }
    return sum;
}

// Subtracts unsigned numbers, so earlier must really be the older reading with no Clear in
// between; otherwise the figures wrap to huge values.
SimMeterReading SimMeterReading::Since(const SimMeterReading& earlier) const {
    SimMeterReading d;
    for (std::size_t i = 0; i < kKinds; ++i) {
        d.kinds[i].calls = kinds[i].calls - earlier.kinds[i].calls;
        d.kinds[i].cpuNs = kinds[i].cpuNs - earlier.kinds[i].cpuNs;
        d.kinds[i].wallNs = kinds[i].wallNs - earlier.kinds[i].wallNs;
    }
    return d;
}

namespace SimMeter {

// Affects guards opened from now on: one already counting still adds its figures when it closes,
// and one opened while off stays uncounted.
void Enable(bool on) { g_enabled.store(on, std::memory_order_relaxed); }
bool Enabled() { return g_enabled.load(std::memory_order_relaxed); }

SimMeterReading Read() {
    SimMeterReading r;
    for (std::size_t i = 0; i < kKinds; ++i) {
        r.kinds[i].calls = g_counters[i].calls.load(std::memory_order_relaxed);
        r.kinds[i].cpuNs = g_counters[i].cpuNs.load(std::memory_order_relaxed);
        r.kinds[i].wallNs = g_counters[i].wallNs.load(std::memory_order_relaxed);
    }
    return r;
}

// A guard open across this call later adds its whole time, including the part before the clearing.
void Clear() {
    for (Counters& c : g_counters) {
        c.calls.store(0, std::memory_order_relaxed);
        c.cpuNs.store(0, std::memory_order_relaxed);
        c.wallNs.store(0, std::memory_order_relaxed);
    }
}

const char* Name(SimMeterKind kind) {
    switch (kind) {
    case SimMeterKind::Gdi: return "gdi";
    case SimMeterKind::Present: return "present";
    case SimMeterKind::D3dCopy: return "d3d copy/map";
    case SimMeterKind::VideoProcessor: return "video processor";
    case SimMeterKind::Capture: return "duplication";
    case SimMeterKind::CodecEncode: return "codec encode";
    case SimMeterKind::CodecDecode: return "codec decode";
    case SimMeterKind::Wait: return "wait";
    case SimMeterKind::Count: break;
    }
    return "?";
}

void AddHelperCpu(std::uint64_t ns) {
    // Count is one past the last row of g_counters, so this return also keeps the index in range.
    if (t_counting == SimMeterKind::Count) return;
    g_counters[static_cast<std::size_t>(t_counting)].cpuNs.fetch_add(ns, std::memory_order_relaxed);
}

std::uint64_t ThreadCpuNs() { return Now(CLOCK_THREAD_CPUTIME_ID); }

}  // namespace SimMeter

SimMeterGuard::SimMeterGuard(SimMeterKind kind) : kind_(kind) {
    // The depth goes up even when counting is off, because the destructor always lowers it. A
    // guard opened while off therefore also keeps the guards nested in it from counting.
    if (t_depth++ != 0 || !g_enabled.load(std::memory_order_relaxed)) return;
    timing_ = true;
    t_counting = kind;
    // Wall time is read first here and last in the destructor, so the measured CPU span lies
    // inside the wall span.
    wall0_ = Now(CLOCK_MONOTONIC);
    cpu0_ = Now(CLOCK_THREAD_CPUTIME_ID);
}

SimMeterGuard::~SimMeterGuard() {
    // Goes by the decision made at construction, not by the current switch, so start times that
    // were not taken are not used.
    if (timing_) {
        const std::uint64_t cpu = Now(CLOCK_THREAD_CPUTIME_ID) - cpu0_;
        const std::uint64_t wall = Now(CLOCK_MONOTONIC) - wall0_;
        Counters& c = g_counters[static_cast<std::size_t>(kind_)];
        c.calls.fetch_add(1, std::memory_order_relaxed);
        c.cpuNs.fetch_add(cpu, std::memory_order_relaxed);
        c.wallNs.fetch_add(wall, std::memory_order_relaxed);
        // From here until the next counting guard on this thread, AddHelperCpu adds nothing.
        t_counting = SimMeterKind::Count;
    }
    --t_depth;
}
