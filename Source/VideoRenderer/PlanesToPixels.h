#pragma once
// One row of three 8-bit planes into 4-byte pixels: pixel x is first[x],
// second[x], third[x], 0. GBR pictures become B, G, R, 0 this way, 4:4:4
// planes the AYUV texels V, U, Y, 0.
#include "Interface/VcTypes.h"

void PlanesToPixelsRow(const u8* first, const u8* second, const u8* third, u8* out, u32 width);
