#pragma once
// The fixture of the renderer tests: the default simulated machine, an owner
// whose log lines are captured, and checks that every GDI object and window a
// test made is gone at its end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GdiCheckedTest.h"
#include "HostWindow.h"
#include "SimWindows.h"

class RendererTest : public GdiCheckedTest<0x4E4D52> {
protected:
    void TearDown() override {
        EXPECT_EQ(SimWindowCount(), 0) << "a window was not destroyed";
        GdiCheckedTest::TearDown();
    }

    // w x h BGRx pixels given as 0xRRGGBB, rows at pitch bytes.
    static std::vector<u8> Bgrx(u32 w, u32 h, const std::vector<u32>& rgb, u32 pitch = 0) {
        if (!pitch) pitch = w * 4;
        std::vector<u8> out(std::size_t(pitch) * h, 0xAB);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                const u32 c = rgb[std::size_t(y) * w + x];
                u8* p = &out[std::size_t(y) * pitch + x * 4];
                p[0] = u8(c), p[1] = u8(c >> 8), p[2] = u8(c >> 16), p[3] = 0;
            }
        return out;
    }
    static std::vector<u32> Solid(u32 w, u32 h, u32 rgb) { return std::vector<u32>(std::size_t(w) * h, rgb); }
};
