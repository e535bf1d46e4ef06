// Pixel-format conversions at 1920x1080, each beside libyuv's nearest equivalent
// in the same run. A summary at the end prints our time over libyuv's.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <random>
#include <vector>

#include "Pixel/Convert/PixConvert.h"
#include "RatioReporter.h"

namespace {

// Both sizes are even, so halving them for 4:2:0 chroma loses no row or column: 1920x1080 luma
// gives 960x540 chroma. An odd size would round down here and leave the chroma planes and strides
// short.
constexpr int kW = 1920, kH = 1080;
constexpr int kCW = kW / 2, kCH = kH / 2;

// One set of source and destination planes, shared by every case.
struct Buffers {
    // Fixed seeds give the same bytes in each run, and a different seed per buffer keeps the
    // planes from being copies of one another.
    std::vector<u8> rgba = Random(kW * 4 * kH, 1);  // 32-bit source pixels
    std::vector<u8> y = Random(kW * kH, 2);         // luma / 4:4:4 planes
    // Full-size chroma planes serve both layouts: 4:4:4 cases step through them with stride kW,
    // while 4:2:0 cases use stride kCW and touch only the first 960 * 540 = 518400 bytes.
    std::vector<u8> u = Random(kW * kH, 3);
    std::vector<u8> v = Random(kW * kH, 4);
    // Half the rows at full width: each row holds 960 U/V pairs, 1920 bytes, so its stride is kW
    // and not kCW.
    std::vector<u8> uv = Random(kW * kCH, 5);  // NV12 chroma
    std::vector<u8> rgb565 = Random(kW * 2 * kH, 6);
    std::vector<u8> bgr24 = Random(kW * 3 * kH, 7);
    std::vector<u8> yuy2 = Random(kW * 2 * kH, 8);
    // The destinations are zero-filled on construction, so their memory has already been written
    // once before a conversion is timed.
    std::vector<u8> outRgba = std::vector<u8>(kW * 4 * kH);
    std::vector<u8> outY = std::vector<u8>(kW * kH);
    std::vector<u8> outU = std::vector<u8>(kW * kH);
    std::vector<u8> outV = std::vector<u8>(kW * kH);
    std::vector<u8> outUV = std::vector<u8>(kW * kCH);
    std::vector<u8> out16 = std::vector<u8>(kW * 2 * kH);
    std::vector<u8> out24 = std::vector<u8>(kW * 3 * kH);

    static std::vector<u8> Random(std::size_t n, unsigned seed) {
        std::vector<u8> b(n);
        std::mt19937 gen(seed);
        // One 32-bit draw per byte, of which only the low eight bits are kept.
        for (auto& x : b) x = static_cast<u8>(gen());
        return b;
    }
};
// Built on the first call and kept until the program exits, so the references and plane pointers
// held by the case lambdas stay valid after Cases() returns.
Buffers& B() {
    static Buffers b;
    return b;
}

// Each case holds a name, our conversion, libyuv's counterpart and a byte count. The count is that
// of the larger side: BgrxToI420 reads 4 bytes a pixel and writes 1.5, so it gives 1920 * 4 * 1080
// = 8294400.
std::vector<BenchCase> Cases() {
    Buffers& b = B();
    // A local array, so the lambdas that use it capture it by value; a reference would dangle once
    // this function returns.
    const u8* yuvSrc[3] = {b.y.data(), b.u.data(), b.v.data()};
    const u8* yvuSrc[3] = {b.y.data(), b.v.data(), b.u.data()};
    return {
        {"BgrxToI420",
         [&b] {
             u8* d[3] = {b.outY.data(), b.outU.data(), b.outV.data()};
             const i32 s[3] = {kW, kCW, kCW};
             PixBgrxToI420(b.rgba.data(), kW * 4, d, s, kW, kH);
         },
         [&b] {
             libyuv::ARGBToI420(b.rgba.data(), kW * 4, b.outY.data(), kW, b.outU.data(), kCW,
                                b.outV.data(), kCW, kW, kH);
         },
         std::size_t(kW * 4 * kH)},
        {"BgrxToYv12",
         [&b] {
             // YV12 stores V before U, so the V buffer goes second. libyuv's side can then stay
             // ARGBToI420, which takes U and V as separate arguments.
             u8* d[3] = {b.outY.data(), b.outV.data(), b.outU.data()};
             const i32 s[3] = {kW, kCW, kCW};
             PixBgrxToYv12(b.rgba.data(), kW * 4, d, s, kW, kH);
         },
         [&b] {
             libyuv::ARGBToI420(b.rgba.data(), kW * 4, b.outY.data(), kW, b.outU.data(), kCW,
                                b.outV.data(), kCW, kW, kH);
         },
         std::size_t(kW * 4 * kH)},
        {"RgbxToYuv444",
         [&b] {
             u8* d[3] = {b.outY.data(), b.outU.data(), b.outV.data()};
             PixRgbxToYuv444(b.rgba.data(), kW * 4, d, kW, kW, kH);
         },
         [&b] {
             libyuv::ARGBToI444(b.rgba.data(), kW * 4, b.outY.data(), kW, b.outU.data(), kW,
                                b.outV.data(), kW, kW, kH);
         },
         std::size_t(kW * 4 * kH)},
        {"Yv12ToNv12",
         [&b, yvuSrc] {
             const i32 s[3] = {kW, kCW, kCW};
             PixYv12ToNv12(yvuSrc, s, b.outY.data(), kW, b.outUV.data(), kW, kW, kH);
         },
         [&b] {
             // The second plane of a YV12 source is V, so b.u plays V and b.v plays U here; the
             // swapped arguments give libyuv the same interleaving job.
             libyuv::I420ToNV12(b.y.data(), kW, b.v.data(), kCW, b.u.data(), kCW, b.outY.data(), kW,
                                b.outUV.data(), kW, kW, kH);
         },
         std::size_t(kW * kH * 3 / 2)},
        {"I420ToNv12",
         [&b, yuvSrc] {
             const i32 s[3] = {kW, kCW, kCW};
             PixI420ToNv12(yuvSrc, s, b.outY.data(), kW, b.outUV.data(), kW, kW, kH);
         },
         [&b] {
             libyuv::I420ToNV12(b.y.data(), kW, b.u.data(), kCW, b.v.data(), kCW, b.outY.data(), kW,
                                b.outUV.data(), kW, kW, kH);
         },
         std::size_t(kW * kH * 3 / 2)},
        {"Nv12ToI420",
         [&b] {
             u8* d[3] = {b.outY.data(), b.outU.data(), b.outV.data()};
             const i32 s[3] = {kW, kCW, kCW};
             PixNv12ToI420(b.y.data(), kW, b.uv.data(), kW, d, s, kW, kH);
         },
         [&b] {
             libyuv::NV12ToI420(b.y.data(), kW, b.uv.data(), kW, b.outY.data(), kW, b.outU.data(),
                                kCW, b.outV.data(), kCW, kW, kH);
         },
         std::size_t(kW * kH * 3 / 2)},
        {"I420ToBgra",
         [&b, yuvSrc] {
             const i32 s[3] = {kW, kCW, kCW};
             PixI420ToBgra(yuvSrc, s, b.outRgba.data(), kW * 4, kW, kH, 0);
         },
         [&b] {
             libyuv::I420ToARGB(b.y.data(), kW, b.u.data(), kCW, b.v.data(), kCW, b.outRgba.data(),
                                kW * 4, kW, kH);
         },
         std::size_t(kW * 4 * kH)},
        {"Yuv444ToBgra",
         [&b, yuvSrc] { PixYuv444ToBgra(yuvSrc, kW, b.outRgba.data(), kW * 4, kW, kH, 0); },
         [&b] {
             // H444 selects libyuv's BT.709 coefficients, whereas I420ToARGB uses BT.601; the
             // constants differ, not the amount of arithmetic.
             libyuv::H444ToARGB(b.y.data(), kW, b.u.data(), kW, b.v.data(), kW, b.outRgba.data(),
                                kW * 4, kW, kH);
         },
         std::size_t(kW * 4 * kH)},
        {"I420ToRgb565",
         [&b, yuvSrc] {
             const i32 s[3] = {kW, kCW, kCW};
             // The stride is 3840 bytes although the pointer is to u16; out16 has just that many
             // bytes per row.
             PixI420ToRgb565(yuvSrc, s, reinterpret_cast<u16*>(b.out16.data()), kW * 2, kW, kH);
         },
         [&b] {
             libyuv::I420ToRGB565(b.y.data(), kW, b.u.data(), kCW, b.v.data(), kCW, b.out16.data(),
                                  kW * 2, kW, kH);
         },
         std::size_t(kW * 2 * kH)},
        // libyuv has no direct RGB565/BGR24 pair; its 32-bit counterparts are the nearest.
        {"Rgb565ToBgr24",
         [&b] {
             // Ours writes 3 bytes a pixel and libyuv's counterpart 4, so the ratio also reflects
             // 6220800 against 8294400 bytes written.
             PixRgb565ToBgr24(reinterpret_cast<const u16*>(b.rgb565.data()), kW * 2, b.out24.data(),
                              kW * 3, kW, kH);
         },
         [&b] { libyuv::RGB565ToARGB(b.rgb565.data(), kW * 2, b.outRgba.data(), kW * 4, kW, kH); },
         std::size_t(kW * 3 * kH)},
        {"Bgr24ToRgb565",
         [&b] {
             PixBgr24ToRgb565(b.bgr24.data(), kW * 3, reinterpret_cast<u16*>(b.out16.data()),
                              kW * 2, kW, kH);
         },
         [&b] { libyuv::ARGBToRGB565(b.rgba.data(), kW * 4, b.out16.data(), kW * 2, kW, kH); },
         std::size_t(kW * 3 * kH)},
    };
}

}  // namespace

// Cases() is evaluated before RunAll is entered, so filling the random buffers falls outside the
// timings.
int main(int argc, char** argv) {
    return RatioReporter::RunAll(argc, argv, Cases(), "conversion");
}
