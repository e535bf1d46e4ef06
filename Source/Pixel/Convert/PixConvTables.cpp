/*
 * Sends each pixel conversion to the implementation chosen by the processor level. The global
 * table is filled by expanding the operation list in order, so that list and the fields of
 * PixConvTables must stay in the same order. Two neighbours of the same function type could be
 * swapped without a compile error. The entry points check nothing themselves; argument checks and
 * status codes come from the selected implementation.
 */
#include "PixConvTables.h"

#include "PixCpuLevel.h"

// Pointers to the operations' own tables: constant-initialised, nothing runs at load.
const PixConvTables g_pixConvTables = {
#define PIX_TABLE_ENTRY(op, type) pixconv::op##Levels,
    PIX_CONV_OPERATIONS(PIX_TABLE_ENTRY)
#undef PIX_TABLE_ENTRY
};

// Entry points: entry [level] of the operation's table, with the caller's
// arguments unchanged and its status handed straight back.

PixStatus PixRgb565ToBgr24(const u16* src, i32 srcStep, u8* dst, i32 dstStep, i32 width,
                           i32 height) {
    // The level is asked for at each call and used as an index without a check, so it must stay
    // below kPixCpuLevels, the length of each operation's table.
    return g_pixConvTables.rgb565ToBgr24[PixCpuLevel()](src, srcStep, dst, dstStep, width, height);
}

PixStatus PixBgr24ToRgb565(const u8* src, i32 srcStep, u16* dst, i32 dstStep, i32 width,
                           i32 height) {
    return g_pixConvTables.bgr24ToRgb565[PixCpuLevel()](src, srcStep, dst, dstStep, width, height);
}

// Shares its signature with PixBgrxToI420, so calling one in place of the other compiles; the
// table it indexes is the only difference between them.
PixStatus PixBgrxToYv12(const u8* src, i32 srcStep, u8* const dst[3], const i32 dstStep[3],
                        i32 width, i32 height) {
    return g_pixConvTables.bgrxToYv12[PixCpuLevel()](src, srcStep, dst, dstStep, width, height);
}

// The three source planes come as arrays of pointers and steps, while the two destination planes
// are separate arguments, each with its own step.
PixStatus PixYv12ToNv12(const u8* const src[3], const i32 srcStep[3], u8* dstY, i32 dstYStep,
                        u8* dstUV, i32 dstUVStep, i32 width, i32 height) {
    return g_pixConvTables.yv12ToNv12[PixCpuLevel()](src, srcStep, dstY, dstYStep, dstUV,
                                                     dstUVStep, width, height);
}

PixStatus PixBgrxToI420(const u8* src, i32 srcStep, u8* const dst[3], const i32 dstStep[3],
                        i32 width, i32 height) {
    return g_pixConvTables.bgrxToI420[PixCpuLevel()](src, srcStep, dst, dstStep, width, height);
}

// Both pictures are packed, so one pointer and one step describe each side.
PixStatus PixBgrxToYuy2(const u8* src, i32 srcStep, u8* dst, i32 dstStep, i32 width, i32 height) {
    return g_pixConvTables.bgrxToYuy2[PixCpuLevel()](src, srcStep, dst, dstStep, width, height);
}

// A single dstStep serves all three destination planes, unlike the 4:2:0 conversions, which take
// one step per plane.
PixStatus PixRgbxToYuv444(const u8* src, i32 srcStep, u8* const dst[3], i32 dstStep, i32 width,
                          i32 height) {
    return g_pixConvTables.rgbxToYuv444[PixCpuLevel()](src, srcStep, dst, dstStep, width, height);
}

PixStatus PixI420ToNv12(const u8* const src[3], const i32 srcStep[3], u8* dstY, i32 dstYStep,
                        u8* dstUV, i32 dstUVStep, i32 width, i32 height) {
    return g_pixConvTables.i420ToNv12[PixCpuLevel()](src, srcStep, dstY, dstYStep, dstUV,
                                                     dstUVStep, width, height);
}

// Sources without an alpha channel need the caller to supply one; the value is handed on as the
// last argument.
PixStatus PixI420ToBgra(const u8* const src[3], const i32 srcStep[3], u8* dst, i32 dstStep,
                        i32 width, i32 height, u8 alpha) {
    return g_pixConvTables.i420ToBgra[PixCpuLevel()](src, srcStep, dst, dstStep, width, height,
                                                     alpha);
}

// Takes no alpha, and dst is a u16 pointer because a pixel fills 16 bits.
PixStatus PixI420ToRgb565(const u8* const src[3], const i32 srcStep[3], u16* dst, i32 dstStep,
                          i32 width, i32 height) {
    return g_pixConvTables.i420ToRgb565[PixCpuLevel()](src, srcStep, dst, dstStep, width, height);
}

PixStatus PixNv12ToYuy2(const u8* srcY, i32 srcYStep, const u8* srcUV, i32 srcUVStep, u8* dst,
                        i32 dstStep, i32 width, i32 height) {
    return g_pixConvTables.nv12ToYuy2[PixCpuLevel()](srcY, srcYStep, srcUV, srcUVStep, dst,
                                                     dstStep, width, height);
}

// The reverse of PixI420ToNv12: here the source planes are separate arguments and the destination
// planes come as arrays.
PixStatus PixNv12ToI420(const u8* srcY, i32 srcYStep, const u8* srcUV, i32 srcUVStep,
                        u8* const dst[3], const i32 dstStep[3], i32 width, i32 height) {
    return g_pixConvTables.nv12ToI420[PixCpuLevel()](srcY, srcYStep, srcUV, srcUVStep, dst,
                                                     dstStep, width, height);
}

PixStatus PixYuy2ToBgra(const u8* src, i32 srcStep, u8* dst, i32 dstStep, i32 width, i32 height,
                        u8 alpha) {
    return g_pixConvTables.yuy2ToBgra[PixCpuLevel()](src, srcStep, dst, dstStep, width, height,
                                                     alpha);
}

// One srcStep covers all three source planes, matching the single dstStep of PixRgbxToYuv444.
PixStatus PixYuv444ToBgra(const u8* const src[3], i32 srcStep, u8* dst, i32 dstStep, i32 width,
                          i32 height, u8 alpha) {
    return g_pixConvTables.yuv444ToBgra[PixCpuLevel()](src, srcStep, dst, dstStep, width, height,
                                                       alpha);
}
