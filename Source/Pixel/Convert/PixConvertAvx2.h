#pragma once
// Hand-written AVX2 row kernels of the conversions (x86 only; the callers check
// that the processor has AVX2). Each takes the arguments of the portable row
// kernel it stands for and writes exactly its bytes; the ends of rows that do not
// fill a vector are finished by the portable code passed in as `tail`.
#include "PixConvertKernel.h"

#if PIX_X86_KERNELS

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

#endif
