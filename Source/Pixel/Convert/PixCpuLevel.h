#pragma once
// The process-wide CPU level of the picture library. Every primitive continues,
// at each call, in entry [level] of its own six-entry table. The library loads
// with 0 and nothing in the engine changes it; level 0 picks the fastest row
// kernels the processor offers (PixCpu.h), levels 1 to 5 keep to 128-bit vector
// kernels.
#include <atomic>

#include "PixTypes.h"

// 0 to 5; written only by PixSetCpuType.
extern std::atomic<i32> g_pixCpuLevel;

// The level to index a table with.
inline i32 PixCpuLevel() { return g_pixCpuLevel.load(std::memory_order_relaxed); }

// Sets g_pixCpuLevel from a CPU-type code and answers Ok, or answers
// UnknownCpuType, the level unchanged, for a code outside its table:
//   level 0: -1, 0 to 5, 16, 0x40, 0x60     level 3: 33, 34, 36, 0x43
//   level 1: 6, 7, 9, 17, 0x41              level 4: 35, 37, 38, 0x44, 0x45
//   level 2: 8, 10, 11, 32, 0x42            level 5: 0x46
// Nothing in the engine calls it.
PixStatus PixSetCpuType(i32 code);
