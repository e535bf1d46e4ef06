#pragma once
// The pixel library's instruction-set switch for test programs.
//
// With VC_PIX_PORTABLE set to anything but "" or "0", every test program that
// includes this header (the guarded buffers of the pixel tests do) runs the pixel
// library's portable loops only: the switch masks every instruction set before
// main. CI runs the programs once each way. Tests that pick a kernel family or a
// CPU level for themselves do so through PixCpuScope, which puts the level and the
// mask back as this switch left them.
#include <cstdlib>
#include <cstring>

#include "Pixel/Convert/PixCpuLevel.h"
#include "Pixel/PixCpu.h"

namespace pixtest {

inline bool PortableRequested() {
    const char* v = std::getenv("VC_PIX_PORTABLE");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// The mask the whole program runs with (initialised before main).
inline const u32 kProgramMask = [] {
    const u32 mask = PortableRequested() ? 0u : kPixCpuAllFeatures;
    PixMaskCpuFeatures(mask);
    return mask;
}();

// Sets a CPU level and an instruction-set mask for its lifetime; level 0 and the
// program's mask afterwards.
class PixCpuScope {
public:
    // The level through the setter, as the library allows: one code of each level.
    PixCpuScope(i32 level, u32 allowed) {
        static constexpr i32 kCodeOfLevel[kPixCpuLevels] = {0, 6, 8, 33, 35, 0x46};
        PixMaskCpuFeatures(allowed);
        if (level >= 0 && level < kPixCpuLevels) PixSetCpuType(kCodeOfLevel[level]);
    }
    ~PixCpuScope() {
        PixSetCpuType(0);
        PixMaskCpuFeatures(kProgramMask);
    }
    PixCpuScope(const PixCpuScope&) = delete;
    PixCpuScope& operator=(const PixCpuScope&) = delete;
};

}  // namespace pixtest
