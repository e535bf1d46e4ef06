#pragma once
// What the hardware codec tests share: which codecs a failure marked unusable.
#include <vector>

#include "VideoEncoder/HwCodecUsable.h"

// The codecs whose usable flag is cleared, in HwCodec order.
inline std::vector<int> ClearedHwCodecs() {
    std::vector<int> cleared;
    for (int i = 0; i < kHwCodecCount; ++i)
        if (g_hwCodecUsable[i] == 0) cleared.push_back(i);
    return cleared;
}
