#pragma once
// The per-level tables of the fourteen conversions: entry [g_pixCpuLevel] of an
// operation's table is what its entry point runs. Entry 0 picks the fastest row
// kernels the processor offers, entries 1 to 5 keep to 128-bit vector kernels;
// every entry makes the same argument checks in the same order, answers the same
// codes and writes the same bytes as the portable loops.
#include "PixConvert.h"

using PixRgb565ToBgr24Fn = PixStatus(const u16*, i32, u8*, i32, i32, i32);
using PixBgr24ToRgb565Fn = PixStatus(const u8*, i32, u16*, i32, i32, i32);
using PixBgrxTo420Fn = PixStatus(const u8*, i32, u8* const[3], const i32[3], i32, i32);
using PixPlanarToNv12Fn = PixStatus(const u8* const[3], const i32[3], u8*, i32, u8*, i32,
                                          i32, i32);
using PixBgrxToYuy2Fn = PixStatus(const u8*, i32, u8*, i32, i32, i32);
using PixRgbxToYuv444Fn = PixStatus(const u8*, i32, u8* const[3], i32, i32, i32);
using PixI420ToBgraFn = PixStatus(const u8* const[3], const i32[3], u8*, i32, i32, i32, u8);
using PixI420ToRgb565Fn = PixStatus(const u8* const[3], const i32[3], u16*, i32, i32, i32);
using PixNv12ToYuy2Fn = PixStatus(const u8*, i32, const u8*, i32, u8*, i32, i32, i32);
using PixNv12ToI420Fn = PixStatus(const u8*, i32, const u8*, i32, u8* const[3],
                                        const i32[3], i32, i32);
using PixYuy2ToBgraFn = PixStatus(const u8*, i32, u8*, i32, i32, i32, u8);
using PixYuv444ToBgraFn = PixStatus(const u8* const[3], i32, u8*, i32, i32, i32, u8);

struct PixConvTables {
    PixRgb565ToBgr24Fn* const* rgb565ToBgr24;
    PixBgr24ToRgb565Fn* const* bgr24ToRgb565;
    PixBgrxTo420Fn* const* bgrxToYv12;
    PixPlanarToNv12Fn* const* yv12ToNv12;
    PixBgrxTo420Fn* const* bgrxToI420;
    PixBgrxToYuy2Fn* const* bgrxToYuy2;
    PixRgbxToYuv444Fn* const* rgbxToYuv444;
    PixPlanarToNv12Fn* const* i420ToNv12;
    PixI420ToBgraFn* const* i420ToBgra;
    PixI420ToRgb565Fn* const* i420ToRgb565;
    PixNv12ToYuy2Fn* const* nv12ToYuy2;
    PixNv12ToI420Fn* const* nv12ToI420;
    PixYuy2ToBgraFn* const* yuy2ToBgra;
    PixYuv444ToBgraFn* const* yuv444ToBgra;
};
extern const PixConvTables g_pixConvTables;

// The six-entry table of each operation, defined beside its implementations:
// entry 0 may use every instruction set, entries 1 to 5 the 128-bit ones (one
// implementation serves those five levels).
#define PIX_CONV_OPERATIONS(X)                                                                  \
    X(Rgb565ToBgr24, PixRgb565ToBgr24Fn)                                                        \
    X(Bgr24ToRgb565, PixBgr24ToRgb565Fn)                                                        \
    X(BgrxToYv12, PixBgrxTo420Fn)                                                               \
    X(Yv12ToNv12, PixPlanarToNv12Fn)                                                            \
    X(BgrxToI420, PixBgrxTo420Fn)                                                               \
    X(BgrxToYuy2, PixBgrxToYuy2Fn)                                                              \
    X(RgbxToYuv444, PixRgbxToYuv444Fn)                                                          \
    X(I420ToNv12, PixPlanarToNv12Fn)                                                            \
    X(I420ToBgra, PixI420ToBgraFn)                                                              \
    X(I420ToRgb565, PixI420ToRgb565Fn)                                                          \
    X(Nv12ToYuy2, PixNv12ToYuy2Fn)                                                              \
    X(Nv12ToI420, PixNv12ToI420Fn)                                                              \
    X(Yuy2ToBgra, PixYuy2ToBgraFn)                                                              \
    X(Yuv444ToBgra, PixYuv444ToBgraFn)

namespace pixconv {
#define PIX_DECLARE_CONV_LEVELS(op, type) extern type* const op##Levels[kPixCpuLevels];
PIX_CONV_OPERATIONS(PIX_DECLARE_CONV_LEVELS)
#undef PIX_DECLARE_CONV_LEVELS
}  // namespace pixconv

// Inside namespace pixconv: the table of `op` from the template `impl<kCap>`.
#define PIX_CONV_LEVELS(op, impl)                                                               \
    decltype(op##Levels) op##Levels = {impl<kPixCapLevel0>,    impl<kPixCapVector128>,          \
                                       impl<kPixCapVector128>, impl<kPixCapVector128>,          \
                                       impl<kPixCapVector128>, impl<kPixCapVector128>};
