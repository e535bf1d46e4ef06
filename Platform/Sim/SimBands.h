#pragma once
// Work of the simulated GPU split in bands of rows over a few threads, as a
// GPU's many units would share it. Each band must write only its own rows and
// read what no band writes, so the result is the same however the rows are
// split. The helpers' CPU time goes to the caller's meter guard
// (SimMeter::AddHelperCpu), the wall time stays the caller's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "SimMeter.h"

constexpr std::size_t kSimMaxBands = 4;

// Runs task(i) for every i in [0, n) (n at most kSimMaxBands) at once: task(0)
// on the calling thread, the others on helper threads that live as long as
// the process; answers the helpers' CPU time. While another caller holds the
// helpers (or none can be had) the calling thread runs every task itself.
std::uint64_t SimRunBands(std::size_t n, const std::function<void(std::size_t)>& task);

// Runs band(begin, end) over rows [0, rows) in whole steps of `step` rows, on
// up to `bands` threads, the caller's among them, and adds the helpers' CPU
// time to the caller's meter guard.
template <class Band>
void SimInBands(std::uint32_t rows, std::uint32_t step, std::size_t bands, const Band& band) {
    const std::size_t units = (static_cast<std::size_t>(rows) + step - 1) / step;
    const std::size_t n = std::max<std::size_t>(1, std::min({bands, kSimMaxBands, units}));
    if (n == 1) {
        band(std::uint32_t{0}, rows);
        return;
    }
    auto bound = [&](std::size_t i) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(rows, units * i / n * step));
    };
    SimMeter::AddHelperCpu(SimRunBands(n, [&](std::size_t i) { band(bound(i), bound(i + 1)); }));
}
