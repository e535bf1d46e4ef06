/*
 * Resamples a source image into the destination rows of an affine warp by nearest, linear or
 * four-point cubic interpolation, in plain scalar code. Each kernel template wraps its two images
 * in Planes, whose addressing Format settles at compile time, and hands WalkSpans a callback.
 * WalkSpans carries the source position along each span, and the callback turns it into indices
 * held inside the image, weights and one stored pixel. The macros at the end stamp the templates
 * out per format and enter them in the level 0 row of the kernel table, while the other rows take
 * the SSE2 set.
 */
#include "PixWarpKernels.h"

#include "PixCubic.h"
#include "PixPlanes.h"
#include "PixSampleAccess.h"

namespace {

using Byte = unsigned char;

template <class T, int kLayout>
struct Format {
    static constexpr bool planar = PixLayoutPlanar(kLayout);
    // Elements between horizontally adjacent pixels of one plane or packed row.
    static constexpr int stride = planar ? 1 : PixLayoutChannels(kLayout);
    // Elements (planar: planes) computed per pixel: AC4 leaves its fourth alone.
    static constexpr int count = kLayout == PixAC4 ? 3 : PixLayoutChannels(kLayout);
    static constexpr int planes = planar ? count : 1;
    // Signed and pointer-wide, so that offsets such as x0 * F::size are not formed in 32 bits on a
    // 64-bit target.
    static constexpr std::ptrdiff_t size = sizeof(T);
};

// The planes of an image argument (packed images have one).
template <class F, class P>
struct Planes {
    // Only the first F::planes entries are set; the rest stay uninitialised and must not be read.
    P* plane[4];
    explicit Planes(const void* image) {
        if constexpr (F::planar) {
            for (int k = 0; k < F::planes; ++k) plane[k] = static_cast<P*>(PixPlaneAt(image, k));
        } else {
            // The cast lets one constructor serve both images; for a source, P is const Byte, so
            // the constness returns with the assignment.
            plane[0] = static_cast<P*>(const_cast<void*>(image));
        }
    }
    // Element k of pixel (x, y).
    P* At(int k, i64 x, i64 y, i32 step) const {
        // The result is a byte address: for packed 16u C3, element 2 of pixel 5 lies (5 * 3 + 2) *
        // 2 = 34 bytes into its row.
        if constexpr (F::planar) return plane[k] + PixRowOffset(step, y) + x * F::size;
        else return plane[0] + PixRowOffset(step, y) + (x * F::stride + k) * F::size;
    }
};

// Walks the spans; pixel(r, x, sx, sy) handles destination column x of row
// firstRow + r whose centre samples the source at (sx, sy).
template <class PixelFn>
void WalkSpans(i32 firstRow, i32 lastRow, const PixSpan* spans, const PixAffineCoeffs* coeffs,
               PixelFn&& pixel) {
    const double* a = coeffs->c;
    double rowX = a[1] * firstRow + a[2];
    double rowY = a[4] * firstRow + a[5];
    // Widened before subtracting so that the difference cannot overflow; a lastRow below firstRow
    // gives no iterations.
    const i64 rows = static_cast<i64>(lastRow) - firstRow + 1;
    for (i64 r = 0; r < rows; ++r) {
        const PixSpan s = spans[r];
        // An empty span has xStart > xEnd and writes nothing, but the row sums below must still
        // advance for the rows after it.
        if (s.xStart <= s.xEnd) {
            // Each span starts afresh from its row sum, so rounding error from the additions along
            // one span does not reach the next.
            double sx = a[0] * s.xStart + rowX;
            double sy = a[3] * s.xStart + rowY;
            // A 64-bit counter can step past an xEnd equal to the largest 32-bit value and end the
            // loop.
            for (i64 x = s.xStart; x <= s.xEnd; ++x) {
                pixel(r, x, sx, sy);
                sx += a[0];
                sy += a[3];
            }
        }
        rowX += a[1];
        rowY += a[4];
    }
}

inline i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The spans keep every sampled position inside the source region up to rounding;
// indices are still held inside the image, so no map can make a kernel read
// outside it.
template <class T, int kLayout>
void NearestKernel(PIX_WARP_KERNEL_PARAMS) {
    (void)work;
    using F = Format<T, kLayout>;
    const Planes<F, const Byte> in(src);
    // The destination starts at firstRow, so the callbacks address it with the relative row r,
    // while source indices count from the top of the whole image.
    const Planes<F, Byte> out(dst);
    WalkSpans(firstRow, lastRow, spans, coeffs, [&](i64 r, i64 x, double sx, double sy) {
        // Adding 0.5 before truncating picks the nearest column: 2.4 gives 2 and 2.6 gives 3. A
        // position of -0.3 becomes 0.2 and gives 0.
        const i32 i = Clamp(PixTruncToInt(sx + 0.5), 0, srcMaxX);
        const i32 j = Clamp(PixTruncToInt(sy + 0.5), 0, srcMaxY);
        for (int k = 0; k < F::count; ++k)
            std::memcpy(out.At(k, x, r, dstStep), in.At(k, i, j, srcStep), sizeof(T));
    });
}

// Column (or row) of the first linear tap and the fraction toward the second.
inline void LinearTap(double s, i32 maxIndex, i32* index, double* fraction) {
    // The small bias absorbs drift from the running sums: 4.99999995 selects tap 5 rather than 4.
    // The fraction is taken from the unbiased s, so it can then be minutely negative.
    i32 i = PixTruncToInt(s + 1e-7);
    // On the last index the pair moves back by one and the second tap gets the full weight: with
    // maxIndex 9, s = 9 yields index 8 and fraction 1, so tap 10 is never read. This needs
    // maxIndex >= 1.
    if (i >= maxIndex) {
        *index = maxIndex - 1;
        *fraction = 1.0;
        return;
    }
    if (i < 0) i = 0;
    *index = i;
    *fraction = s - i;
}

template <class T>
inline T LinearResult(double top, double bottom, double fy) {
    // Bytes round to nearest, 16-bit values truncate: a blend of 11.5 is stored as 12 in 8u and as
    // 11 in 16u. Floats are only narrowed from double.
    if constexpr (sizeof(T) == 1)
        return static_cast<T>(PixTruncToInt((top + 0.5) + (bottom - top) * fy));
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(PixTruncToInt(top + (bottom - top) * fy));
    else
        return PixToFloat(top + (bottom - top) * fy);
}

template <class T, int kLayout>
void LinearKernel(PIX_WARP_KERNEL_PARAMS) {
    (void)work;
    using F = Format<T, kLayout>;
    const Planes<F, const Byte> in(src);
    const Planes<F, Byte> out(dst);
    WalkSpans(firstRow, lastRow, spans, coeffs, [&](i64 r, i64 x, double sx, double sy) {
        i32 i, j;
        double fx, fy;
        LinearTap(sx, srcMaxX, &i, &fx);
        LinearTap(sy, srcMaxY, &j, &fy);
        for (int k = 0; k < F::count; ++k) {
            // LinearTap keeps i and j at least one below the maximum, so the taps at i + 1 and j +
            // 1 stay inside the image. Two blends along x come first, then LinearResult blends
            // them along y.
            const double a = PixLoad<T>(in.At(k, i, j, srcStep));
            const double b = PixLoad<T>(in.At(k, i + 1, j, srcStep));
            const double c = PixLoad<T>(in.At(k, i, j + 1, srcStep));
            const double d = PixLoad<T>(in.At(k, i + 1, j + 1, srcStep));
            const double top = a + (b - a) * fx;
            const double bottom = c + (d - c) * fx;
            PixStore<T>(out.At(k, x, r, dstStep), LinearResult<T>(top, bottom, fy));
        }
    });
}

// First column (or row) of the 4 x 4 window and the fraction relative to its
// second tap; the window always lies inside the image (at least 4 x 4).
inline void CubicTap(double s, i32 maxIndex, i32* first, float* fraction) {
    const i32 i = PixTruncToInt(s + 1e-7);
    // Near a border the window stops moving and the fraction leaves 0..1 instead. With maxIndex 9,
    // s = 5.25 gives first 4 and fraction 0.25, s = 8.5 gives 6 and 1.5, and s = 0.25 gives 0 and
    // -0.75. A maxIndex below 3 would make the first index negative.
    const i32 f = i >= maxIndex - 1 ? maxIndex - 3 : (i > 0 ? i - 1 : 0);
    *first = f;
    *fraction = PixToFloat((s - 1) - f);
}

// These overloads choose the pixel routine by element type, so CubicKernel needs no branch on
// depth.
inline void CubicPacked(const u8* w, i32 step, i32 stride, u8* d, i32 n, float tx, float ty) {
    PixCubicPixel_8u_Cn(w, step, stride, d, n, tx, ty);
}
inline void CubicPacked(const u16* w, i32 step, i32 stride, u16* d, i32 n, float tx, float ty) {
    PixCubicPixel_16u_Cn(w, step, stride, d, n, tx, ty);
}
inline void CubicPacked(const float* w, i32 step, i32 stride, float* d, i32 n, float tx, float ty) {
    PixCubicPixel_32f_Cn(w, step, stride, d, n, tx, ty);
}
// The planar forms take the plane bases with one byte offset to the window, shared by all planes,
// and the destination row starts with the column x passed separately.
inline void CubicPlanar(const u8* const* p, i32 step, std::ptrdiff_t off, u8* const* d, i32 x,
                        i32 n, float tx, float ty) {
    PixCubicPixel_8u_Pn(p, step, off, d, x, n, tx, ty);
}
inline void CubicPlanar(const u16* const* p, i32 step, std::ptrdiff_t off, u16* const* d, i32 x,
                        i32 n, float tx, float ty) {
    PixCubicPixel_16u_Pn(p, step, off, d, x, n, tx, ty);
}
inline void CubicPlanar(const float* const* p, i32 step, std::ptrdiff_t off, float* const* d,
                        i32 x, i32 n, float tx, float ty) {
    PixCubicPixel_32f_Pn(p, step, off, d, x, n, tx, ty);
}

template <class T, int kLayout>
void CubicKernel(PIX_WARP_KERNEL_PARAMS) {
    (void)work;
    using F = Format<T, kLayout>;
    const Planes<F, const Byte> in(src);
    const Planes<F, Byte> out(dst);
    const T* srcPlanes[4] = {};
    for (int k = 0; k < F::planes; ++k) srcPlanes[k] = reinterpret_cast<const T*>(in.plane[k]);
    WalkSpans(firstRow, lastRow, spans, coeffs, [&](i64 r, i64 x, double sx, double sy) {
        i32 x0, y0;
        float tx, ty;
        CubicTap(sx, srcMaxX, &x0, &tx);
        CubicTap(sy, srcMaxY, &y0, &ty);
        if constexpr (F::planar) {
            T* rows[4] = {};
            for (int k = 0; k < F::planes; ++k)
                rows[k] = reinterpret_cast<T*>(out.plane[k] + PixRowOffset(dstStep, r));
            // The window offset is in bytes, whereas x is passed as a pixel column because rows
            // point at column 0.
            CubicPlanar(srcPlanes, srcStep, PixRowOffset(srcStep, y0) + x0 * F::size, rows,
                        static_cast<i32>(x), F::count, tx, ty);
        } else {
            // Stride and count differ for AC4: the stride steps over all the channels, while the
            // count of 3 keeps the fourth element out of the result.
            CubicPacked(reinterpret_cast<const T*>(in.At(0, x0, y0, srcStep)), srcStep, F::stride,
                        reinterpret_cast<T*>(out.At(0, x, r, dstStep)), F::count, tx, ty);
        }
    });
}

}  // namespace

// Turns the templates into ordinary functions with the names declared in the header, which the
// table can then refer to.
#define PIX_DEFINE_WARP_KERNELS(depth, layout)                                            \
    void PixWarpAffineNN_##depth##_##layout(PIX_WARP_KERNEL_PARAMS) {                     \
        NearestKernel<PixElement_##depth, Pix##layout>(src, dst, srcStep, dstStep, firstRow,    \
                                                 lastRow, spans, coeffs, srcMaxX, srcMaxY, \
                                                 work);                                    \
    }                                                                                     \
    void PixWarpAffineLinear_##depth##_##layout(PIX_WARP_KERNEL_PARAMS) {                 \
        LinearKernel<PixElement_##depth, Pix##layout>(src, dst, srcStep, dstStep, firstRow,     \
                                                lastRow, spans, coeffs, srcMaxX, srcMaxY,  \
                                                work);                                     \
    }                                                                                     \
    void PixWarpAffineCubic_##depth##_##layout(PIX_WARP_KERNEL_PARAMS) {                  \
        CubicKernel<PixElement_##depth, Pix##layout>(src, dst, srcStep, dstStep, firstRow,      \
                                               lastRow, spans, coeffs, srcMaxX, srcMaxY,   \
                                               work);                                      \
    }
// The same list fills the tables below, so its order fixes the slots and must agree with
// PixWarpKernelSlot. Each format takes three neighbouring slots, nearest, linear, cubic: the
// second format's linear kernel lands in 1 * 3 + 1 = 4. Eighteen formats fill slots 0 to 53 and
// the two null entries complete the 56.
PIX_WARP_FORMATS(PIX_DEFINE_WARP_KERNELS)
#undef PIX_DEFINE_WARP_KERNELS

#define PIX_WARP_TABLE_ENTRIES(depth, layout)                                                   \
    PixWarpAffineNN_##depth##_##layout, PixWarpAffineLinear_##depth##_##layout,                 \
        PixWarpAffineCubic_##depth##_##layout,
#define PIX_WARP_SSE2_TABLE_ENTRIES(depth, layout)                                              \
    PixWarpAffineNNSse2_##depth##_##layout, PixWarpAffineLinearSse2_##depth##_##layout,         \
        PixWarpAffineCubicSse2_##depth##_##layout,
#define PIX_WARP_TABLE_LEVEL {PIX_WARP_FORMATS(PIX_WARP_TABLE_ENTRIES) nullptr, nullptr}
#define PIX_WARP_SSE2_TABLE_LEVEL {PIX_WARP_FORMATS(PIX_WARP_SSE2_TABLE_ENTRIES) nullptr, nullptr}

const PixWarpKernel g_pixWarpKernels[kPixCpuLevels][kPixWarpKernelSlots] = {
    PIX_WARP_TABLE_LEVEL,      PIX_WARP_SSE2_TABLE_LEVEL, PIX_WARP_SSE2_TABLE_LEVEL,
    PIX_WARP_SSE2_TABLE_LEVEL, PIX_WARP_SSE2_TABLE_LEVEL, PIX_WARP_SSE2_TABLE_LEVEL,
};
