#pragma once
// A capture source run through the function table for a few seconds, as the
// source benchmarks measure it: frames delivered, the process's CPU time, the
// time stamps each frame carries (start of the encoder's step, input picture
// ready, hand-off to the delivery thread), the delivery thread's own CPU time
// and the stand-in meter's figures, all per frame.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "DoZevivArerAz.h"
#include "SimMeter.h"
#include "VideoSource/CVideoSource.h"
#include "VideoSource/SourceTime.h"

namespace source_run {

inline std::uint64_t ClockNs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// What the data callback adds up, on the delivery thread.
struct Delivery {
    std::atomic<u64> frames{0};
    std::atomic<u64> inputTicks{0};    // sum of tInput - tStart: capture, conversion, waits for the desktop
    std::atomic<u64> encodeTicks{0};   // sum of tHandoff - tInput: the encoder's step
    std::atomic<u64> deliverTicks{0};  // sum of callback arrival - tHandoff: the hand-off
    std::atomic<u64> bytes{0};
    std::atomic<u64> deliveryCpuNs{0};  // the delivery thread's CPU clock at its last callback
};

inline void OnData(CVideoSource* source, const uint8_t*, uint32_t size, uint64_t tStart, uint64_t tInput, int32_t,
                   void* ctx) {
    auto* d = static_cast<Delivery*>(ctx);
    const u64 now = CounterNow();
    // The callback runs inside the delivery thread's step, which holds the
    // frame in the slot until it returns.
    const u64 tHandoff = source->pendingFrame ? source->pendingFrame->tHandoff : tInput;
    d->frames.fetch_add(1, std::memory_order_relaxed);
    d->inputTicks.fetch_add(tInput - tStart, std::memory_order_relaxed);
    d->encodeTicks.fetch_add(tHandoff - tInput, std::memory_order_relaxed);
    d->deliverTicks.fetch_add(now - tHandoff, std::memory_order_relaxed);
    d->bytes.fetch_add(size, std::memory_order_relaxed);
    d->deliveryCpuNs.store(ClockNs(CLOCK_THREAD_CPUTIME_ID), std::memory_order_relaxed);
}

// Per frame of the measured seconds.
struct Figures {
    u64 frames = 0;
    double fps = 0, kbitPerSecond = 0;
    double cpuMs = 0;         // the process's CPU time
    double inputMs = 0;       // wall, tStart to tInput
    double encodeMs = 0;      // wall, tInput to tHandoff
    double handoffMs = 0;     // wall, tHandoff to the callback
    double deliveryCpuMs = 0; // the delivery thread's CPU time
    SimMeterReading meter;    // totals over the measured seconds
    double CpuMs(SimMeterKind k) const { return PerFrame(meter[k].cpuNs); }
    double WallMs(SimMeterKind k) const { return PerFrame(meter[k].wallNs); }
    double StandInCpuMs() const { return PerFrame(meter.Total().cpuNs); }
    // Wall time of every stand-in but the waits, which other threads spend
    // at the same time.
    double StandInWallMs() const { return PerFrame(meter.Total().wallNs - meter[SimMeterKind::Wait].wallNs); }
    double PerFrame(u64 ns) const { return frames ? static_cast<double>(ns) * 1e-6 / static_cast<double>(frames) : 0; }
};

// Starts the source, lets it settle for warmUp seconds (thread mode, encoder),
// then measures for `seconds`; lap() is called as the measured seconds begin
// and as they end, for the caller's own counters. False when it does not start.
template <class Lap = void (*)()>
bool Measure(VcInterface* vc, CVideoSource* source, Delivery& delivery, double warmUp, double seconds, Figures* out,
             Lap lap = [] {}) {
    if (vc->VcSourceStart(source) != VideoStatus::Ok) return false;
    SimMeter::Enable(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
    const u64 f0 = delivery.frames.load(), i0 = delivery.inputTicks.load(), e0 = delivery.encodeTicks.load();
    const u64 h0 = delivery.deliverTicks.load(), b0 = delivery.bytes.load(), d0 = delivery.deliveryCpuNs.load();
    const SimMeterReading m0 = SimMeter::Read();
    const u64 c0 = ClockNs(CLOCK_PROCESS_CPUTIME_ID), w0 = ClockNs(CLOCK_MONOTONIC);
    lap();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    lap();
    Figures& f = *out;
    f.frames = delivery.frames.load() - f0;
    f.meter = SimMeter::Read().Since(m0);
    const u64 cpu = ClockNs(CLOCK_PROCESS_CPUTIME_ID) - c0, wall = ClockNs(CLOCK_MONOTONIC) - w0;
    const u64 deliveryCpu = delivery.deliveryCpuNs.load() - d0;
    const u64 inputTicks = delivery.inputTicks.load() - i0, encodeTicks = delivery.encodeTicks.load() - e0;
    const u64 handoffTicks = delivery.deliverTicks.load() - h0, bytes = delivery.bytes.load() - b0;
    SimMeter::Enable(false);
    if (f.frames == 0) return true;
    const double frames = static_cast<double>(f.frames);
    const double tickMs = 1e3 / static_cast<double>(CounterFrequency());
    f.fps = frames / (static_cast<double>(wall) * 1e-9);
    f.kbitPerSecond = static_cast<double>(bytes) * 8 / (static_cast<double>(wall) * 1e-9) / 1e3;
    f.cpuMs = f.PerFrame(cpu);
    f.inputMs = static_cast<double>(inputTicks) * tickMs / frames;
    f.encodeMs = static_cast<double>(encodeTicks) * tickMs / frames;
    f.handoffMs = static_cast<double>(handoffTicks) * tickMs / frames;
    f.deliveryCpuMs = f.PerFrame(deliveryCpu);
    return true;
}

// The source's log lines of its set-up, shown when a benchmark cannot run.
inline void KeepLog(const char* line, void* ctx) {
    auto* lines = static_cast<std::string*>(ctx);
    if (lines->size() < 4096) *lines += std::string(line) + "\n";
}

}  // namespace source_run
