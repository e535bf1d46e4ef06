#pragma once
// Operations on whole pictures held in one buffer each: crops, repacks and
// right-angle rotations of I420, NV12 and planar 4:4:4 pictures. They keep no
// state, take no lock and log nothing; each answers a success flag.
//
// Layouts (W x H luma samples, pitch P; divisions truncate):
//   I420 in one buffer   Y: H rows at P; U at P*H, V at P*H + (P*H)/4, H/2 rows of
//                        W/2 samples at P/2
//   tight I420           Y at 0 (pitch W); U at W*H, V at W*H + (W*H)/4 (pitch W/2)
//   NV12 in one buffer   Y: H rows at P; UV at P*H: H/2 rows of W/2 pairs U, V at P
//   planar 4:4:4         Y, U, V, each H rows of W samples at P, plane k at k*P*H
//   BGR24 / BGRx         3 / 4 bytes a pixel: B, G, R (, x)
#include "PixTypes.h"

// Crops of the range [x0, x1) x [y0, y1) into a tight picture of the range's size:
// CropI420 from an I420 of pitch srcPitch and srcHeight rows into a tight I420,
// CropNv12 into an NV12 of pitch x1 - x0, Crop444 into a 4:4:4 of pitch x1 - x0.
// The caller passes a range inside the picture; chroma starts at the chroma sample
// of luma (x0, y0) (rounded down for odd x0 or y0). An inverted range (x1 < x0 or
// y1 < y0) answers false with nothing written; otherwise true.
bool CropI420(const u8* src, u32 srcPitch, u32 srcHeight, u8* dst, u32 x0, u32 y0, u32 x1, u32 y1);
bool CropNv12(const u8* src, u32 srcPitch, u32 srcHeight, u8* dst, u32 x0, u32 y0, u32 x1, u32 y1);
bool Crop444(const u8* src, u32 srcPitch, u32 srcHeight, u8* dst, u32 x0, u32 y0, u32 x1, u32 y1);

// BGR24 to BGRx with x = 0xFF, rows and pixels walked from the last to the first so
// that the destination may be the source itself when dstPitch >= srcPitch. True.
bool Bgr24ToBgrx(const u8* src, u32 srcPitch, u8* dst, u32 dstPitch, u32 width, u32 height);

// BGRx to NV12 (through a temporary 4:2:0 picture) and to I420 in one buffer of
// pitch dstPitch. True only when every conversion answers Ok: false for odd sizes
// and sizes below 2 (BgrxToNv12 then writes nothing, BgrxToI420 the even part),
// and, with nothing written, for a pitch beyond 2^31 - 1.
bool BgrxToNv12(const u8* src, u32 srcPitch, u8* dst, u32 dstPitch, u32 width, u32 height);
bool BgrxToI420(const u8* src, u32 srcPitch, u8* dst, u32 dstPitch, u32 width, u32 height);

// Planar 4:4:4 (pitch srcPitch) to NV12 and to I420 in one buffer of pitch
// dstPitch: luma copied, each 2 x 2 chroma block summed and shifted right by 2. The
// odd last column and row are not touched. Yuv444ToI420 writes its chroma rows
// W/2 bytes apart, U at dstPitch*H and V at (5*dstPitch*H)/4. True.
bool Yuv444ToNv12(const u8* src, u32 srcPitch, u8* dst, u32 dstPitch, u32 width, u32 height);
bool Yuv444ToI420(const u8* src, u32 srcPitch, u8* dst, u32 dstPitch, u32 width, u32 height);

// Quarter turns clockwise as displayed (rotation 90, 180 or 270 degrees): the
// source's top row becomes the destination's right-hand column at 90; the turned
// picture is H x W at 90 and 270, W x H at 180.
//
// RotateI420: tight I420 to tight I420 of the turned size (the pitches are only
// checked). RotateNv12: NV12 of pitch srcPitch to NV12 of pitch dstPitch; dst also
// serves as scratch for a tight I420 copy of the source, so it must hold both
// (3*W*H)/2 bytes and the turned NV12. Every luma sample is turned, the odd last
// row and column included.
//
// False, with nothing written, for a null pointer, a pitch or width or height
// below 1 and a rotation other than 90, 180 or 270; for RotateNv12 also a source
// pitch below the width, a destination pitch below the turned width, sizes below
// 2, and no memory for its temporary (at most 2^31 - 1 bytes). Buffer sizes are
// formed in 64 bits. RotateI420 of a picture one pixel wide or high turns the luma
// and then answers false (no chroma).
bool RotateNv12(const u8* src, i32 srcPitch, i32 width, i32 height, u8* dst, i32 dstPitch,
                i32 rotation);
bool RotateI420(const u8* src, i32 srcPitch, i32 width, i32 height, u8* dst, i32 dstPitch,
                i32 rotation);
