#include "PixRotateOrtho.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "PixCpu.h"
#include "PixPlanes.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace {

using Byte = unsigned char;

template <class T, int kLayout>
struct Packed {
    static constexpr std::ptrdiff_t pixelBytes = sizeof(T) * PixLayoutChannels(kLayout);
    // AC4 leaves the fourth element of each destination pixel alone.
    static constexpr std::size_t copyBytes =
        sizeof(T) * (kLayout == PixAC4 ? 3 : PixLayoutChannels(kLayout));
    static constexpr i32 strip = kLayout == PixC1 ? 32 : 16;
};

#if defined(__GNUC__)
#define PIX_RESTRICT __restrict
#else
#define PIX_RESTRICT
#endif

#if defined(__x86_64__)
// The first 16 * (cols / 16) bytes of a one-byte row read right to left from s;
// answers how many were written.
__attribute__((target("ssse3"))) i32 ReverseBytes(const Byte* s, Byte* d, i32 cols) {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    i32 j = 0;
    for (; j + 16 <= cols; j += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s - j - 15));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_shuffle_epi8(v, reverse));
    }
    return j;
}
#endif

// One destination row from one source row read right to left.
template <class F>
void ReversedRow(const Byte* PIX_RESTRICT s, Byte* PIX_RESTRICT d, i32 cols, bool vector) {
    i32 j = 0;
#if defined(__x86_64__)
    if (vector) {
        if constexpr (F::pixelBytes == 1) {
            j = ReverseBytes(s, d, cols);
        } else if constexpr (F::pixelBytes == 4 && F::copyBytes == 4) {
            // Four pixels a step, reversed as 32-bit words (SSE2).
            for (; j + 4 <= cols; j += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s - 4 * (j + 3)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * j), _mm_shuffle_epi32(v, 0x1B));
            }
        }
    }
#else
    (void)vector;
#endif
    if constexpr (F::pixelBytes == 1) {
        // Eight bytes at a time: a byte swap reverses them.
        for (; j + 8 <= cols; j += 8) {
            std::uint64_t v;
            std::memcpy(&v, s - j - 7, 8);
            v = __builtin_bswap64(v);
            std::memcpy(d + j, &v, 8);
        }
    }
    for (; j < cols; ++j)
        std::memcpy(d + j * F::pixelBytes, s - j * F::pixelBytes, F::copyBytes);
}

// Transposes an 8 x 8 byte block held as eight little-endian words (byte c of
// word r is element (r, c)): 4 x 4, 2 x 2 and 1 x 1 blocks swap in turn.
inline void Transpose8x8(std::uint64_t a[8]) {
    for (int r = 0; r < 4; ++r) {
        const std::uint64_t x = a[r], y = a[r + 4];
        a[r] = (x & 0x00000000FFFFFFFFull) | (y << 32);
        a[r + 4] = (x >> 32) | (y & 0xFFFFFFFF00000000ull);
    }
    constexpr int kPairs[4] = {0, 1, 4, 5};
    for (int r : kPairs) {
        const std::uint64_t x = a[r], y = a[r + 2], m = 0x0000FFFF0000FFFFull;
        a[r] = (x & m) | ((y & m) << 16);
        a[r + 2] = ((x >> 16) & m) | (y & ~m);
    }
    for (int r = 0; r < 8; r += 2) {
        const std::uint64_t x = a[r], y = a[r + 1], m = 0x00FF00FF00FF00FFull;
        a[r] = (x & m) | ((y & m) << 8);
        a[r + 1] = ((x >> 8) & m) | (y & ~m);
    }
}

template <class F>
void HalfTurn(const void* src, void* dst, i32 rows, i32 cols, i32 srcStep, i32 dstStep) {
    const Byte* s0 = static_cast<const Byte*>(src);
    Byte* d0 = static_cast<Byte*>(dst);
    // Sixteen one-byte pixels a step take SSSE3's byte shuffle; four-byte pixels SSE2.
    const u32 needs = F::pixelBytes == 1 ? kPixCpuSsse3 : kPixCpuSse2;
    const bool vector = (PixUsableCpuFeatures() & needs) == needs;
    for (i32 i = 0; i < rows; ++i)
        ReversedRow<F>(s0 - PixRowOffset(srcStep, i), d0 + PixRowOffset(dstStep, i), cols, vector);
}

// One destination row of a strip from n consecutive source rows.
template <class F>
void GatheredRow(const Byte* PIX_RESTRICT s, Byte* PIX_RESTRICT d, i32 n, i32 srcStep) {
    for (i32 j = 0; j < n; ++j)
        std::memcpy(d + j * F::pixelBytes, s + PixRowOffset(srcStep, j), F::copyBytes);
}

#if defined(__x86_64__)
// A block of a quarter turn of one-, two- or four-byte pixels with SSE2: 16 bytes of
// each of kN consecutive source rows (kN = 16 / kBytes elements), transposed,
// become 16 bytes of kN destination rows. Each round interleaves vector v with
// vector v + kN / 2 (low and high halves), which rotates the bits of (vector,
// element) by one; after log2(kN) rounds vector and element have swapped, which is
// the transpose.
template <int kBytes>
void TransposeBlock(const Byte* s, i32 srcStep, Byte* d, i32 dstStep, i32 dir) {
    constexpr int kN = 16 / kBytes, kHalf = kN / 2;
    __m128i a[kN], t[kN];
#pragma GCC unroll 16
    for (int k = 0; k < kN; ++k)
        a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + PixRowOffset(srcStep, k)));
    auto interleave = [](const __m128i* from, __m128i* to) {
#pragma GCC unroll 8
        for (int k = 0; k < kHalf; ++k) {
            if constexpr (kBytes == 1) {
                to[2 * k] = _mm_unpacklo_epi8(from[k], from[k + kHalf]);
                to[2 * k + 1] = _mm_unpackhi_epi8(from[k], from[k + kHalf]);
            } else if constexpr (kBytes == 2) {
                to[2 * k] = _mm_unpacklo_epi16(from[k], from[k + kHalf]);
                to[2 * k + 1] = _mm_unpackhi_epi16(from[k], from[k + kHalf]);
            } else {
                to[2 * k] = _mm_unpacklo_epi32(from[k], from[k + kHalf]);
                to[2 * k + 1] = _mm_unpackhi_epi32(from[k], from[k + kHalf]);
            }
        }
    };
    // log2(kN) rounds: 4, 3 or 2.
    interleave(a, t);
    interleave(t, a);
    if constexpr (kBytes <= 2) interleave(a, t);
    if constexpr (kBytes == 1) interleave(t, a);
    if constexpr (kBytes == 2) {
        for (int k = 0; k < kN; ++k) a[k] = t[k];
    }
    // Element m of each source row is source column m from the loaded one; with
    // dir -1 the columns were loaded from the right, so they land bottom up.
#pragma GCC unroll 16
    for (int m = 0; m < kN; ++m)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(d + PixRowOffset(dstStep, dir > 0 ? m : kN - 1 - m)), a[m]);
}
#endif

template <class F>
void QuarterStrip(const void* src, void* dst, i32 rows, i32 n, i32 srcStep, i32 dstStep, i32 dir) {
    const Byte* s0 = static_cast<const Byte*>(src);
    Byte* d0 = static_cast<Byte*>(dst);
    i32 i = 0;
#if defined(__x86_64__)
    if constexpr ((F::pixelBytes == 1 || F::pixelBytes == 2 || F::pixelBytes == 4) &&
                  F::copyBytes == F::pixelBytes) {
        // Bands of kN destination rows in kN x kN blocks, where SSE2 may be used.
        constexpr i32 kN = 16 / F::pixelBytes;
        const i32 blocks = n / kN;
        if (blocks > 0 && (PixUsableCpuFeatures() & kPixCpuSse2)) {
            const std::ptrdiff_t done = kN * blocks;
            for (; i + kN <= rows; i += kN) {
                // The band's first source column: dir +1 reads rightwards from it,
                // dir -1 loads the kN columns ending at it.
                const std::ptrdiff_t column =
                    (dir > 0 ? std::ptrdiff_t(i) : -std::ptrdiff_t(i) - (kN - 1)) * F::pixelBytes;
                for (i32 b = 0; b < blocks; ++b)
                    TransposeBlock<F::pixelBytes>(s0 + PixRowOffset(srcStep, kN * b) + column, srcStep,
                                                  d0 + PixRowOffset(dstStep, i) + kN * b * F::pixelBytes,
                                                  dstStep, dir);
                for (i32 k = 0; k < kN && done < n; ++k)
                    GatheredRow<F>(s0 + std::ptrdiff_t(i + k) * dir * F::pixelBytes +
                                       PixRowOffset(srcStep, i32(done)),
                                   d0 + PixRowOffset(dstStep, i + k) + done * F::pixelBytes,
                                   n - i32(done), srcStep);
            }
        }
    }
#endif
    if constexpr (F::pixelBytes == 1 && std::endian::native == std::endian::little) {
        // Blocks of 8 destination rows by 8 columns: eight source rows of eight
        // bytes each (read backwards when dir is -1), transposed.
        const i32 blocks = n / 8;
        for (; blocks > 0 && i + 8 <= rows; i += 8) {
            for (i32 b = 0; b < blocks; ++b) {
                std::uint64_t a[8];
                for (int k = 0; k < 8; ++k) {
                    const Byte* row = s0 + PixRowOffset(srcStep, 8 * b + k);
                    if (dir > 0) {
                        std::memcpy(&a[k], row + i, 8);
                    } else {
                        std::memcpy(&a[k], row - i - 7, 8);
                        a[k] = __builtin_bswap64(a[k]);
                    }
                }
                Transpose8x8(a);
                for (int k = 0; k < 8; ++k)
                    std::memcpy(d0 + PixRowOffset(dstStep, i + k) + 8 * b, &a[k], 8);
            }
            // The strip's columns beyond its whole blocks.
            const std::ptrdiff_t done = 8 * blocks;
            for (i32 k = 0; k < 8; ++k)
                GatheredRow<F>(s0 + std::ptrdiff_t(i + k) * dir + PixRowOffset(srcStep, i32(done)),
                               d0 + PixRowOffset(dstStep, i + k) + done, n - i32(done), srcStep);
        }
    }
    for (; i < rows; ++i)
        GatheredRow<F>(s0 + std::ptrdiff_t(i) * dir * F::pixelBytes, d0 + PixRowOffset(dstStep, i),
                       n, srcStep);
}

template <class F, void (*Strip)(const void*, void*, i32, i32, i32, i32, i32)>
void QuarterTurn(const void* src, void* dst, i32 rows, i32 cols, i32 srcStep, i32 dstStep,
                 i32 dir) {
    for (i32 c0 = 0; c0 < cols; c0 += F::strip) {
        const i32 n = cols - c0 < F::strip ? cols - c0 : F::strip;
        Strip(static_cast<const Byte*>(src) + PixRowOffset(srcStep, c0),
              static_cast<Byte*>(dst) + c0 * F::pixelBytes, rows, n, srcStep, dstStep, dir);
    }
}

// Planar layouts: the one-element kernel on each plane, plane 0 first.
template <int kPlanes, PixRotateOrthoKernel C1Kernel>
void EachPlane(const void* src, void* dst, i32 rows, i32 cols, i32 srcStep, i32 dstStep, i32 dir) {
    for (int k = 0; k < kPlanes; ++k)
        C1Kernel(PixPlaneAt(src, k), PixPlaneAt(dst, k), rows, cols, srcStep, dstStep, dir);
}

using Type_8u = u8;
using Type_16u = u16;
using Type_32f = float;

}  // namespace

#define PIX_DEFINE_PACKED(depth, layout)                                                        \
    void PixRotate90Strip_##depth##_##layout(const void* src, void* dst, i32 rows, i32 n,       \
                                             i32 srcStep, i32 dstStep, i32 dir) {               \
        QuarterStrip<Packed<Type_##depth, Pix##layout>>(src, dst, rows, n, srcStep, dstStep,    \
                                                         dir);                                  \
    }                                                                                           \
    void PixRotate180_##depth##_##layout(const void* src, void* dst, i32 rows, i32 cols,        \
                                         i32 srcStep, i32 dstStep, i32) {                       \
        HalfTurn<Packed<Type_##depth, Pix##layout>>(src, dst, rows, cols, srcStep, dstStep);    \
    }                                                                                           \
    void PixRotate90_##depth##_##layout(const void* src, void* dst, i32 rows, i32 cols,         \
                                        i32 srcStep, i32 dstStep, i32 dir) {                    \
        QuarterTurn<Packed<Type_##depth, Pix##layout>, PixRotate90Strip_##depth##_##layout>(    \
            src, dst, rows, cols, srcStep, dstStep, dir);                                       \
    }
PIX_ORTHO_PACKED_FORMATS(PIX_DEFINE_PACKED)
#undef PIX_DEFINE_PACKED

#define PIX_DEFINE_PLANAR(depth, layout, planes)                                                \
    void PixRotate180_##depth##_##layout(const void* src, void* dst, i32 rows, i32 cols,        \
                                         i32 srcStep, i32 dstStep, i32 dir) {                   \
        EachPlane<planes, PixRotate180_##depth##_C1>(src, dst, rows, cols, srcStep, dstStep,    \
                                                     dir);                                      \
    }                                                                                           \
    void PixRotate90_##depth##_##layout(const void* src, void* dst, i32 rows, i32 cols,         \
                                        i32 srcStep, i32 dstStep, i32 dir) {                    \
        EachPlane<planes, PixRotate90_##depth##_C1>(src, dst, rows, cols, srcStep, dstStep,     \
                                                    dir);                                       \
    }
PIX_DEFINE_PLANAR(8u, P3, 3)
PIX_DEFINE_PLANAR(8u, P4, 4)
PIX_DEFINE_PLANAR(32f, P3, 3)
PIX_DEFINE_PLANAR(32f, P4, 4)
PIX_DEFINE_PLANAR(16u, P3, 3)
PIX_DEFINE_PLANAR(16u, P4, 4)
#undef PIX_DEFINE_PLANAR

#define PIX_HALF_ENTRY(depth, layout) PixRotate180_##depth##_##layout,
#define PIX_QUARTER_ENTRY(depth, layout) PixRotate90_##depth##_##layout,
const PixRotateOrthoKernel g_pixRotateOrthoKernels[36] = {
    PIX_ORTHO_FORMATS(PIX_HALF_ENTRY) PIX_ORTHO_FORMATS(PIX_QUARTER_ENTRY)};
#undef PIX_HALF_ENTRY
#undef PIX_QUARTER_ENTRY
