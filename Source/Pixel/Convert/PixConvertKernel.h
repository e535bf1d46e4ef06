#pragma once
// Helpers of the portable conversion code (not part of the library's interface).
#include <bit>
#include <cstddef>
#include <cstring>

#include "PixTypes.h"

#include "PixCpu.h"

// Every conversion runs its rows through row kernels of one family, picked per
// call from the instruction sets the processor offers (PixUsableCpuFeatures) and
// the ones its table entry may use: entry 0 may use all of them, entries 1 to 5
// only the 128-bit ones. The portable row loops are plain integer code whose every
// output byte is the exact fixed-point result; they stay as the reference and for
// other processors. Where no hand-written kernel exists, the AVX2 family is the
// portable loop built for AVX2 by the compiler.
constexpr u32 kPixCapLevel0 = kPixCpuAllFeatures;
constexpr u32 kPixCapVector128 = kPixCpuSse2 | kPixCpuSsse3 | kPixCpuSse41;

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define PIX_X86_KERNELS 1
#define PIX_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define PIX_X86_KERNELS 0
#endif
#if defined(__GNUC__)
#define PIX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PIX_ALWAYS_INLINE inline
#endif

// The row kernel of the first family the call may use: avx2 (AVX2), then vec128
// (SSE2, SSSE3 or SSE4.1 as `vec128Needs` names), then the portable one. A null
// family is skipped.
template <class Fn>
inline Fn* PixPickRow(u32 features, Fn* portable, Fn* vec128, u32 vec128Needs, Fn* avx2) {
    if (avx2 && (features & kPixCpuAvx2)) return avx2;
    if (vec128 && (features & vec128Needs) == vec128Needs) return vec128;
    return portable;
}
inline u32 PixFeaturesFor(u32 cap) { return PixUsableCpuFeatures() & cap; }

// The portable loop `name##Body` (PIX_ALWAYS_INLINE) as a plain function, and
// (PIX_ROW_VARIANTS) also as one the compiler builds for AVX2.
#define PIX_ROW_PORTABLE(name, params, args) \
    void name##Portable params { name##Body args; }
#if PIX_X86_KERNELS
#define PIX_ROW_VARIANTS(name, params, args)                                                    \
    void name##Portable params { name##Body args; }                                             \
    PIX_TARGET_AVX2 void name##Avx2 params { name##Body args; }
#define PIX_AUTO_AVX2(name) name##Avx2
#else
#define PIX_ROW_VARIANTS(name, params, args) \
    void name##Portable params { name##Body args; }
#define PIX_AUTO_AVX2(name) nullptr
#endif

#if defined(__GNUC__)
#define PIX_RESTRICT __restrict
#else
#define PIX_RESTRICT
#endif

// Row r of a plane whose rows are step bytes apart; the offset is formed in
// pointer width so that large pictures and negative steps do not overflow.
template <class T>
inline T* PixRowAt(T* plane, i32 step, i32 r) {
    return plane + static_cast<std::ptrdiff_t>(step) * r;
}

inline u8 PixClampByte(i32 v) { return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// A 4-byte pixel as one word, byte 0 in bits 0-7: vectorizes as plain word loads
// and stores, where byte-by-byte access of interleaved channels needs shuffles.
inline u32 PixLoadWord(const u8* p) {
    if constexpr (std::endian::native == std::endian::little) {
        u32 w;
        std::memcpy(&w, p, sizeof w);
        return w;
    } else {
        return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
    }
}
inline void PixStoreWord(u8* p, u32 w) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &w, sizeof w);
    } else {
        p[0] = u8(w), p[1] = u8(w >> 8), p[2] = u8(w >> 16), p[3] = u8(w >> 24);
    }
}
inline u64 PixLoadPair(const u8* p) {
    if constexpr (std::endian::native == std::endian::little) {
        u64 w;
        std::memcpy(&w, p, sizeof w);
        return w;
    } else {
        return u64(PixLoadWord(p)) | u64(PixLoadWord(p + 4)) << 32;
    }
}
