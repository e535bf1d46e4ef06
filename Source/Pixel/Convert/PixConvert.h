#pragma once
// Pixel-format conversions of the picture library: stateless CPU conversions
// between packed RGB and planar, semi-planar or packed YUV pictures.
//
// Conventions shared by every conversion:
// - Arguments: source image, destination image, width, height, then further
//   arguments (the alpha byte). A packed image is a pointer to its top-left pixel
//   and a step, the signed distance in bytes from one row to the next (a negative
//   step walks upwards). A planar image is an array of three plane pointers and
//   an array of three steps (index-matched); the arrays are read, never written.
//   An NV12 image is four arguments: Y plane, its step, UV plane, its step.
// - Width and height count pixels of the full-resolution (luma) picture.
// - Checks run before any pixel is touched: pointers (NullPointer), then sizes
//   (BadSize), then, for the two RGB565/BGR24 conversions only, steps (BadStep).
//   PixI420ToBgra and PixI420ToRgb565 check the source array and the destination
//   before the sizes and the three source plane pointers after them.
//   An error leaves every destination byte as it was.
// - Steps and buffer sizes are not validated otherwise: each plane must hold the
//   rows its format gives it at its step.
// - Formats (bytes at increasing addresses): BGRx B,G,R,x; RGBx R,G,B,x;
//   BGR24 B,G,R; RGB565 one little-endian word, R bits 15-11, G 10-5, B 4-0;
//   I420 planes Y, U, V (chroma width/2 x height/2); YV12 planes Y, V, U;
//   NV12 Y plane and a UV plane of height/2 rows of width/2 pairs U,V;
//   YUY2 four bytes a pixel pair Y0,U,Y1,V; 4:4:4 planes Y, U, V of full size.
#include "PixCpuLevel.h"
#include "PixTypes.h"

// ---- RGB to YUV (BT.601 limited range) -----------------------------------

// BGRx to I420 (dst planes Y, U, V). Minimum 2 x 2. Odd width or height: the even
// part is converted, the odd last column and row are left as they were, OddSize.
PixStatus PixBgrxToI420(const u8* src, i32 srcStep, u8* const dst[3], const i32 dstStep[3],
                        i32 width, i32 height);
// BGRx to YV12 (dst planes Y, V, U); otherwise as PixBgrxToI420.
PixStatus PixBgrxToYv12(const u8* src, i32 srcStep, u8* const dst[3], const i32 dstStep[3],
                        i32 width, i32 height);
// RGBx to planar 4:4:4 (Y, U, V); one step serves all three planes. Minimum 1 x 1.
PixStatus PixRgbxToYuv444(const u8* src, i32 srcStep, u8* const dst[3], i32 dstStep, i32 width,
                          i32 height);
// BGRx to YUY2. Minimum 2 wide, 1 high. With an odd width the last pixel writes
// its Y and a U of its own at the start of the next four-byte group; the group's
// last two bytes are left as they were. Every row is converted, Ok.
PixStatus PixBgrxToYuy2(const u8* src, i32 srcStep, u8* dst, i32 dstStep, i32 width, i32 height);

// ---- YUV plane repacking (byte moves) ------------------------------------
// Minimum 2 x 2. Only the even part (width and height rounded down to even) is
// read or written; odd sizes leave the odd last column and row as they were and
// still return Ok.

// YV12 (src planes Y, V, U) to NV12.
PixStatus PixYv12ToNv12(const u8* const src[3], const i32 srcStep[3], u8* dstY, i32 dstYStep,
                        u8* dstUV, i32 dstUVStep, i32 width, i32 height);
// I420 (src planes Y, U, V) to NV12.
PixStatus PixI420ToNv12(const u8* const src[3], const i32 srcStep[3], u8* dstY, i32 dstYStep,
                        u8* dstUV, i32 dstUVStep, i32 width, i32 height);
// NV12 to I420 (dst planes Y, U, V).
PixStatus PixNv12ToI420(const u8* srcY, i32 srcYStep, const u8* srcUV, i32 srcUVStep,
                        u8* const dst[3], const i32 dstStep[3], i32 width, i32 height);
// NV12 to YUY2; chroma row j serves picture rows 2j and 2j + 1.
PixStatus PixNv12ToYuy2(const u8* srcY, i32 srcYStep, const u8* srcUV, i32 srcUVStep, u8* dst,
                        i32 dstStep, i32 width, i32 height);

// ---- YUV to RGB (destination bytes B, G, R, alpha) -----------------------

// I420 (Y, U, V) to BGRA through BT.601. Minimum 1 x 1. Odd width or height: the
// even part is converted, the odd last column and row are neither read nor
// written, OddSize (a picture one pixel wide or high gets nothing written).
PixStatus PixI420ToBgra(const u8* const src[3], const i32 srcStep[3], u8* dst, i32 dstStep,
                        i32 width, i32 height, u8 alpha);
// NV12 to BGRA: the bytes, checks and results of PixI420ToBgra given the same
// samples as I420 (U and V read from their pairs), in one pass; for the
// NV12-to-BGRA picture entry.
PixStatus PixNv12ToBgra(const u8* srcY, i32 srcYStep, const u8* srcUV, i32 srcUVStep, u8* dst,
                        i32 dstStep, i32 width, i32 height, u8 alpha);
// Planar 4:4:4 (Y, U, V; one step for all three planes) to BGRA through BT.709.
// Minimum 1 x 1; every pixel is converted.
PixStatus PixYuv444ToBgra(const u8* const src[3], i32 srcStep, u8* dst, i32 dstStep, i32 width,
                          i32 height, u8 alpha);
// YUY2 to BGRA through BT.601 with truncating offsets. Minimum 2 wide, 1 high. An
// odd last pixel takes Y and U from its two bytes and the V of the pair before it.
PixStatus PixYuy2ToBgra(const u8* src, i32 srcStep, u8* dst, i32 dstStep, i32 width, i32 height,
                        u8 alpha);

// ---- 16-bit RGB ----------------------------------------------------------
// Where a row is made of 16-bit pixels its step is used rounded down to a
// multiple of 2 bytes (towards minus infinity).

// RGB565 to BGR24; the low bits of each byte stay 0. Steps must be at least 1.
PixStatus PixRgb565ToBgr24(const u16* src, i32 srcStep, u8* dst, i32 dstStep, i32 width,
                           i32 height);
// BGR24 to RGB565; the low bits are dropped. Steps must be at least 1.
PixStatus PixBgr24ToRgb565(const u8* src, i32 srcStep, u16* dst, i32 dstStep, i32 width,
                           i32 height);
// I420 (Y, U, V) to RGB565 through BT.601 in 13-bit fixed point. Minimum 1 x 1;
// every pixel is converted, odd sizes included: pixel (x, y) takes chroma at
// (x / 2, y / 2), so the chroma planes hold (width + 1) / 2 samples a row and
// (height + 1) / 2 rows. Callers with tight 4:2:0 buffers (width / 2 by
// height / 2 chroma) must take care with odd sizes. Steps are not checked.
PixStatus PixI420ToRgb565(const u8* const src[3], const i32 srcStep[3], u16* dst, i32 dstStep,
                          i32 width, i32 height);
