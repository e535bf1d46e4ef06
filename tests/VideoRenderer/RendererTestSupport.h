#pragma once
// The fixture of the renderer tests: the default simulated machine, an owner
// whose log lines are captured, and checks that every GDI object and window a
// test made is gone at its end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "HostWindow.h"
#include "Interface/CVideoObject.h"
#include "Interface/HostCallbacks.h"
#include "LogCapture.h"
#include "SimGdi.h"
#include "SimMachineTest.h"
#include "SimWindows.h"

class RendererTest : public SimMachineTest {
protected:
    static constexpr u32 kKey = 0x4E4D52;
    void SetUp() override {
        SimMachineTest::SetUp();
        gdiObjects_ = SimGdiObjects();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        VcUnregisterCallbacks(kKey);
        EXPECT_EQ(SimGdiObjects(), gdiObjects_) << "a GDI object was not deleted";
        EXPECT_EQ(SimWindowCount(), 0) << "a window was not destroyed";
        SimMachineTest::TearDown();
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

    CVideoObject owner{kKey};
    LogCapture log;

private:
    int gdiObjects_ = 0;
};
