#pragma once
// Floating-point control of the picture library: the x87 and SSE control and
// status words, a portable encoding of them, and two tests on doubles. Nothing in
// the engine calls them; on processors without x87 and SSE the words read as 0
// and writes do nothing.
#include "PixTypes.h"

// ---- x87 ------------------------------------------------------------------------
u16 PixFpuControlWord();
u16 PixFpuStatusWord();
// The status word, then the exception flags cleared.
u16 PixFpuStatusWordAndClear();
// new = (old & ~mask) | (value & mask); answers the old word.
u16 PixFpuSetControlWord(u16 value, u16 mask);
// As PixFpuSetControlWord, written only when the masked bits differ.
void PixFpuUpdateControlWord(u16 value, u16 mask);
void PixFpuLoadControlWord(u16 word);

// ---- SSE (MXCSR) ----------------------------------------------------------------
u32 PixSseControlWord();
// new = (old & ~mask) | (value & mask); answers the old word.
u32 PixSseSetControlWord(u32 value, u32 mask);
// Loads 0x1F80 (every exception masked, round to nearest); answers the old word.
u32 PixSseResetControlWord();
// Writes the rounding field (bits 13-14) from bits 13-14 of `rounding` when it differs.
void PixSseSetRounding(u32 rounding);
void PixSseLoadControlWord(u32 word);

// ---- portable encoding ------------------------------------------------------------
// Exception masks and status flags.
constexpr u32 kPixFpInvalid = 0x10, kPixFpZeroDivide = 0x08, kPixFpOverflow = 0x04,
              kPixFpUnderflow = 0x02, kPixFpInexact = 0x01, kPixFpDenormal = 0x80000;
// Rounding.
constexpr u32 kPixFpRoundNearest = 0, kPixFpRoundDown = 0x100, kPixFpRoundUp = 0x200,
              kPixFpRoundTowardZero = 0x300, kPixFpRoundMask = 0x300;
// Precision.
constexpr u32 kPixFpPrecision64 = 0, kPixFpPrecision53 = 0x10000, kPixFpPrecision24 = 0x20000,
              kPixFpPrecisionMask = 0x30000;
constexpr u32 kPixFpInfinityControl = 0x40000;

// Reads the x87 control word in the portable encoding, merges value under mask,
// writes it back; answers the new portable word.
u32 PixFpControl(u32 value, u32 mask);
// The x87 status flags in the portable encoding; the second form also clears them.
u32 PixFpStatus();
u32 PixFpStatusAndClear();

// ---- doubles ------------------------------------------------------------------------
i32 PixIsNan(double v);     // 1 for any NaN
i32 PixIsFinite(double v);  // 0 for an infinity or NaN, else 1
// 1 when the saved floating-point state's SSE mask word is non-zero with bit 6 set.
i32 PixDenormalsAreZeroSupported();
