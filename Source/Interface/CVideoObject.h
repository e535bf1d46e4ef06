#pragma once
// Base of every source and player: carries the host's key, by which every log
// line and callback of the object finds the host. A handle the host holds is
// the address of this base (it is the first base of every source and player).
#include <cstddef>

#include "DoZevivArerAz.h"
#include "Interface/VcTypes.h"

class CVideoObject {
public:
    explicit CVideoObject(u32 key) : key(key) {}
    CVideoObject(const CVideoObject&) = delete;
    CVideoObject& operator=(const CVideoObject&) = delete;
    virtual ~CVideoObject() = default;

    // Frames handed on but not yet out (slots 19 and 27); a bare object has none.
    virtual u32 GetPendingFrames() { return 0; }

    // Sources and players are built on storage filled with zero bytes.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    // Logs "<event> %08X, v%s ex" (event "create" or "release") with the
    // object's address and the module's version; never throws.
    void LogLifeLine(const char* tag, const char* event) const noexcept;

    const u32 key;
};

// The 32 bits of an address that "%08X" shows (the low ones on a 64-bit build).
u32 LowAddressBits(const void* p);
