#pragma once
// A meter of the time spent inside the simulated machine's heavy stand-ins
// (GDI copies, Present, GPU copies and maps, the video processor, duplication,
// the simulated codec engine) and in the kernel's timed waits. Those calls stand in for the operating system,
// the GPU and its driver: a benchmark takes their time out of a total to show
// what the engine itself costs.
//
// A stand-in opens a guard at its entry:
//
//   LONG SetBitmapBits(...) {
//       const SimMeterGuard meter(SimMeterKind::Gdi);
//       ...
//
// Only the outermost guard of a thread counts, so a stand-in that calls
// another is counted once, under the outer one's kind. Each guard adds the
// calling thread's CPU time (CLOCK_THREAD_CPUTIME_ID) and the wall time spent
// inside to its kind. Counting is off until a benchmark turns it on; while it
// is off a guard costs a relaxed load and a thread-local counter.
#include <cstddef>
#include <cstdint>

enum class SimMeterKind : unsigned {
    Gdi,             // GDI drawing core: bitmap bits, blits, fills, DIB reads
    Present,         // swap chain Present
    D3dCopy,         // device context copies, Map/Unmap, UpdateSubresource
    VideoProcessor,  // the simulated video processor's blit
    Capture,         // output duplication's frame acquisition
    CodecEncode,     // the simulated codec engine's encode sessions
    CodecDecode,     // the simulated codec engine's decode sessions
    Wait,            // the kernel's timed waits: Sleep, WaitOnAddress, events
    Count
};

struct SimMeterFigures {
    std::uint64_t calls = 0;   // outermost guards closed
    std::uint64_t cpuNs = 0;   // thread CPU time inside them
    std::uint64_t wallNs = 0;  // wall time inside them
};

// What the meter has counted: one row per kind.
struct SimMeterReading {
    SimMeterFigures kinds[static_cast<std::size_t>(SimMeterKind::Count)];

    const SimMeterFigures& operator[](SimMeterKind k) const { return kinds[static_cast<std::size_t>(k)]; }
    // Every kind together.
    SimMeterFigures Total() const;
    // What was counted between `earlier` and this reading.
    SimMeterReading Since(const SimMeterReading& earlier) const;
};

namespace SimMeter {
// Counting on or off for every thread (off at start).
void Enable(bool on);
bool Enabled();
SimMeterReading Read();
// Sets every figure to 0.
void Clear();
// A short lower-case name of the kind ("gdi", "present", ...), for tables.
const char* Name(SimMeterKind kind);
// Adds CPU time that helper threads spent on this thread's behalf to the kind
// of its outermost open guard (a stand-in that splits its work over threads
// reports their time here, so it counts as its own); nothing while no guard
// of this thread is counting. The wall time stays the guard's own.
void AddHelperCpu(std::uint64_t ns);
// The calling thread's CPU time in nanoseconds (CLOCK_THREAD_CPUTIME_ID).
std::uint64_t ThreadCpuNs();
}  // namespace SimMeter

class SimMeterGuard {
public:
    explicit SimMeterGuard(SimMeterKind kind);
    ~SimMeterGuard();
    SimMeterGuard(const SimMeterGuard&) = delete;
    SimMeterGuard& operator=(const SimMeterGuard&) = delete;

private:
    SimMeterKind kind_;
    bool timing_ = false;
    std::uint64_t cpu0_ = 0, wall0_ = 0;
};
