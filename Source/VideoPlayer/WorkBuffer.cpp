/*
 * Grows a buffer by replacing it, so earlier contents are lost whenever Ensure has to allocate.
 */
#include "VideoPlayer/WorkBuffer.h"

#include <cstddef>
#include <new>

bool WorkBuffer::Ensure(u64 bytes) {
    if (data && capacity >= bytes) return true;
    if (bytes > SIZE_MAX) return false;
    u8* grown = new (std::nothrow) u8[static_cast<std::size_t>(bytes)];
    if (!grown) return false;
    // Freed only once the new block exists, which keeps the old one usable on failure.
    Free();
    data = grown;
    capacity = bytes;
    return true;
}

void WorkBuffer::Free() {
    delete[] data;
    data = nullptr;
    capacity = 0;
}
