/*
 * Hands out 32-byte-aligned blocks carved from larger raw ones and frees them through a pointer
 * stored ahead of the block. Allocation and release must go through the same g_pixMemFuncs table,
 * so the table must not be swapped while blocks are outstanding.
 */
#include "PixMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

PixMemFuncs g_pixMemFuncs = {std::malloc, std::calloc, std::realloc, std::free};

namespace {
constexpr std::uintptr_t kAlign = 32;
constexpr std::size_t kSlot = sizeof(void*);
}  // namespace

void* PixAlignedAlloc(i32 bytes) {
    if (bytes < 1) return nullptr;
    // Room for the alignment and for the slot that keeps the raw pointer.
    auto* raw = static_cast<unsigned char*>(
        g_pixMemFuncs.allocate(static_cast<std::size_t>(bytes) + kAlign + kSlot));
    if (raw == nullptr) return nullptr;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(raw);
    // Adding 31 + 8 before masking leaves 8 to 39 bytes ahead of the block with 8-byte pointers:
    // base 4120 gives 4128, so the slot starts exactly at raw.
    const std::uintptr_t aligned = (base + kAlign - 1 + kSlot) & ~(kAlign - 1);
    unsigned char* block = raw + (aligned - base);
    std::memcpy(block - kSlot, &raw, kSlot);
    return block;
}

void PixAlignedFree(void* block) {
    if (block == nullptr) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<unsigned char*>(block) - kSlot, kSlot);
    g_pixMemFuncs.free(raw);
}

i32* PixAllocInts(i32 n) {
    if (n < 1) return nullptr;
    const i64 bytes = static_cast<i64>(n) * 4;
    if (bytes > 0x7FFFFFFF) return nullptr;
    return static_cast<i32*>(PixAlignedAlloc(static_cast<i32>(bytes)));
}

u8* PixAllocBytes(i32 n) {
    if (n < 1) return nullptr;
    return static_cast<u8*>(PixAlignedAlloc(n));
}

void PixFree(void* block) { PixAlignedFree(block); }
