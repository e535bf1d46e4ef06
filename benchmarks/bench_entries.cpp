// The picture entries of the function table (slots 41 to 46) at 1920x1080, called
// through the table as a host calls them, each beside libyuv's nearest equivalent
// and a plain copy in the same run. A summary at the end prints our time over
// libyuv's and over the copy's.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdio>
#include <vector>

#include "DoZevivArerAz.h"
#include "Interface/FunctionTable.h"
#include "RatioReporter.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kCW = kW / 2, kCH = kH / 2;
constexpr std::size_t kLuma = std::size_t(kW) * kH, kChroma = std::size_t(kCW) * kCH;
constexpr std::size_t k420Bytes = kLuma + 2 * kChroma, kBgraBytes = 4 * kLuma;

// One-buffer sources (I420 and NV12 have the same size) and destinations.
struct Buffers {
    std::vector<uint8_t> yuv = BenchRandomBytes(k420Bytes, 1);
    std::vector<uint8_t> out420 = std::vector<uint8_t>(k420Bytes);
    std::vector<uint8_t> outBgra = std::vector<uint8_t>(kBgraBytes);
    std::vector<uint8_t> outYuy2 = std::vector<uint8_t>(2 * kLuma);
};
Buffers& B() {
    static Buffers b;
    return b;
}

// The table, built once; null when out of memory.
VcInterface* TablePointer() {
    static VcInterface* table = VcBuildInterface();
    return table;
}
VcInterface& Table() { return *TablePointer(); }

std::vector<BenchCase> Cases() {
    Buffers& b = B();
    VcInterface& t = Table();
    const uint8_t* y = b.yuv.data();
    const uint8_t* u = y + kLuma;
    const uint8_t* v = u + kChroma;
    uint8_t* dy = b.out420.data();
    uint8_t* du = dy + kLuma;
    uint8_t* dv = du + kChroma;
    return {
        {"41 I420ToBgra", [&b, &t] { t.VcI420ToBgra(b.yuv.data(), kW, b.outBgra.data(), 4 * kW, kW, kH); },
         [=, &b] { libyuv::I420ToARGB(y, kW, u, kCW, v, kCW, b.outBgra.data(), 4 * kW, kW, kH); },
         kBgraBytes},
        {"42 Nv12ToI420", [&b, &t] { t.VcNv12ToI420(b.yuv.data(), kW, b.out420.data(), kW, kW, kH); },
         [=] { libyuv::NV12ToI420(y, kW, y + kLuma, kW, dy, kW, du, kCW, dv, kCW, kW, kH); },
         k420Bytes},
        {"43 Nv12ToBgra", [&b, &t] { t.VcNv12ToBgra(b.yuv.data(), kW, b.outBgra.data(), 4 * kW, kW, kH); },
         [=, &b] { libyuv::NV12ToARGB(y, kW, y + kLuma, kW, b.outBgra.data(), 4 * kW, kW, kH); },
         kBgraBytes},
        {"44 I420ToYuy2", [&b, &t] { t.VcI420ToYuy2(b.yuv.data(), kW, b.outYuy2.data(), 2 * kW, kW, kH); },
         [=, &b] { libyuv::I420ToYUY2(y, kW, u, kCW, v, kCW, b.outYuy2.data(), 2 * kW, kW, kH); },
         2 * kLuma},
        // libyuv turns NV12 into I420; slot 45 turns NV12 into NV12.
        {"45 RotateNv12_90", [&b, &t] { t.VcRotateNv12(b.yuv.data(), kW, kW, kH, b.out420.data(), kH, 90); },
         [=] {
             libyuv::NV12ToI420Rotate(y, kW, y + kLuma, kW, dy, kH, du, kCH, dv, kCH, kW, kH,
                                      libyuv::kRotate90);
         },
         k420Bytes},
        {"46 RotateI420_90", [&b, &t] { t.VcRotateI420(b.yuv.data(), kW, kW, kH, b.out420.data(), kH, 90); },
         [=] {
             libyuv::I420Rotate(y, kW, u, kCW, v, kCW, dy, kH, du, kCH, dv, kCH, kW, kH,
                                libyuv::kRotate90);
         },
         k420Bytes},
    };
}

// Each entry must answer 1 on the benchmark's picture, or its time means nothing.
bool EntriesAnswerDone() {
    Buffers& b = B();
    VcInterface& t = Table();
    const int answers[] = {
        t.VcI420ToBgra(b.yuv.data(), kW, b.outBgra.data(), 4 * kW, kW, kH),
        t.VcNv12ToI420(b.yuv.data(), kW, b.out420.data(), kW, kW, kH),
        t.VcNv12ToBgra(b.yuv.data(), kW, b.outBgra.data(), 4 * kW, kW, kH),
        t.VcI420ToYuy2(b.yuv.data(), kW, b.outYuy2.data(), 2 * kW, kW, kH),
        t.VcRotateNv12(b.yuv.data(), kW, kW, kH, b.out420.data(), kH, 90),
        t.VcRotateI420(b.yuv.data(), kW, kW, kH, b.out420.data(), kH, 90)};
    bool all = true;
    for (int k = 0; k < 6; ++k)
        if (answers[k] != 1) {
            std::fprintf(stderr, "slot %d answered %d\n", 41 + k, answers[k]);
            all = false;
        }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (!TablePointer() || !EntriesAnswerDone()) return 1;
    return RatioReporter::RunAll(argc, argv, Cases(), "slot");
}
