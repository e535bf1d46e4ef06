// YUV to BGRA: worked values, the fixed-point results over random pictures of many
// sizes (odd edges left untouched where so defined), double-precision BT.601 and
// BT.709 references, negative steps.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "PixConvertReference.h"
#include "Pixel/Convert/PixConvert.h"
#include "Pixel/PixCpu.h"

namespace {

// Converts YUV pictures to BGRA and compares each pixel with a reference: worked values, the
// fixed-point definitions in pixref, or matrices in double precision. Most tests build source
// planes, convert into a buffer filled with kBefore, read colours back through PixelAt and check
// alpha on its own. Two tests run through all 2^24 sample triples instead of random ones, the
// 4:2:0 one under two sets of processor features. NV12 is also held against the I420 result,
// status included, so the I420 tests carry over to it.
constexpr u8 kBefore = 0x5C;

using pixref::Bgr;

// Source planes for the 4:2:0 conversion. The first constructor fills them from consecutive seeds,
// with chroma sizes rounded down; the second takes planes that a test has prepared and must get
// matching sizes from it.
struct I420 {
    GuardedBuffer y, u, v;
    I420(int w, int h, unsigned seed)
        : y(pixref::RandomPlane(w, h, seed)),
          u(pixref::RandomPlane(w / 2, h / 2, seed + 1)),
          v(pixref::RandomPlane(w / 2, h / 2, seed + 2)) {}
    I420(GuardedBuffer y_, GuardedBuffer u_, GuardedBuffer v_) : y(y_), u(u_), v(v_) {}
};

// Hands the status back instead of asserting it, because for odd sizes the callers expect OddSize
// and still look at the pixels.
PixStatus ToBgra(const I420& p, GuardedBuffer& dst, int w, int h, u8 alpha) {
    const u8* s[3] = {p.y.Data(), p.u.Data(), p.v.Data()};
    const i32 st[3] = {p.y.Step(), p.u.Step(), p.v.Step()};
    return PixI420ToBgra(s, st, dst.Data(), dst.Step(), w, h, alpha);
}
// Just y.Step() reaches the conversion, so u and v must have the same step as y.
PixStatus ToBgra444(const GuardedBuffer& y, const GuardedBuffer& u, const GuardedBuffer& v,
                    GuardedBuffer& dst, int w, int h, u8 alpha) {
    const u8* s[3] = {y.Data(), u.Data(), v.Data()};
    return PixYuv444ToBgra(s, y.Step(), dst.Data(), dst.Step(), w, h, alpha);
}

// x counts pixels of 4 bytes: x = 3 reads bytes 12, 13 and 14. The alpha byte at 15 is left out,
// so tests compare it separately.
Bgr PixelAt(const GuardedBuffer& bgra, int x, int y) {
    return {bgra.At(4 * x, y), bgra.At(4 * x + 1, y), bgra.At(4 * x + 2, y)};
}

TEST(PixYuvToRgb, WorkedValues) {
    // One source colour with a result for each conversion, since the same triple gives different
    // colours: 81, 90, 240 has green 0 through I420 and 24 through 4:4:4. Rows without hasYuy2
    // leave the last field empty.
    struct Row {
        int y, u, v;
        Bgr i420, yuv444;
        bool hasYuy2;
        Bgr yuy2;
    };
    // With U and V at 128 the chroma terms vanish, so both matrices agree on greys: 255 * (128 -
    // 16) / 219 is 130.4, hence 130. White gives 254 through YUY2, where the fraction is cut off
    // and not rounded.
    const Row rows[] = {
        {16, 128, 128, {0, 0, 0}, {0, 0, 0}, true, {0, 0, 0}},
        {235, 128, 128, {255, 255, 255}, {255, 255, 255}, true, {254, 254, 254}},
        {128, 128, 128, {130, 130, 130}, {130, 130, 130}, true, {130, 130, 130}},
        {81, 90, 240, {0, 0, 254}, {0, 24, 255}, false, {}},
        {255, 255, 255, {255, 125, 255}, {255, 183, 255}, false, {}},
        {0, 0, 0, {0, 136, 0}, {0, 77, 0}, false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.y) + "," + std::to_string(r.u) + "," + std::to_string(r.v));
        I420 p(pixref::FilledPlane(2, 2, u8(r.y)), pixref::FilledPlane(1, 1, u8(r.u)),
               pixref::FilledPlane(1, 1, u8(r.v)));
        GuardedBuffer out = pixref::FilledPlane(8, 2, kBefore);
        ASSERT_EQ(ToBgra(p, out, 2, 2, 0), PixStatus::Ok);
        // The last pixel of the block, which shares the single U and V sample with the other
        // three.
        EXPECT_EQ(PixelAt(out, 1, 1), r.i420);

        GuardedBuffer y = pixref::FilledPlane(1, 1, u8(r.y)),
                      u = pixref::FilledPlane(1, 1, u8(r.u)),
                      v = pixref::FilledPlane(1, 1, u8(r.v));
        ASSERT_EQ(ToBgra444(y, u, v, out, 1, 1, 0), PixStatus::Ok);
        EXPECT_EQ(PixelAt(out, 0, 0), r.yuv444);

        if (!r.hasYuy2) continue;
        GuardedBuffer yuy2(4, 1);
        // The same luma twice, so both pixels of the pair must come out as the one expected
        // colour.
        const u8 bytes[4] = {u8(r.y), u8(r.u), u8(r.y), u8(r.v)};
        std::copy(bytes, bytes + 4, yuy2.Data());
        ASSERT_EQ(PixYuy2ToBgra(yuy2.Data(), yuy2.Step(), out.Data(), out.Step(), 2, 1, 0), PixStatus::Ok);
        EXPECT_EQ(PixelAt(out, 0, 0), r.yuy2);
        EXPECT_EQ(PixelAt(out, 1, 0), r.yuy2);
    }
}

TEST(PixYuvToRgb, I420MatchesDefinitionAtEverySize) {
    for (auto [w, h] : pixref::TestSizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const I420 p(w, h, w * 17 + h);
        GuardedBuffer out = pixref::FilledPlane(4 * w, h, kBefore);
        // Alpha changes with the width, so a fixed value written by mistake would show. The cast
        // wraps: a width of 60 gives 300, stored as 44.
        const u8 alpha = u8(w * 5);
        // (w | h) & 1 is set when either size is odd. OddSize is not a refusal here: the loop
        // below expects the even part converted all the same.
        ASSERT_EQ(ToBgra(p, out, w, h, alpha), ((w | h) & 1) ? PixStatus::OddSize : PixStatus::Ok);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (x >= (w & ~1) || y >= (h & ~1)) {
                    // An odd last column or row is neither read nor written.
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(out.At(4 * x + k, y), kBefore) << x << "," << y;
                    continue;
                }
                // Halving both coordinates gives the chroma sample of the block: pixels (2, 2) to
                // (3, 3) all use sample (1, 1).
                ASSERT_EQ(PixelAt(out, x, y),
                          pixref::Bt601(p.y.At(x, y), p.u.At(x / 2, y / 2), p.v.At(x / 2, y / 2)))
                    << x << "," << y;
                ASSERT_EQ(out.At(4 * x + 3, y), alpha);
            }
        EXPECT_TRUE(out.CanariesIntact());
    }
}

TEST(PixYuvToRgb, Yuv444MatchesDefinitionAtEverySize) {
    for (auto [w, h] : pixref::TestSizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The three planes share one step.
        const GuardedBuffer y = pixref::RandomPlane(w, h, 3 * w + h),
                            u = pixref::RandomPlane(w, h, 5 * w + h),
                            v = pixref::RandomPlane(w, h, 7 * w + h);
        GuardedBuffer out = pixref::FilledPlane(4 * w, h, kBefore);
        // Ok for odd sizes too: each pixel has its own U and V, so no edge is left over and the
        // loop below checks the full width and height.
        ASSERT_EQ(ToBgra444(y, u, v, out, w, h, 0x80), PixStatus::Ok);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(PixelAt(out, x, r), pixref::Bt709(y.At(x, r), u.At(x, r), v.At(x, r)))
                    << x << "," << r;
                ASSERT_EQ(out.At(4 * x + 3, r), 0x80);
            }
        EXPECT_TRUE(out.CanariesIntact());
    }
}

TEST(PixYuvToRgb, Yuy2MatchesDefinitionAtEverySize) {
    for (auto [w, h] : pixref::TestSizes()) {
        // An odd last pixel takes V from the byte before its own two, and a row of one pixel has
        // no such byte.
        if (w < 2) continue;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const GuardedBuffer src = pixref::RandomPlane(2 * w, h, 11 * w + h);
        GuardedBuffer out = pixref::FilledPlane(4 * w, h, kBefore);
        ASSERT_EQ(PixYuy2ToBgra(src.Data(), src.Step(), out.Data(), out.Step(), w, h, 7), PixStatus::Ok);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                // A pair's bytes are Y0, U, Y1, V; an odd last pixel takes Y and U
                // from its own two bytes and V from the byte before them.
                const int base = 4 * (x / 2);
                const int Y = src.At(2 * x, r);
                const int U = src.At(base + 1, r);
                // For w = 5 the last pixel has x = 4 and base = 8: Y is byte 8, U byte 9 and V
                // byte 7, the V of the pair before it. Reading base + 3 would go beyond the 10
                // bytes of the row.
                const int V = (x == w - 1 && (w & 1)) ? src.At(2 * x - 1, r) : src.At(base + 3, r);
                ASSERT_EQ(PixelAt(out, x, r), pixref::Yuy2Pixel(Y, U, V)) << x << "," << r;
                ASSERT_EQ(out.At(4 * x + 3, r), 7);
            }
        EXPECT_TRUE(out.CanariesIntact());
    }
}

// Against the matrices in double precision, over extreme and random Y, U, V.
// The rounding conversions come within one level of the exact value; the
// packed 4:2:2 one truncates and may fall one further.
TEST(PixYuvToRgb, CloseToDoublePrecisionMatrices) {
    const auto triples = pixref::ExtremeAndRandomTriples(20000, 9);
    const int n = int(triples.size());
    // Each triple gets a 2 x 2 luma block of its own and one sample in each chroma plane, so a
    // single call converts all n of them.
    I420 p(pixref::FilledPlane(2 * n, 2, 0), pixref::FilledPlane(n, 1, 0),
           pixref::FilledPlane(n, 1, 0));
    GuardedBuffer y(n, 1), u(n, 1), v(n, 1), yuy2(4 * n, 1);
    for (int i = 0; i < n; ++i) {
        const auto [Y, U, V] = triples[i];
        // Fills the four luma samples of block i: k % 2 picks the column, k / 2 the row.
        for (int k = 0; k < 4; ++k) p.y.At(2 * i + k % 2, k / 2) = u8(Y);
        p.u.At(i, 0) = u8(U), p.v.At(i, 0) = u8(V);
        y.At(i, 0) = u8(Y), u.At(i, 0) = u8(U), v.At(i, 0) = u8(V);
        const u8 g[4] = {u8(Y), u8(U), u8(Y), u8(V)};
        std::copy(g, g + 4, yuy2.Data() + 4 * i);
    }
    // Row widths in bytes: the 4:2:0 and YUY2 results hold 2n pixels, the 4:4:4 result n.
    GuardedBuffer a(8 * n, 2), b(4 * n, 1), c(8 * n, 1);
    ASSERT_EQ(ToBgra(p, a, 2 * n, 2, 0), PixStatus::Ok);
    ASSERT_EQ(ToBgra444(y, u, v, b, n, 1, 0), PixStatus::Ok);
    ASSERT_EQ(PixYuy2ToBgra(yuy2.Data(), yuy2.Step(), c.Data(), c.Step(), 2 * n, 1, 0), PixStatus::Ok);
    for (int i = 0; i < n; ++i) {
        const auto [Y, U, V] = triples[i];
        SCOPED_TRACE("Y, U, V = " + std::to_string(Y) + ", " + std::to_string(U) + ", " +
                     std::to_string(V));
        const auto want601 = pixref::BgrOf(Y, U, V, pixref::kRec601);
        const auto want709 = pixref::BgrOf(Y, U, V, pixref::kRec709);
        // Triple i lies at pixels 2i and 2i + 1 of the 4:2:0 and YUY2 results but at pixel i of
        // the 4:4:4 one.
        const Bgr got601 = PixelAt(a, 2 * i + 1, 1), got709 = PixelAt(b, i, 0),
                  gotYuy2 = PixelAt(c, 2 * i, 0);
        for (int k = 0; k < 3; ++k) {
            ASSERT_NEAR(got601[k], want601[k], 1.0) << "BT.601 channel " << k;
            ASSERT_NEAR(got709[k], want709[k], 1.0) << "BT.709 channel " << k;
            ASSERT_NEAR(gotYuy2[k], want601[k], 1.25) << "YUY2 channel " << k;
            // YUY2 is measured against the same BT.601 matrix, and cutting off the fraction can
            // lower a channel but must not raise it above the rounded result.
            ASSERT_LE(gotYuy2[k], got601[k]) << "YUY2 channel " << k;
        }
    }
}

TEST(PixYuvToRgb, NegativeStepsWalkUpwards) {
    // The odd width keeps a column that must stay kBefore in both results. The even height keeps
    // the pairing: walking up, luma rows 5 and 4 meet chroma row 2, just as they do walking down.
    const int w = 41, h = 6;
    const I420 p(w, h, 5);
    GuardedBuffer down = pixref::FilledPlane(4 * w, h, kBefore),
                  up = pixref::FilledPlane(4 * w, h, kBefore);
    ASSERT_EQ(ToBgra(p, down, w, h, 1), PixStatus::OddSize);
    const u8* s[3] = {p.y.Row(h - 1), p.u.Row(h / 2 - 1), p.v.Row(h / 2 - 1)};
    const i32 st[3] = {-p.y.Step(), -p.u.Step(), -p.v.Step()};
    ASSERT_EQ(PixI420ToBgra(s, st, up.LastRow(), -up.Step(), w, h, 1), PixStatus::OddSize);
    EXPECT_EQ(up.Pixels(), down.Pixels());

    const GuardedBuffer y = pixref::RandomPlane(w, h, 1), u = pixref::RandomPlane(w, h, 2),
                        v = pixref::RandomPlane(w, h, 3);
    // down and up are used again without a refill, which works because this conversion writes all
    // pixels, the odd column included.
    ASSERT_EQ(ToBgra444(y, u, v, down, w, h, 0), PixStatus::Ok);
    const u8* s444[3] = {y.Row(h - 1), u.Row(h - 1), v.Row(h - 1)};
    ASSERT_EQ(PixYuv444ToBgra(s444, -y.Step(), up.LastRow(), -up.Step(), w, h, 0), PixStatus::Ok);
    EXPECT_EQ(up.Pixels(), down.Pixels());

    const GuardedBuffer yuy2 = pixref::RandomPlane(2 * w, h, 4);
    ASSERT_EQ(PixYuy2ToBgra(yuy2.Data(), yuy2.Step(), down.Data(), down.Step(), w, h, 0), PixStatus::Ok);
    // Source and destination are both turned upside down, so the stored rows must match the
    // downward result byte for byte.
    ASSERT_EQ(PixYuy2ToBgra(yuy2.Row(h - 1), -yuy2.Step(), up.LastRow(), -up.Step(), w, h, 0), PixStatus::Ok);
    EXPECT_EQ(up.Pixels(), down.Pixels());
    EXPECT_TRUE(up.CanariesIntact());
}

}  // namespace

// Every (Y, U, V) triple through the 4:2:0 conversions, I420 and NV12 alike: 64
// pictures of 256 x 256 blocks, block (j, i) with U = j and V = i, whose four
// luma samples step through all 256 values over the pictures. Each pixel must be
// the fixed-point definition, whatever kernels the processor's features pick, and
// with the 128-bit ones alone.
TEST(PixYuvToRgb, EverySampleTripleThroughI420AndNv12MatchesDefinition) {
    // The first pass allows all features, the second SSE2 and SSSE3 alone, so that the 128-bit
    // kernels also meet each triple.
    for (const u32 allowed : {u32(kPixCpuAllFeatures), u32(kPixCpuSse2 | kPixCpuSsse3)}) {
        SCOPED_TRACE(allowed);
        // Declared inside the loop so that each feature set has a scope of its own, alive during
        // both conversions and the comparison.
        pixtest::PixCpuScope scope(0, allowed & pixtest::kProgramMask);
        constexpr int kN = 256, kW = 2 * kN, kH = 2 * kN;
        GuardedBuffer y(kW, kH), u(kN, kN), v(kN, kN), uv(kW, kN);
        for (int i = 0; i < kN; ++i)
            for (int j = 0; j < kN; ++j) {
                // Sample (j, i) holds U = j and V = i, so the 256 x 256 chroma samples cover each
                // U, V pair once. The UV plane below carries the same values interleaved.
                u.At(j, i) = u8(j), v.At(j, i) = u8(i);
                uv.At(2 * j, i) = u8(j), uv.At(2 * j + 1, i) = u8(i);
            }
        GuardedBuffer fromI420(4 * kW, kH), fromNv12(4 * kW, kH);
        const u8* planes[3] = {y.Data(), u.Data(), v.Data()};
        const i32 steps[3] = {y.Step(), u.Step(), v.Step()};
        // 64 pictures of 512 x 512 pixels are 2^24 pixels, exactly one for each triple.
        for (int k = 0; k < 64; ++k) {
            // Within a block the luma is 4k to 4k + 3 plus a shift of 7 for each block step across
            // or down. The shift is constant per block and wraps at 256, so over the 64 pictures a
            // block still sees all 256 values. Example: k = 63 with a shift of 7 gives 259 to 262,
            // stored as 3 to 6.
            for (int r = 0; r < kH; ++r)
                for (int x = 0; x < kW; ++x) y.At(x, r) = u8(4 * k + 2 * (r & 1) + (x & 1) + 7 * (r / 2 + x / 2));
            ASSERT_EQ(PixI420ToBgra(planes, steps, fromI420.Data(), fromI420.Step(), kW, kH, u8(k)),
                      PixStatus::Ok);
            ASSERT_EQ(PixNv12ToBgra(y.Data(), y.Step(), uv.Data(), uv.Step(), fromNv12.Data(),
                                    fromNv12.Step(), kW, kH, u8(k)),
                      PixStatus::Ok);
            for (int r = 0; r < kH; ++r) {
                const u8* a = fromI420.Row(r);
                const u8* b = fromNv12.Row(r);
                for (int x = 0; x < kW; ++x) {
                    // The chroma planes hold their own coordinates, so x / 2 and r / 2 are the U
                    // and V values themselves.
                    const Bgr want = pixref::Bt601(y.At(x, r), x / 2, r / 2);
                    const Bgr gotI420{a[4 * x], a[4 * x + 1], a[4 * x + 2]};
                    const Bgr gotNv12{b[4 * x], b[4 * x + 1], b[4 * x + 2]};
                    // Alpha was passed as k, so it tells the pictures apart. FAIL leaves the test
                    // at the first wrong pixel and names its triple.
                    if (gotI420 != want || gotNv12 != want || a[4 * x + 3] != k || b[4 * x + 3] != k)
                        FAIL() << "Y " << int(y.At(x, r)) << " U " << x / 2 << " V " << r / 2
                               << ": I420 " << gotI420[0] << "," << gotI420[1] << "," << gotI420[2]
                               << " NV12 " << gotNv12[0] << "," << gotNv12[1] << "," << gotNv12[2]
                               << " instead of " << want[0] << "," << want[1] << "," << want[2];
                }
            }
        }
        EXPECT_TRUE(fromI420.CanariesIntact());
        EXPECT_TRUE(fromNv12.CanariesIntact());
    }
}

// The NV12 conversion's checks, results and untouched odd edges are those of
// the I420 one; its chroma comes from the U, V pairs.
TEST(PixYuvToRgb, Nv12GivesTheI420BytesAndResults) {
    for (auto [w, h] : pixref::TestSizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const I420 p(w, h, w * 31 + h);
        // At least one pair and one row, so that the buffer is not empty when w or h is 1. The
        // fill loops then write nothing into it.
        GuardedBuffer uv(2 * (w / 2 < 1 ? 1 : w / 2), h / 2 < 1 ? 1 : h / 2);
        for (int i = 0; i < h / 2; ++i)
            for (int j = 0; j < w / 2; ++j)
                uv.At(2 * j, i) = p.u.At(j, i), uv.At(2 * j + 1, i) = p.v.At(j, i);
        GuardedBuffer want = pixref::FilledPlane(4 * w, h, kBefore);
        GuardedBuffer got = pixref::FilledPlane(4 * w, h, kBefore);
        // The I420 status becomes the expected one, so OddSize must appear for the same sizes.
        const PixStatus status = ToBgra(p, want, w, h, 0x33);
        ASSERT_EQ(PixNv12ToBgra(p.y.Data(), p.y.Step(), uv.Data(), uv.Step(), got.Data(),
                                got.Step(), w, h, 0x33),
                  status);
        // Compares all bytes, alpha and the untouched kBefore edges among them.
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < 4 * w; ++x) ASSERT_EQ(got.At(x, r), want.At(x, r)) << x << "," << r;
        EXPECT_TRUE(got.CanariesIntact());
    }
    GuardedBuffer y(4, 4), uv(4, 2), out(16, 4);
    // Each call spoils one argument of a 4 x 4 conversion. Zero and negative sizes are BadSize,
    // while a width of 1 is reported as OddSize.
    EXPECT_EQ(PixNv12ToBgra(nullptr, 4, uv.Data(), 4, out.Data(), 16, 4, 4, 0), PixStatus::NullPointer);
    EXPECT_EQ(PixNv12ToBgra(y.Data(), 4, nullptr, 4, out.Data(), 16, 4, 4, 0), PixStatus::NullPointer);
    EXPECT_EQ(PixNv12ToBgra(y.Data(), 4, uv.Data(), 4, nullptr, 16, 4, 4, 0), PixStatus::NullPointer);
    EXPECT_EQ(PixNv12ToBgra(y.Data(), 4, uv.Data(), 4, out.Data(), 16, 0, 4, 0), PixStatus::BadSize);
    EXPECT_EQ(PixNv12ToBgra(y.Data(), 4, uv.Data(), 4, out.Data(), 16, 4, -2, 0), PixStatus::BadSize);
    EXPECT_EQ(PixNv12ToBgra(y.Data(), 4, uv.Data(), 4, out.Data(), 16, 1, 4, 0), PixStatus::OddSize);
}

// Every (Y, U, V) triple through the 4:4:4 conversion: 256 pictures of 256 x 256
// pixels, picture Y, row V, column U. Each pixel must be the BT.709 definition.
TEST(PixYuvToRgb, EverySampleTripleThroughYuv444MatchesDefinition) {
    constexpr int kN = 256;
    GuardedBuffer y(kN, kN), u(kN, kN), v(kN, kN), out(4 * kN, kN);
    // U is the column and V the row in all 256 pictures, so the two planes are filled once and
    // just the luma plane changes between conversions.
    for (int r = 0; r < kN; ++r)
        for (int x = 0; x < kN; ++x) u.At(x, r) = u8(x), v.At(x, r) = u8(r);
    const u8* planes[3] = {y.Data(), u.Data(), v.Data()};
    for (int luma = 0; luma < 256; ++luma) {
        for (int r = 0; r < kN; ++r)
            for (int x = 0; x < kN; ++x) y.At(x, r) = u8(luma);
        // The luma value doubles as alpha, which shows if a pixel was left over from the previous
        // picture.
        ASSERT_EQ(PixYuv444ToBgra(planes, y.Step(), out.Data(), out.Step(), kN, kN, u8(luma)),
                  PixStatus::Ok);
        for (int r = 0; r < kN; ++r) {
            const u8* d = out.Row(r);
            for (int x = 0; x < kN; ++x) {
                const Bgr want = pixref::Bt709(luma, x, r);
                const Bgr got{d[4 * x], d[4 * x + 1], d[4 * x + 2]};
                if (got != want || d[4 * x + 3] != luma)
                    FAIL() << "Y " << luma << " U " << x << " V " << r << ": " << got[0] << ","
                           << got[1] << "," << got[2] << " instead of " << want[0] << ","
                           << want[1] << "," << want[2];
            }
        }
    }
    EXPECT_TRUE(out.CanariesIntact());
}
