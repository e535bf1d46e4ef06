#pragma once
// Hand-written x86 row kernels of the conversions: AVX2 ones (PixConvertAvx2.cpp)
// and 128-bit SSSE3 ones (PixConvertSsse3.cpp); the callers check that the
// processor has the instructions. Each takes the arguments of the portable row
// kernel it stands for and writes exactly its bytes; the ends of rows that do not
// fill a vector are finished by the portable code passed in as `tail`.
#include "PixConvertKernel.h"
#include "PixPictureRows.h"

#if PIX_X86_KERNELS

// ---- The 4:2:0 to BGRA split (PixConvertAvx2.cpp explains it) ----------------
namespace pixyuv420 {
// BT.601, the luma offset folded into the chroma constants; per channel
// C = 65536 (kU U + kV V) + (wU U + wV V + k), wU and wV signed 16-bit words.
struct ChromaForm {
    i16 wU, wV;
    i32 k;
    i32 kU, kV;
};
inline constexpr i32 kLumaOffsetTerm = 32768 - 76284 * 16;
// R: 104595 (V - 128) = 65536 * 2 V - 26477 V - 104595 * 128.
inline constexpr ChromaForm kChromaR{0, -26477, kLumaOffsetTerm - 104595 * 128, 0, 2};
// G: -25690 (U - 128) - 53281 (V - 128) = -65536 V - 25690 U + 12255 V + ...
inline constexpr ChromaForm kChromaG{-25690, 12255, kLumaOffsetTerm + (25690 + 53281) * 128, 0, -1};
// B: 132186 (U - 128) = 65536 * 2 U + 1114 U - 132186 * 128.
inline constexpr ChromaForm kChromaB{1114, 0, kLumaOffsetTerm - 132186 * 128, 2, 0};
static_assert(65536 * 2 - 26477 == 104595 && 65536 - 12255 == 53281 && 65536 * 2 + 1114 == 132186);
inline constexpr i16 kLumaFrac = 76284 - 65536;
static_assert(kLumaFrac % 2 == 0);

}  // namespace pixyuv420

using PixBgrxTo420RowPairFn = void(const u8* s0, const u8* s1, u8* y0, u8* y1, u8* u, u8* v,
                                   i32 pairs);
void PixBgrxTo420RowPairAvx2(const u8* s0, const u8* s1, u8* y0, u8* y1, u8* u, u8* v, i32 pairs,
                             PixBgrxTo420RowPairFn* tail);

using PixYuv444ToBgraRowFn = void(const u8* y, const u8* u, const u8* v, u8* dst, i32 width,
                                  u8 alpha);
void PixYuv444ToBgraRowAvx2(const u8* y, const u8* u, const u8* v, u8* dst, i32 width, u8 alpha,
                            PixYuv444ToBgraRowFn* tail);
using PixI420ToBgraRowPairFn = void(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* d0,
                                    u8* d1, i32 pairs, u8 alpha);
void PixI420ToBgraRowPairAvx2(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* d0, u8* d1,
                              i32 pairs, u8 alpha, PixI420ToBgraRowPairFn* tail);
// NV12: one chroma row of interleaved U, V byte pairs.
using PixNv12ToBgraRowPairFn = void(const u8* y0, const u8* y1, const u8* uv, u8* d0, u8* d1,
                                    i32 pairs, u8 alpha);
void PixNv12ToBgraRowPairAvx2(const u8* y0, const u8* y1, const u8* uv, u8* d0, u8* d1, i32 pairs,
                              u8 alpha, PixNv12ToBgraRowPairFn* tail);
using PixRgb565ToBgr24RowFn = void(const u16* src, u8* dst, i32 width);
void PixRgb565ToBgr24RowAvx2(const u16* src, u8* dst, i32 width, PixRgb565ToBgr24RowFn* tail);
using PixRgbxToYuv444RowFn = void(const u8* src, u8* y, u8* u, u8* v, i32 width);
void PixRgbxToYuv444RowAvx2(const u8* src, u8* y, u8* u, u8* v, i32 width,
                            PixRgbxToYuv444RowFn* tail);

// Byte interleaves: two rows of samples into one row of pairs (NV12 chroma) and
// back, and two luma rows with the chroma row they share into two YUY2 rows.
using PixInterleaveRowFn = void(const u8* first, const u8* second, u8* pairs, i32 count);
void PixInterleaveRowAvx2(const u8* first, const u8* second, u8* pairs, i32 count,
                          PixInterleaveRowFn* tail);
using PixSplitRowFn = void(const u8* pairs, u8* first, u8* second, i32 count);
void PixSplitRowAvx2(const u8* pairs, u8* first, u8* second, i32 count, PixSplitRowFn* tail);
void PixI420ToYuy2RowPairAvx2(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* out0,
                              u8* out1, i32 pairs, PixI420ToYuy2RowPairFn* tail);

// 128-bit (SSSE3; the 4:2:0 kernel also SSE4.1).
void PixBgrxTo420RowPairSse41(const u8* s0, const u8* s1, u8* y0, u8* y1, u8* u, u8* v, i32 pairs,
                              PixBgrxTo420RowPairFn* tail);
void PixRgb565ToBgr24RowSsse3(const u16* src, u8* dst, i32 width, PixRgb565ToBgr24RowFn* tail);
using PixBgr24ToRgb565RowFn = void(const u8* src, u16* dst, i32 width);
void PixBgr24ToRgb565RowSsse3(const u8* src, u16* dst, i32 width, PixBgr24ToRgb565RowFn* tail);
void PixI420ToBgraRowPairSsse3(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* d0, u8* d1,
                               i32 pairs, u8 alpha, PixI420ToBgraRowPairFn* tail);
void PixNv12ToBgraRowPairSsse3(const u8* y0, const u8* y1, const u8* uv, u8* d0, u8* d1, i32 pairs,
                               u8 alpha, PixNv12ToBgraRowPairFn* tail);

#endif
