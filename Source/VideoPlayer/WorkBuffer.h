#pragma once
// A picture buffer of a player: allocated on first use, grown when a larger
// picture or layout needs more, never shrunk, so its capacity is what may be
// written.
#include "Interface/VcTypes.h"

class WorkBuffer {
public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    ~WorkBuffer() { Free(); }

    // Holds at least bytes afterwards; false (buffer unchanged) when memory runs out.
    bool Ensure(u64 bytes);
    void Free();

    u8* data = nullptr;
    u64 capacity = 0;
};
