#pragma once
// Helpers of the portable conversion code (not part of the library's interface).
#include <bit>
#include <cstddef>
#include <cstring>

#include "PixTypes.h"

// The row loops are plain integer code whose every output byte is the exact
// fixed-point result; the compiler vectorizes them. Where the toolchain can pick
// an instruction set at load time, each row kernel is also built for AVX2, the
// baseline version kept for older processors. Define VC_PIX_NO_CLONES to build
// the baseline alone.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && !defined(VC_PIX_NO_CLONES)
#define PIX_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define PIX_ROW_KERNEL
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
