#pragma once
// The fixture of the system-memory captor tests: the simulated machine with
// scripted desktops, an owner whose log lines are captured, and checks that
// every GDI object a test made is gone at its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "GdiCheckedTest.h"
#include "SimDesktop.h"

class SwCaptorTest : public GdiCheckedTest<0x53574350> {
protected:
    // Output (adapter, output) shows frame number of its look from now on.
    static void ShowFrame(int adapter, int output, std::uint64_t number) {
        SimDesktop::Script(adapter, output);
        SimDesktopFrame f = SimDesktopFrame::Painted(number);
        f.wholeOutput = true;
        SimDesktop::Present(adapter, output, f);
    }

    static std::uint32_t PixelAt(const std::vector<u8>& bgrx, u32 width, u32 x, u32 y) {
        std::uint32_t p;
        std::memcpy(&p, bgrx.data() + (static_cast<std::size_t>(y) * width + x) * 4, 4);
        return p;
    }

    // The painter's picture of output (adapter, output) at frame number, w x h,
    // as the BGRx bytes a captor writes (4th byte as the painter gives it).
    static std::uint32_t Painted(int adapter, int output, std::uint64_t number, u32 w, u32 h, u32 x, u32 y) {
        return SimDesktopPixel(SimDesktopLookOf(adapter, output), number, w, h, x, y);
    }

    // The painter's frame number of output (adapter, output), width x height,
    // is at (left, top) of dst (rows of dstWidth pixels), B, G, R compared; of
    // a larger desktop (paintedWidth x paintedHeight), its top-left part.
    static void ExpectPlaced(const std::vector<u8>& dst, u32 dstWidth, int adapter, int output, std::uint64_t number,
                             u32 left, u32 top, u32 width, u32 height, u32 paintedWidth = 0, u32 paintedHeight = 0) {
        if (!paintedWidth) paintedWidth = width;
        if (!paintedHeight) paintedHeight = height;
        int wrong = 0;
        for (u32 y = 0; y < height; y += 3)
            for (u32 x = 0; x < width; x += 3) {
                const u32 want = Painted(adapter, output, number, paintedWidth, paintedHeight, x, y) & 0xFFFFFF;
                const u32 got = PixelAt(dst, dstWidth, left + x, top + y) & 0xFFFFFF;
                if (got != want && ++wrong <= 3)
                    ADD_FAILURE() << "output " << output << " at " << x << ", " << y << ": " << std::hex << got
                                  << " not " << want;
            }
    }

    static VideoOutputInfo Record(const char* name, i32 left, i32 top, u32 width, u32 height) {
        VideoOutputInfo o{};
        o.adapterIndex = 0xFFFD;
        std::strncpy(o.deviceName, name, sizeof(o.deviceName) - 1);
        o.left = left;
        o.top = top;
        o.width = width;
        o.height = height;
        return o;
    }
};
