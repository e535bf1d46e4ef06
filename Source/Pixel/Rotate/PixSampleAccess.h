#pragma once
// Element loads and stores of the warp code. Images of 16-bit and float elements
// may have steps that are not multiples of the element size, so elements are
// moved bytewise (the compiler turns that into plain moves).
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "PixMemory.h"

template <class T>
inline T PixLoad(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
inline void PixStore(void* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// A double as a float, rounded to nearest; values beyond the float range become
// the infinity of their sign instead of an undefined conversion.
inline float PixToFloat(double v) {
    constexpr double kMax = FLT_MAX;
    constexpr double kInfinityFrom = kMax + 0x1p103;  // halfway to the next power of two
    if (v >= kInfinityFrom) return std::numeric_limits<float>::infinity();
    if (v <= -kInfinityFrom) return -std::numeric_limits<float>::infinity();
    if (v > kMax) return FLT_MAX;
    if (v < -kMax) return -FLT_MAX;
    return static_cast<float>(v);
}

// Stores a result of the given element type: 8u and 16u rounded half up after
// clamping to their range, 32f as computed.
template <class T>
inline T PixClampRound(double v);
template <>
inline u8 PixClampRound<u8>(double v) {
    if (v > 255.0) return 255;
    if (v < 0.0) return 0;
    return static_cast<u8>(PixTruncToInt(v + 0.5));
}
template <>
inline u16 PixClampRound<u16>(double v) {
    if (v > 65535.0) return 65535;
    if (v < 0.0) return 0;
    return static_cast<u16>(PixTruncToInt(v + 0.5));
}
template <>
inline float PixClampRound<float>(double v) {
    return PixToFloat(v);
}
