/*
 * Gives sources and players their zero-filled storage and writes the log line that marks their
 * creation or release.
 */
#include "Interface/CVideoObject.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "Interface/ModuleVersion.h"
#include "Interface/VideoLog.h"

void* CVideoObject::operator new(std::size_t size) {
    void* p = ::operator new(size);
    // Plain operator new throws when out of memory, so p is never null here.
    std::memset(p, 0, size);
    return p;
}

void CVideoObject::operator delete(void* p) noexcept { ::operator delete(p); }

void CVideoObject::LogLifeLine(const char* tag, const char* event) const noexcept {
    try {
        std::string version;
        GetModuleVersionString(&version);
        VideoLog(this, tag, "%s %08X, v%s ex", event, LowAddressBits(this), version.c_str());
    } catch (...) {
        // Out of memory for the version text: the line is dropped.
    }
}

u32 LowAddressBits(const void* p) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)); }
