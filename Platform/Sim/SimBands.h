#pragma once
// Work of the simulated GPU split in bands of rows over a few threads, as a
// GPU's many units would share it. Each band must write only its own rows and
// read what no band writes, so the result is the same however the rows are
// split. The helpers' CPU time goes to the caller's meter guard
// (SimMeter::AddHelperCpu), the wall time stays the caller's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "SimMeter.h"

constexpr std::size_t kSimMaxBands = 4;

// Runs band(begin, end) over rows [0, rows) in whole steps of `step` rows,
// on up to `bands` threads, the caller's among them (one band: the caller
// alone). Without a thread to be had, the caller does the rest.
template <class Band>
void SimInBands(std::uint32_t rows, std::uint32_t step, std::size_t bands, const Band& band) {
    const std::size_t units = (static_cast<std::size_t>(rows) + step - 1) / step;
    std::size_t n = std::min<std::size_t>(bands, std::max(1u, std::thread::hardware_concurrency()));
    n = std::max<std::size_t>(1, std::min(n, units));
    auto bound = [&](std::size_t i) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(rows, units * i / n * step));
    };
    if (n == 1) {
        band(std::uint32_t{0}, rows);
        return;
    }
    std::vector<std::uint64_t> cpu(n, 0);
    std::vector<std::thread> helpers;
    helpers.reserve(n - 1);
    std::size_t started = 1;
    for (; started < n; ++started) {
        try {
            helpers.emplace_back([&, started] {
                const std::uint64_t t0 = SimMeter::ThreadCpuNs();
                band(bound(started), bound(started + 1));
                cpu[started] = SimMeter::ThreadCpuNs() - t0;
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    band(std::uint32_t{0}, bound(1));
    band(bound(started), rows);
    for (std::thread& t : helpers) t.join();
    std::uint64_t helperCpu = 0;
    for (std::uint64_t c : cpu) helperCpu += c;
    SimMeter::AddHelperCpu(helperCpu);
}
