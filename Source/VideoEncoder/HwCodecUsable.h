#pragma once
// Process-wide memory of the hardware codec configurations that have failed:
// every hardware encoder and decoder checks its configuration's flag before it
// touches the device, and clears flags when it fails, so later sources and
// players skip what failed. Flags only ever go from usable to not usable.
#include <atomic>

#include "Interface/VcTypes.h"

enum class HwVendor { Amd, Intel, Nvidia };
enum class HwDirection { Encode, Decode };

// One flag per configuration, in this order.
enum class HwCodec : int {
    AmdEncodeH265,
    AmdEncodeH264,
    IntelEncodeH265,
    IntelEncodeH264,
    NvidiaEncodeH265Yuv444,
    NvidiaEncodeH265,
    NvidiaEncodeH264Yuv444,
    NvidiaEncodeH264,
    AmdDecodeH265,
    AmdDecodeH264,
    IntelDecodeH265,
    IntelDecodeH264,
    NvidiaDecodeH265Yuv444,
    NvidiaDecodeH265,
    NvidiaDecodeH264,
};
constexpr int kHwCodecCount = 15;

extern std::atomic<u8> g_hwCodecUsable[kHwCodecCount];

// The flag of (vendor, direction, codec, chroma); -1 for a configuration that
// has none (the codec or chroma is not one that vendor's engine offers).
int HwCodecIndex(HwVendor vendor, HwDirection direction, u32 codec, u32 chroma);
// False once the configuration failed; a configuration without a flag is not
// known to have failed.
bool IsHwCodecUsable(HwVendor vendor, HwDirection direction, u32 codec, u32 chroma);
// After a failure of the configuration: clears its flag and every flag that
// depends on it. A failed H.264 4:2:0 clears every flag of that vendor and
// direction, a failed H.265 4:2:0 also H.265 4:4:4, a failed 4:4:4 only itself.
void ClearHwCodec(HwVendor vendor, HwDirection direction, u32 codec, u32 chroma);
// Every flag usable again, as when the library is loaded (for tests).
void ResetHwCodecUsable();
