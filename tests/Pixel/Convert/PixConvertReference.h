#pragma once
// References for the conversion tests: the fixed-point formulas one pixel (or one
// block) at a time, exactly as the conversions are defined, and independent
// double-precision BT.601 / BT.709 limited-range matrices derived from Kr and Kb.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "GuardedBuffer.h"

namespace pixref {

using Bgr = std::array<int, 3>;  // B, G, R

inline int Clamp255(int v) { return std::clamp(v, 0, 255); }

// ---- RGB to YUV, fixed point -------------------------------------------------
inline int Y(int b, int g, int r) { return (6423 * b + 33030 * g + 16843 * r + 0x108000) >> 16; }
// From the sums over a 2x2 block.
inline int U4(int sb, int sg, int sr) {
    return (28770 * sb - 19071 * sg - 9699 * sr + 0x2008000) >> 18;
}
inline int V4(int sb, int sg, int sr) {
    return (28770 * sr - 24117 * sg - 4653 * sb + 0x2008000) >> 18;
}
// From the sums over a pixel pair.
inline int U2(int sb, int sg, int sr) {
    return (28770 * sb - 19071 * sg - 9699 * sr + 0x1004000) >> 17;
}
inline int V2(int sb, int sg, int sr) {
    return (28770 * sr - 24117 * sg - 4653 * sb + 0x1004000) >> 17;
}
// One pixel, one-eighth rounding (odd last pixel of a YUY2 row).
inline int U1(int b, int g, int r) { return (28770 * b - 19071 * g - 9699 * r + 0x802000) >> 16; }
// One pixel, half rounding (4:4:4).
inline int U444(int b, int g, int r) { return (28770 * b - 19071 * g - 9699 * r + 0x808000) >> 16; }
inline int V444(int b, int g, int r) { return (28770 * r - 24117 * g - 4653 * b + 0x808000) >> 16; }

// ---- YUV to RGB, fixed point -------------------------------------------------
inline Bgr Bt601(int y, int u, int v) {
    const int l = 76284 * (y - 16);
    return {Clamp255((l + 132186 * (u - 128) + 32768) >> 16),
            Clamp255((l - 25690 * (u - 128) - 53281 * (v - 128) + 32768) >> 16),
            Clamp255((l + 104595 * (v - 128) + 32768) >> 16)};
}
inline Bgr Bt709(int y, int u, int v) {
    const int l = 76284 * (y - 16);
    return {Clamp255((l + 138609 * (u - 128) + 32768) >> 16),
            Clamp255((l - 13959 * (u - 128) - 34996 * (v - 128) + 32768) >> 16),
            Clamp255((l + 117506 * (v - 128) + 32768) >> 16)};
}
inline Bgr Yuy2Pixel(int y, int u, int v) {
    return {Clamp255((76284 * y + 132186 * u - 18140365) >> 16),
            Clamp255((76284 * y - 25690 * u - 53281 * v + 8887730) >> 16),
            Clamp255((76284 * y + 104595 * v - 14608761) >> 16)};
}
// The 13-bit matrix of the RGB565 conversion, channels before packing.
inline Bgr Rgb565Channels(int y, int u, int v) {
    const int yT = ((y - 16) * 1220480) >> 16;
    const int uT = (u - 128) * 128, vT = (v - 128) * 128;
    const int rT = (vT * 13074) >> 16;
    const int gT = -((vT * 6660) >> 16) - ((uT * 3211) >> 16);
    const int bT = (uT * 16523) >> 16;
    return {Clamp255((yT + bT) >> 4), Clamp255((yT + gT) >> 4), Clamp255((yT + rT) >> 4)};
}
inline std::uint16_t Pack565(const Bgr& c) {
    return static_cast<std::uint16_t>(((c[2] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[0] >> 3));
}

// ---- double-precision matrices ------------------------------------------------
struct Kr_Kb {
    double kr, kb;
};
constexpr Kr_Kb kRec601{0.299, 0.114};
constexpr Kr_Kb kRec709{0.2126, 0.0722};

// Limited-range Y, Cb, Cr (not rounded) of full-range R, G, B.
inline std::array<double, 3> YuvOf(double r, double g, double b, Kr_Kb m = kRec601) {
    const double kg = 1.0 - m.kr - m.kb;
    const double e = (m.kr * r + kg * g + m.kb * b) / 255.0;
    const double cb = (b / 255.0 - e) / (2.0 * (1.0 - m.kb));
    const double cr = (r / 255.0 - e) / (2.0 * (1.0 - m.kr));
    return {16.0 + 219.0 * e, 128.0 + 224.0 * cb, 128.0 + 224.0 * cr};
}
// Full-range B, G, R (not rounded, clamped to 0..255) of limited-range Y, Cb, Cr.
inline std::array<double, 3> BgrOf(double y, double u, double v, Kr_Kb m) {
    const double kg = 1.0 - m.kr - m.kb;
    const double e = (y - 16.0) / 219.0, cb = (u - 128.0) / 224.0, cr = (v - 128.0) / 224.0;
    const double r = e + 2.0 * (1.0 - m.kr) * cr;
    const double b = e + 2.0 * (1.0 - m.kb) * cb;
    const double g = (e - m.kr * r - m.kb * b) / kg;
    auto c = [](double x) { return std::clamp(255.0 * x, 0.0, 255.0); };
    return {c(b), c(g), c(r)};
}

// Colours worth testing: every corner and edge value of the byte cube in each
// channel, then random ones.
inline std::vector<std::array<int, 3>> ExtremeAndRandomTriples(std::size_t randomCount,
                                                               unsigned seed) {
    static constexpr int kEdges[] = {0,   1,   15,  16,  17,  127, 128, 129,
                                     234, 235, 236, 239, 240, 241, 254, 255};
    std::vector<std::array<int, 3>> out;
    for (int a : kEdges)
        for (int b : kEdges)
            for (int c : kEdges) out.push_back({a, b, c});
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < randomCount; ++i)
        out.push_back({int(gen() & 255), int(gen() & 255), int(gen() & 255)});
    return out;
}

// Planes for the tests, each row followed by padding that holds canaries.
inline GuardedBuffer FilledPlane(int rowBytes, int rows, std::uint8_t fill) {
    GuardedBuffer b(rowBytes, rows, rowBytes + 5);
    b.Fill(fill);
    return b;
}
inline GuardedBuffer RandomPlane(int rowBytes, int rows, unsigned seed) {
    GuardedBuffer b(rowBytes, rows, rowBytes + 12);
    b.FillRandom(seed);
    return b;
}

// Sizes that reach the vector bodies, their remainders and odd edges.
inline const std::vector<std::array<int, 2>>& TestSizes() {
    static const std::vector<std::array<int, 2>> sizes = {
        {1, 1},  {2, 1},  {1, 2},  {2, 2},  {3, 3},   {5, 4},   {4, 5},   {7, 7},  {16, 2},
        {17, 3}, {33, 6}, {64, 4}, {95, 5}, {130, 2}, {257, 3}, {514, 2}, {771, 1}};
    return sizes;
}

}  // namespace pixref
