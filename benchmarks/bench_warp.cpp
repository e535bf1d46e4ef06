// The affine warp at 640x480, a 30-degree turn, through the portable driver
// (level 0) and the accelerated one (level 1), for the nearest, linear and cubic
// kernels of 8-bit one- and four-channel images.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Pixel/Rotate/PixWarp.h"

namespace {

constexpr int kW = 640, kH = 480;

// Source and destination of equal size, tightly packed, so the pitch is kW times the channel
// count. The fixed seed gives both levels and each kernel the same bytes for a given channel
// count.
struct Images {
    std::vector<u8> src, dst;
    explicit Images(int channels)
        : src(std::size_t(kW) * kH * channels), dst(std::size_t(kW) * kH * channels) {
        std::mt19937 gen(3);
        for (auto& b : src) b = static_cast<u8>(gen());
    }
};

void Warp(benchmark::State& state, i32 level, i32 layout, i32 interp) {
    const int channels = layout == PixC4 ? 4 : 1;
    Images images(channels);
    const double t = 30.0 / 180 * 3.141592653589793;
    // Two rows of x factor, y factor and shift: about 0.866, 0.5, 120 and -0.5, 0.866, 300. The
    // matrix takes (0, 0) to (120, 300).
    const PixAffineCoeffs c = {{std::cos(t), std::sin(t), 120, -std::sin(t), std::cos(t), 300}};
    for (auto _ : state) {
        const PixStatus s = g_pixWarpAffineLevels[level](
            images.src.data(), PixSize{kW, kH}, kW * channels, PixRect{0, 0, kW, kH},
            images.dst.data(), kW * channels, PixRect{0, 0, kW, kH}, layout, &c, interp);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void Register() {
    // Indexed by the interpolation constant itself, hence the empty entries; the names must follow
    // if those values change.
    const char* interpNames[] = {"", "Nearest", "Linear", "", "Cubic"};
    for (i32 layout : {PixC1, PixC4})
        for (i32 interp : {Nearest, Linear, Cubic})
            for (i32 level : {0, 1}) {
                const std::string name = std::string("Warp_8u_") + (layout == PixC1 ? "C1_" : "C4_") +
                                         interpNames[interp] + "/level" + std::to_string(level);
                // Captured by value, because the lambda runs after these loops have ended. The
                // loops register 12 benchmarks, with names such as Warp_8u_C4_Cubic/level1.
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                    Warp(s, level, layout, interp);
                });
            }
}

}  // namespace

int main(int argc, char** argv) {
    // Registration must come before the run call, which sees just the benchmarks registered by
    // then.
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
