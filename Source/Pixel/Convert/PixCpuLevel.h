#pragma once
// The process-wide CPU level of the picture library. Every primitive is shaped to
// pick its implementation by this level at each call; the library loads with 0
// (the portable code) and nothing in the engine changes it.
#include "PixTypes.h"

extern i32 g_pixCpuLevel;
