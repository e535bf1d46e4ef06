// The nearest and linear span kernels of CPU levels 1 to 5, in SSE2: both source
// coordinates of a pixel travel together in one two-lane double vector, 8-bit
// samples are blended in Q14 fixed point, 16-bit and float samples in single
// precision. One set serves all five levels.
#include <emmintrin.h>

#include <cstring>

#include "PixLinearSse2.h"
#include "PixPlanes.h"
#include "PixWarpKernels.h"

namespace {

using Byte = unsigned char;

template <class T, int kLayout>
using Format = PixFormatTraits<T, kLayout>;

// The planes of an image argument at the kernel's entry (packed images have one);
// the caller's array is only read.
template <class F, class P>
struct Planes {
    P* plane[4] = {};
    explicit Planes(const void* image) {
        if constexpr (F::planar) {
            for (int k = 0; k < F::planes; ++k) plane[k] = static_cast<P*>(PixPlaneAt(image, k));
        } else {
            plane[0] = static_cast<P*>(const_cast<void*>(image));
        }
    }
    // Element k of the pixel at byte offset `offset` of its row run.
    P* Element(int k, std::ptrdiff_t offset) const {
        if constexpr (F::planar) return plane[k] + offset;
        else return plane[0] + offset + k * F::size;
    }
};

inline i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Walks the spans with the position (x in lane 0, y in lane 1) of each pixel:
// pixel(r, x, position) handles destination column x of row firstRow + r. `start`
// is added to the position at the start of each span and carried along it.
template <class PixelFn>
void WalkSpansSse2(i32 firstRow, i32 lastRow, const PixSpan* spans, const PixAffineCoeffs* coeffs,
                   __m128d start, PixelFn&& pixel) {
    if (lastRow < firstRow) return;
    const double* a = coeffs->c;
    const __m128d step = _mm_set_pd(a[3], a[0]);
    const __m128d rowStep = _mm_set_pd(a[4], a[1]);
    __m128d row = _mm_set_pd(a[4] * firstRow + a[5], a[1] * firstRow + a[2]);
    const i64 rows = static_cast<i64>(lastRow) - firstRow + 1;
    for (i64 r = 0; r < rows; ++r) {
        const PixSpan s = spans[r];
        if (s.xStart <= s.xEnd) {
            __m128d pos = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(s.xStart), step), row);
            pos = _mm_add_pd(pos, start);
            for (i64 x = s.xStart; x <= s.xEnd; ++x) {
                pixel(r, x, pos);
                pos = _mm_add_pd(pos, step);
            }
        }
        row = _mm_add_pd(row, rowStep);
    }
}

// Both lanes truncated toward zero in one conversion.
inline void TruncPair(__m128d pos, i32* i, i32* j) {
    const __m128i ij = _mm_cvttpd_epi32(pos);
    *i = _mm_cvtsi128_si32(ij);
    *j = _mm_cvtsi128_si32(_mm_srli_si128(ij, 4));
}

// The running sums carry the 0.5 of the rounding; the indices are held inside the
// image so that no map can make the kernel read outside it.
template <class T, int kLayout>
void NearestSse2(PIX_WARP_KERNEL_PARAMS) {
    (void)work;
    using F = Format<T, kLayout>;
    const Planes<F, const Byte> in(src);
    const Planes<F, Byte> out(dst);
    WalkSpansSse2(firstRow, lastRow, spans, coeffs, _mm_set1_pd(0.5),
                  [&](i64 r, i64 x, __m128d pos) {
                      i32 i, j;
                      TruncPair(pos, &i, &j);
                      i = Clamp(i, 0, srcMaxX);
                      j = Clamp(j, 0, srcMaxY);
                      const std::ptrdiff_t from = PixRowOffset(srcStep, j) + i * F::pixel;
                      const std::ptrdiff_t to = PixRowOffset(dstStep, r) + x * F::pixel;
                      if constexpr (kLayout == PixC4 && sizeof(T) == 4) {
                          _mm_storeu_si128(reinterpret_cast<__m128i*>(out.Element(0, to)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                               in.Element(0, from))));
                      } else if constexpr (kLayout == PixC4 && sizeof(T) == 1) {
                          u32 v;
                          std::memcpy(&v, in.Element(0, from), 4);
                          std::memcpy(out.Element(0, to), &v, 4);
                      } else {
                          for (int k = 0; k < F::count; ++k)
                              std::memcpy(out.Element(k, to), in.Element(k, from), sizeof(T));
                      }
                  });
}

// Column and row of the first linear tap (the last column or row moves one back,
// so that its fraction is 1) and the fractions, both lanes at once.
inline __m128d LinearTaps(__m128d pos, i32 srcMaxX, i32 srcMaxY, i32* i, i32* j) {
    TruncPair(pos, i, j);
    if (*i == srcMaxX) *i = srcMaxX - 1;
    if (*j == srcMaxY) *j = srcMaxY - 1;
    // Held inside the image whatever the map.
    *i = Clamp(*i, 0, srcMaxX - 1);
    *j = Clamp(*j, 0, srcMaxY - 1);
    return _mm_sub_pd(pos, _mm_cvtepi32_pd(_mm_set_epi32(0, 0, *j, *i)));
}

// The four taps of every computed element, element k in lane k.
template <class F, class T>
struct Taps {
    T p00[4] = {}, p01[4] = {}, p10[4] = {}, p11[4] = {};
    Taps(const Planes<F, const Byte>& in, std::ptrdiff_t at, i32 srcStep) {
        for (int k = 0; k < F::count; ++k) {
            const Byte* e = in.Element(k, at);
            std::memcpy(&p00[k], e, sizeof(T));
            std::memcpy(&p01[k], e + F::pixel, sizeof(T));
            std::memcpy(&p10[k], e + srcStep, sizeof(T));
            std::memcpy(&p11[k], e + srcStep + F::pixel, sizeof(T));
        }
    }
};

template <class T, int kLayout>
void LinearSse2(PIX_WARP_KERNEL_PARAMS) {
    (void)work;
    using F = Format<T, kLayout>;
    const Planes<F, const Byte> in(src);
    const Planes<F, Byte> out(dst);
    WalkSpansSse2(firstRow, lastRow, spans, coeffs, _mm_setzero_pd(),
                  [&](i64 r, i64 x, __m128d pos) {
                      i32 i, j;
                      const __m128d f = LinearTaps(pos, srcMaxX, srcMaxY, &i, &j);
                      const std::ptrdiff_t from = PixRowOffset(srcStep, j) + i * F::pixel;
                      const std::ptrdiff_t to = PixRowOffset(dstStep, r) + x * F::pixel;
                      if constexpr (sizeof(T) == 1) {
                          // Weights rounded to nearest, ties to even, held in 0..16384.
                          const __m128i w = _mm_cvtpd_epi32(_mm_mul_pd(f, _mm_set1_pd(16384.0)));
                          const i32 wx = Clamp(_mm_cvtsi128_si32(w), 0, 16384);
                          const i32 wy = Clamp(_mm_cvtsi128_si32(_mm_srli_si128(w, 4)), 0, 16384);
                          __m128i v;
                          if constexpr (kLayout == PixC4) {
                              const Byte* e = in.Element(0, from);
                              v = PixBlend8(e, e + 4, e + srcStep, e + srcStep + 4, wx, wy,
                                            1 << 19);
                              const u32 word = PixPackBytes(v);
                              std::memcpy(out.Element(0, to), &word, 4);
                              return;
                          } else {
                              const __m128i top = PixGatherPairs<F::count>([&](int k, int d) {
                                  return in.Element(k, from)[d * F::pixel];
                              });
                              const __m128i bottom = PixGatherPairs<F::count>([&](int k, int d) {
                                  return in.Element(k, from)[srcStep + d * F::pixel];
                              });
                              v = PixBlend8Lanes(top, bottom, wx, wy, 1 << 19);
                          }
                          // The low byte of each lane.
                          const __m128i bytes = _mm_packus_epi16(
                              _mm_packs_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFF)), v), v);
                          const u32 word = static_cast<u32>(_mm_cvtsi128_si32(bytes));
                          for (int k = 0; k < F::count; ++k)
                              *out.Element(k, to) = static_cast<u8>(word >> (8 * k));
                      } else {
                          const Taps<F, T> t(in, from, srcStep);
                          auto load = [](const T* p) {
                              if constexpr (sizeof(T) == 4) {
                                  return _mm_loadu_ps(p);
                              } else {
                                  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
                                  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
                              }
                          };
                          const __m128 fx = _mm_set1_ps(static_cast<float>(_mm_cvtsd_f64(f)));
                          const __m128 fy = _mm_set1_ps(
                              static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(f, f))));
                          const __m128 a = load(t.p00), b = load(t.p01);
                          const __m128 c = load(t.p10), d = load(t.p11);
                          const __m128 v = PixBlendFloat(a, b, c, d, fx, fy);
                          if constexpr (sizeof(T) == 4) {
                              alignas(16) float lanes[4];
                              _mm_store_ps(lanes, v);
                              for (int k = 0; k < F::count; ++k)
                                  std::memcpy(out.Element(k, to), &lanes[k], 4);
                          } else {
                              alignas(16) i32 lanes[4];
                              _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_cvtps_epi32(v));
                              for (int k = 0; k < F::count; ++k) {
                                  const u16 s = static_cast<u16>(lanes[k]);
                                  std::memcpy(out.Element(k, to), &s, 2);
                              }
                          }
                      }
                  });
}

}  // namespace

#define PIX_DEFINE_SSE2_KERNELS(depth, layout)                                                \
    void PixWarpAffineNNSse2_##depth##_##layout(PIX_WARP_KERNEL_PARAMS) {                     \
        NearestSse2<PixElement_##depth, Pix##layout>(src, dst, srcStep, dstStep, firstRow, lastRow, \
                                               spans, coeffs, srcMaxX, srcMaxY, work);        \
    }                                                                                         \
    void PixWarpAffineLinearSse2_##depth##_##layout(PIX_WARP_KERNEL_PARAMS) {                 \
        LinearSse2<PixElement_##depth, Pix##layout>(src, dst, srcStep, dstStep, firstRow, lastRow,  \
                                              spans, coeffs, srcMaxX, srcMaxY, work);         \
    }
PIX_WARP_FORMATS(PIX_DEFINE_SSE2_KERNELS)
#undef PIX_DEFINE_SSE2_KERNELS
