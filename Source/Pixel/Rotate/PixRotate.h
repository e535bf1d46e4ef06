#pragma once
// Rotation of an image region by an angle in degrees about the image origin, with
// a shift, into a region of a destination image: the forward map on pixel indices
// is x' = cos a * x + sin a * y + xShift, y' = -sin a * x + cos a * y + yShift, so a
// positive angle turns the picture counter-clockwise as displayed.
//
// The angle is reduced modulo 360 into [0, 360). Exactly 90, 180 or 270 with whole
// shifts is a direct copy: each pixel of the source region (cut to the source
// image) goes to its mapped destination pixel when that lies in the destination
// region, and nothing else is written; the interpolation is not looked at. That
// road answers, in order: NullPointer for a null image, BadSize for a source size
// below 1, a region origin below 0 or a region size below 1, NullPointer for a null
// plane (planar formats), NoOverlap when the source region's origin lies outside
// the source image or nothing lands in the destination region, BadStep for a 270
// degree turn of a source step of -2^31 (its reverse has no i32 value), else Ok. Every
// other angle or shift goes to PixWarpAffine (PixWarp.h) with the coefficients of
// the rotation (exactly 0 and +-1 at the right angles), whose status is returned.
//
// An angle that is not finite answers DegenerateMap, a shift that is not finite
// BadSize, before anything else.
#include "PixGeometryTypes.h"

// 8-bit one-channel and four-channel images (all four bytes copied).
PixStatus PixRotate_8u_C1(const u8* src, PixSize srcSize, i32 srcStep, PixRect srcRoi, u8* dst,
                          i32 dstStep, PixRect dstRoi, double angle, double xShift, double yShift,
                          i32 interpolation);
PixStatus PixRotate_8u_C4(const u8* src, PixSize srcSize, i32 srcStep, PixRect srcRoi, u8* dst,
                          i32 dstStep, PixRect dstRoi, double angle, double xShift, double yShift,
                          i32 interpolation);

// The front end for any of the eighteen formats (planar ones pass arrays of plane
// pointers); a format code outside them answers BadSize.
PixStatus PixRotate(const void* src, PixSize srcSize, i32 srcStep, PixRect srcRoi, void* dst,
                    i32 dstStep, PixRect dstRoi, i32 format, double angle, double xShift,
                    double yShift, i32 interpolation);

// The per-level tables of the two entry points, indexed by g_pixCpuLevel.
using PixRotate8uFunc = PixStatus (*)(const u8* src, PixSize srcSize, i32 srcStep, PixRect srcRoi,
                                      u8* dst, i32 dstStep, PixRect dstRoi, double angle,
                                      double xShift, double yShift, i32 interpolation);
extern const PixRotate8uFunc g_pixRotate8uC1Levels[kPixCpuLevels];
extern const PixRotate8uFunc g_pixRotate8uC4Levels[kPixCpuLevels];
