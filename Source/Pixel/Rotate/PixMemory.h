#pragma once
// Memory of the rotation and warp primitives: 32-byte-aligned blocks taken from
// a replaceable allocator table, and the truncating double-to-int conversion
// that the kernels and the geometry use.
#include <cstddef>

#include "PixTypes.h"

// The allocator entry points, in the order allocate, allocate zeroed, reallocate,
// free. They default to the C runtime's; only allocate and free are called.
struct PixMemFuncs {
    void* (*allocate)(std::size_t bytes);
    void* (*allocateZeroed)(std::size_t count, std::size_t bytes);
    void* (*reallocate)(void* block, std::size_t bytes);
    void (*free)(void* block);
};
extern PixMemFuncs g_pixMemFuncs;

// A block of `bytes` bytes at an address that is a multiple of 32, not zeroed;
// null when bytes < 1 or the allocate entry fails. The allocate entry's own
// pointer is kept in the pointer-sized slot just before the returned address.
void* PixAlignedAlloc(i32 bytes);
// Frees a block of PixAlignedAlloc; null is ignored.
void PixAlignedFree(void* block);
// n 32-bit integers (null when n < 1 or 4 * n bytes exceed the i32 range).
i32* PixAllocInts(i32 n);
// n bytes (null when n < 1).
u8* PixAllocBytes(i32 n);
// Frees what PixAllocInts and PixAllocBytes returned.
void PixFree(void* block);

// The value truncated toward zero. NaN, infinities and values whose truncation
// lies outside the i32 range give -2147483648, the conversion's indefinite value.
inline i32 PixTruncToInt(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return static_cast<i32>(0x80000000u);
    return static_cast<i32>(value);
}
