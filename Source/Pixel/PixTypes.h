#pragma once
// Types shared by every pixel primitive of the picture library. The library
// stands on its own: nothing here comes from the engine's headers. The
// fixed-width names are the same aliases the engine uses, so the two agree.
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// Builds for x86 processors carry the x86 probes and kernels.
#if defined(__x86_64__) || defined(__i386__)
#define PIX_ON_X86 1
#else
#define PIX_ON_X86 0
#endif

// Number of CPU levels of the per-level tables (level 0 is the portable code).
constexpr i32 kPixCpuLevels = 6;

// The one status type of every pixel primitive. Positive values are warnings,
// negative values errors; an error leaves every destination byte as it was.
enum class PixStatus : i32 {
    Ok = 0,
    OddSize = 35,         // odd width or height: the odd last column or row was left as it was
    UnknownCpuType = 21,  // PixSetCpuType: code not in its table
    NoOverlap = 29,       // rotation/warp: source region origin outside the source image
    NothingCovered = 30,  // warp: the warped region covers no destination pixel
    BadSize = -6,
    NullPointer = -8,
    BadStep = -14,
    BadInterpolation = -22,
    DegenerateMap = -56,
    RoiTooSmall = -57,
};
