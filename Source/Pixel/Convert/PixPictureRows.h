#pragma once
// Row kernels that the picture entries of the function table run over their own
// one-buffer layouts (not part of the library's conversion interface).
#include "PixTypes.h"

// Two YUY2 rows from two luma rows and the chroma row they share: pair j of each
// output row is Y(2j), U(j), Y(2j + 1), V(j); pairs pairs are written to each row.
using PixI420ToYuy2RowPairFn = void(const u8* y0, const u8* y1, const u8* u, const u8* v,
                                    u8* out0, u8* out1, i32 pairs);
// The fastest kernel the processor's usable instruction sets allow (AVX2, SSE2 or
// the portable loop); every one writes the same bytes.
PixI420ToYuy2RowPairFn* PixI420ToYuy2RowPairKernel();
