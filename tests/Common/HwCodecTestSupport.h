#pragma once
// What the hardware codec tests share: which codecs a failure marked
// unusable, and the simulated AMD runtime loaded.
#include <gtest/gtest.h>

#include <vector>

#include "VideoEncoder/HwCodecUsable.h"
#include "WinLoader.h"

// The codecs whose usable flag is cleared, in HwCodec order.
inline std::vector<int> ClearedHwCodecs() {
    std::vector<int> cleared;
    for (int i = 0; i < kHwCodecCount; ++i)
        if (g_hwCodecUsable[i] == 0) cleared.push_back(i);
    return cleared;
}

// The AMD runtime declares its scripted calls as it loads; it stays loaded.
inline void LoadAmdRuntime() {
    HMODULE runtime = LoadLibraryA("amfrt32.dll");
    ASSERT_NE(runtime, nullptr);
    FreeLibrary(runtime);
}
