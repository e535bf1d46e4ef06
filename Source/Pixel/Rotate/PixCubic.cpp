/*
 * Computes one destination pixel by cubic interpolation, for packed or planar images of three
 * sample types. Each public entry point forwards to one of two templates, which derive the column
 * and row weights once and then run the same sum for every channel or plane. The templates differ
 * only in how they address taps and results. Nothing is checked here: the caller supplies a window
 * whose sixteen taps are all readable.
 */
#include "PixCubic.h"

#include "PixGeometryTypes.h"
#include "PixSampleAccess.h"

namespace {

struct Weights {
    double w[4];
};

// The Lagrange basis of the nodes -1, 0, 1, 2 at t, in a fixed order of
// operations so that every build gives the same bits.
Weights WeightsAt(double t) {
    const double k6 = 1.0 / 6.0, k3 = 1.0 / 3.0;
    const double a = 0.5 * t, b = t * a;
    Weights r;
    // The four weights add up to 1 apart from rounding. At t = 0.5 they are -0.0625, 0.5625,
    // 0.5625, -0.0625; the negative outer ones let a result leave the range of its taps.
    r.w[0] = ((-k6 * t) * t - k3) * t + b;
    r.w[1] = ((t * b + 1.0) - t * t) - a;
    r.w[2] = (b + ((-0.5 * t) * t) * t) + t;
    r.w[3] = (t * (k6 * t)) * t - k6 * t;
    return r;
}

// v = sum over rows of wy * (sum over columns of wx * tap); tap(row, col) loads.
template <class Tap>
double Interpolate(const Weights& wx, const Weights& wy, Tap tap) {
    // All sixteen taps are loaded even where a weight is 0, so a whole-number position still needs
    // the full window.
    double h[4];
    for (int r = 0; r < 4; ++r)
        h[r] = ((tap(r, 0) * wx.w[0] + tap(r, 1) * wx.w[1]) + tap(r, 2) * wx.w[2]) +
               tap(r, 3) * wx.w[3];
    return ((h[0] * wy.w[0] + h[1] * wy.w[1]) + h[2] * wy.w[2]) + h[3] * wy.w[3];
}

template <class T>
constexpr std::ptrdiff_t kElementBytes = sizeof(T);

template <class T>
void CubicPacked(const T* window, i32 srcStep, i32 pixelStride, T* dst, i32 channels, float tx,
                 float ty) {
    constexpr std::ptrdiff_t kSize = kElementBytes<T>;
    const Weights wx = WeightsAt(tx), wy = WeightsAt(ty);
    const auto* base = reinterpret_cast<const unsigned char*>(window);
    for (i32 c = 0; c < channels; ++c) {
        const double v = Interpolate(wx, wy, [&](int r, int k) {
            // Steps between rows are bytes, but strides within a row are elements: with
            // pixelStride 4, tap 3 of channel 2 is element 14, or byte 28 for 16-bit samples.
            const std::ptrdiff_t element = std::ptrdiff_t(k) * pixelStride + c;
            return double(PixLoad<T>(base + PixRowOffset(srcStep, r) + element * kSize));
        });
        // The clamp matters: 8-bit taps 0, 255, 255, 0 in every row at tx = 0.5 give about 286.9,
        // stored as 255. Elements from `channels` on stay untouched.
        PixStore<T>(reinterpret_cast<unsigned char*>(dst) + c * kSize, PixClampRound<T>(v));
    }
}

template <class T>
void CubicPlanar(const T* const planes[], i32 srcStep, std::ptrdiff_t offset, T* const dstRows[],
                 i32 dstIndex, i32 planeCount, float tx, float ty) {
    constexpr std::ptrdiff_t kSize = kElementBytes<T>;
    const Weights wx = WeightsAt(tx), wy = WeightsAt(ty);
    for (i32 p = 0; p < planeCount; ++p) {
        // The offset is in bytes, so it is added after the cast; dstIndex below counts elements.
        // For float samples, column 5 is offset 20 in its row but index 5.
        const auto* base = reinterpret_cast<const unsigned char*>(planes[p]) + offset;
        const double v = Interpolate(wx, wy, [&](int r, int k) {
            return double(PixLoad<T>(base + PixRowOffset(srcStep, r) + k * kSize));
        });
        PixStore<T>(reinterpret_cast<unsigned char*>(dstRows[p]) + dstIndex * kSize,
                    PixClampRound<T>(v));
    }
}

}  // namespace

void PixCubicPixel_8u_Cn(const u8* window, i32 srcStep, i32 pixelStride, u8* dst, i32 channels,
                         float tx, float ty) {
    CubicPacked(window, srcStep, pixelStride, dst, channels, tx, ty);
}
void PixCubicPixel_16u_Cn(const u16* window, i32 srcStep, i32 pixelStride, u16* dst,
                          i32 channels, float tx, float ty) {
    CubicPacked(window, srcStep, pixelStride, dst, channels, tx, ty);
}
void PixCubicPixel_32f_Cn(const float* window, i32 srcStep, i32 pixelStride, float* dst,
                          i32 channels, float tx, float ty) {
    CubicPacked(window, srcStep, pixelStride, dst, channels, tx, ty);
}
void PixCubicPixel_8u_Pn(const u8* const planes[], i32 srcStep, std::ptrdiff_t offset,
                         u8* const dstRows[], i32 dstIndex, i32 planeCount, float tx, float ty) {
    CubicPlanar(planes, srcStep, offset, dstRows, dstIndex, planeCount, tx, ty);
}
void PixCubicPixel_16u_Pn(const u16* const planes[], i32 srcStep, std::ptrdiff_t offset,
                          u16* const dstRows[], i32 dstIndex, i32 planeCount, float tx, float ty) {
    CubicPlanar(planes, srcStep, offset, dstRows, dstIndex, planeCount, tx, ty);
}
void PixCubicPixel_32f_Pn(const float* const planes[], i32 srcStep, std::ptrdiff_t offset,
                          float* const dstRows[], i32 dstIndex, i32 planeCount, float tx,
                          float ty) {
    CubicPlanar(planes, srcStep, offset, dstRows, dstIndex, planeCount, tx, ty);
}
