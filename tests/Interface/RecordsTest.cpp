// The engine's standard settings, from which the objects' own copies start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "DoZevivArerAz.h"
#include "Interface/RecordDefaults.h"

// Checks the field values of the two default-parameter functions and the byte layout that lets a
// listed output serve as a selection. Each test builds its own record by value, so the tests share
// no state and can run in any order.
TEST(Records, SourceParamsDefaults) {
    const VideoSourceParams p = DefaultVideoSourceParams();
    EXPECT_EQ(p.captureSourceType, 1u);
    for (const VideoOutputSelect& o : p.outputs) {
        EXPECT_EQ(o.adapterIndex, 0xFFFFu);
        EXPECT_EQ(o.outputIndex, 0u);
        EXPECT_EQ(o.deviceName[0], 0);
        // Byte 255 is checked as well, because a zero first byte shows only an empty string, not a
        // cleared tail.
        EXPECT_EQ(o.deviceName[255], 0);
    }
    EXPECT_EQ(p.adapterId, 0xFFFEu);
    EXPECT_EQ(p.codec, 0u);
    EXPECT_EQ(p.chroma, 0u);
    EXPECT_EQ(p.bitrateKbps, 10000u);
    EXPECT_EQ(p.peakBitrateKbps, 15000u);
    EXPECT_EQ(p.frameRate, 60u);
    EXPECT_EQ(p.qp, 21u);
    EXPECT_EQ(p.minQp, 10u);
    EXPECT_EQ(p.maxQp, 40u);
    EXPECT_EQ(p.gop, 0u);
    EXPECT_EQ(p.useDi264, 0);
    EXPECT_EQ(p.minFrameRate, 5u);
    EXPECT_EQ(p.noCsc, 0);
    EXPECT_EQ(p.test4K, 1);
    EXPECT_EQ(p.useDxgi, 1);
    EXPECT_EQ(p.useMirror, 0);
    EXPECT_EQ(p.gdiCaptureBltMode, 0u);
    EXPECT_EQ(p.detectBlackScreen, 1);
    // The OR of the six reserved elements is 0 only when each of them is 0.
    EXPECT_EQ(p.reserved1[0] | p.reserved1[1] | p.reserved1[2] | p.reserved2[0] | p.reserved2[1] | p.reserved2[2], 0);
}

TEST(Records, PlayerParamsDefaults) {
    const VideoPlayerParams p = DefaultVideoPlayerParams();
    EXPECT_EQ(p.adapterId, 0xFFFEu);
    EXPECT_EQ(p.codec, 0u);
    EXPECT_EQ(p.chroma, 0u);
    EXPECT_EQ(p.width, 0u);
    EXPECT_EQ(p.height, 0u);
    for (const VideoRenderTarget& t : p.targets) {
        EXPECT_EQ(t.hwnd, 0u);
        // The corners start at -1, which tells an unset range from a zeroed one.
        EXPECT_EQ(t.range.x0, -1);
        EXPECT_EQ(t.range.y0, -1);
        EXPECT_EQ(t.range.x1, -1);
        EXPECT_EQ(t.range.y1, -1);
    }
    EXPECT_EQ(p.test4K, 1);
    EXPECT_EQ(p.forceGdi, 0);
    EXPECT_EQ(p.lowLatency, 1);
    EXPECT_EQ(p.reserved, 0);
}

// A listed output can be handed back as a selection: same head, byte for byte.
TEST(Records, OutputInfoStartsWithAnOutputSelect) {
    VideoOutputInfo info{};
    info.adapterIndex = 0xFFFD;
    info.outputIndex = 2;
    std::snprintf(info.deviceName, sizeof(info.deviceName), "\\\\.\\DISPLAY2");
    VideoOutputSelect select{};
    // Copies just the first sizeof(select) bytes, so a field moved or resized in the head of
    // either record gives a wrong index or name below.
    std::memcpy(&select, &info, sizeof(select));
    EXPECT_EQ(select.adapterIndex, 0xFFFDu);
    EXPECT_EQ(select.outputIndex, 2u);
    EXPECT_STREQ(select.deviceName, "\\\\.\\DISPLAY2");
}
