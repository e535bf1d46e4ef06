// Right-angle turns at 1920x1080, each beside libyuv's nearest equivalent in the
// same run. A summary at the end prints our time over libyuv's.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Pixel/Rotate/PictureOps.h"
#include "RatioReporter.h"
#include "Pixel/Rotate/PixRotate.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kCW = kW / 2, kCH = kH / 2;

struct Buffers {
    std::vector<u8> i420 = BenchRandomBytes(std::size_t(kW) * kH * 3 / 2, 1);
    std::vector<u8> outI420 = std::vector<u8>(std::size_t(kW) * kH * 3 / 2);
    std::vector<u8> bgra = BenchRandomBytes(std::size_t(kW) * 4 * kH, 2);
    std::vector<u8> outBgra = std::vector<u8>(std::size_t(kW) * 4 * kH);
};
Buffers& B() {
    static Buffers b;
    return b;
}

// The tight I420 turned by rotation through libyuv: the turned chroma pitch is
// the turned luma pitch halved.
void LibyuvI420(libyuv::RotationMode mode, int turnedW) {
    Buffers& b = B();
    const u8* y = b.i420.data();
    const u8* u = y + kW * kH;
    const u8* v = u + kCW * kCH;
    u8* dy = b.outI420.data();
    u8* du = dy + kW * kH;
    u8* dv = du + kCW * kCH;
    libyuv::I420Rotate(y, kW, u, kCW, v, kCW, dy, turnedW, du, turnedW / 2, dv, turnedW / 2, kW, kH,
                       mode);
}

std::vector<BenchCase> Cases() {
    Buffers& b = B();
    return {
        {"RotateI420_90", [&b] { RotateI420(b.i420.data(), kW, kW, kH, b.outI420.data(), kH, 90); },
         [] { LibyuvI420(libyuv::kRotate90, kH); }, std::size_t(kW) * kH * 3 / 2},
        // libyuv turns NV12 into I420; ours turns NV12 into NV12.
        {"RotateNv12_90",
         [&b] { RotateNv12(b.i420.data(), kW, kW, kH, b.outI420.data(), kH, 90); },
         [&b] {
             const u8* y = b.i420.data();
             u8* dy = b.outI420.data();
             libyuv::NV12ToI420Rotate(y, kW, y + kW * kH, kW, dy, kH, dy + kW * kH, kH / 2,
                                      dy + kW * kH + kCW * kCH, kH / 2, kW, kH, libyuv::kRotate90);
         },
         std::size_t(kW) * kH * 3 / 2},
        {"RotateI420_180",
         [&b] { RotateI420(b.i420.data(), kW, kW, kH, b.outI420.data(), kW, 180); },
         [] { LibyuvI420(libyuv::kRotate180, kW); }, std::size_t(kW) * kH * 3 / 2},
        // A quarter turn clockwise is 270 degrees of the primitive (positive angles
        // turn counter-clockwise as displayed).
        {"RotateC4_90",
         [&b] {
             PixRotate_8u_C4(b.bgra.data(), PixSize{kW, kH}, kW * 4, PixRect{0, 0, kW, kH},
                             b.outBgra.data(), kH * 4, PixRect{0, 0, kH, kW}, 270.0, kH - 1, 0,
                             Nearest);
         },
         [&b] {
             libyuv::ARGBRotate(b.bgra.data(), kW * 4, b.outBgra.data(), kH * 4, kW, kH,
                                libyuv::kRotate90);
         },
         std::size_t(kW) * 4 * kH},
        {"RotateC4_180",
         [&b] {
             PixRotate_8u_C4(b.bgra.data(), PixSize{kW, kH}, kW * 4, PixRect{0, 0, kW, kH},
                             b.outBgra.data(), kW * 4, PixRect{0, 0, kW, kH}, 180.0, kW - 1, kH - 1,
                             Nearest);
         },
         [&b] {
             libyuv::ARGBRotate(b.bgra.data(), kW * 4, b.outBgra.data(), kW * 4, kW, kH,
                                libyuv::kRotate180);
         },
         std::size_t(kW) * 4 * kH},
    };
}

}  // namespace

int main(int argc, char** argv) {
    return RatioReporter::RunAll(argc, argv, Cases(), "turn");
}
