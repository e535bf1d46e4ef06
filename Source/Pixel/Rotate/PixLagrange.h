#pragma once
// Weight tables of the accelerated four-point Lagrange cubic (warp row routines
// and remap rows).
//
// g_pixLagrangeWeightsQ14[j], j = 0 .. 1536: the weights of the first two taps of
// a window of four taps at the position s = j / 512 measured from the first tap,
// in Q14 (16384 is 1.0): {16384 L0(s), 16384 L1(s)} rounded to nearest, with
// L0(s) = -(s - 1)(s - 2)(s - 3) / 6 and L1(s) = s (s - 2)(s - 3) / 2. The last
// two taps read the mirrored entry: taps 0..3 at j weigh
// (a[j], b[j], b[1536 - j], a[1536 - j]).
//
// g_pixLagrangeCoeffs: {ones, c0, c1, c2, c3}, four floats each; lanes 0..3 of c0..c3
// belong to the window's taps 3, 2, 1, 0, and a tap at the position t past the
// window's second tap weighs c0 + c1 t + c2 t^2 + c3 t^3.
#include "PixTypes.h"

struct PixLagrangeQ14 {
    i16 a;
    i16 b;
};

constexpr i32 kPixLagrangeSteps = 512;
constexpr i32 kPixLagrangeEntries = 3 * kPixLagrangeSteps + 1;

extern const PixLagrangeQ14 (&g_pixLagrangeWeightsQ14)[kPixLagrangeEntries];
// The step count as four floats, scaling both window positions in one product.
extern const float g_pixLagrangeScale[4];
extern const float g_pixLagrangeCoeffs[5][4];
