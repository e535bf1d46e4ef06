#pragma once
// A GPU machine whose outputs the test chooses, a captor on the test's device,
// destination textures and the painter's pixels to compare them with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../Helper/D3d11TestDevice.h"
#include "DxgiDuplication.h"
#include "Helper/VendorKind.h"
#include "Interface/HostCallbacks.h"
#include "LogCapture.h"
#include "SimCursor.h"
#include "SimDesktop.h"
#include "SimGdi.h"
#include "VideoCaptor/CVideoCaptorHwDxgi.h"
#include "VideoCaptor/CursorDrawing.h"

class CaptorTest : public GpuDeviceTest {
protected:
    static constexpr u32 kKey = 4110;
    static constexpr std::uint32_t kFill = 0xFF0A0B0C;  // what a destination holds before any capture

    void SetUp() override {
        GpuDeviceTest::SetUp();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
        ResetCursorScaleStamps();
        SimClock::UseManualClock(true);
        Outputs({MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 320, 180)});
        ASSERT_TRUE(GetAdapterByIndex(nullptr, 1, adapter.Out()));
    }
    void TearDown() override {
        captors.clear();
        adapter.Reset();
        EXPECT_EQ(SimDxgiDuplication::Alive(), 0);
        EXPECT_EQ(SimDxgiDuplication::HeldFrames(), 0);
        VcUnregisterCallbacks(kKey);
        GpuDeviceTest::TearDown();
    }

    // The machine of SetUp again, for one case of a table (the test's device stays).
    void Fresh(std::vector<SimOutput> outputs) {
        SimMachine::Reset();
        UseGpuMachine(Machine());
        SimClock::UseManualClock(true);
        ResetCursorScaleStamps();
        Outputs(std::move(outputs));
        log.Clear();
    }
    void Outputs(std::vector<SimOutput> outputs) { Machine().gpu.adapters[1].outputs = std::move(outputs); }

    static VideoOutputInfo Info(u32 output) {
        VideoOutputInfo info{};
        SimOutputMode m;
        EXPECT_TRUE(SimDisplayModes::Current(1, static_cast<int>(output), &m));
        info.adapterIndex = 1;
        info.outputIndex = output;
        const std::u16string& name = Machine().gpu.adapters[1].outputs[output].deviceName;
        for (std::size_t i = 0; i < name.size() && i < 255; ++i) info.deviceName[i] = static_cast<char>(name[i]);
        info.left = m.left;
        info.top = m.top;
        info.width = m.width;
        info.height = m.height;
        info.refreshRate = m.refreshRate;
        info.orientation = m.rotation;
        return info;
    }

    // A captor of output number output on the test's device (or one of its own).
    // (The video processor of an NVIDIA adapter widens the rotated picture's
    // range; the pixel checks here want it untouched.)
    i32 Init(u32 output, bool probe, bool ownDevice = false) {
        captors.push_back(std::make_unique<CVideoCaptorHwDxgi>(&owner));
        const VideoOutputInfo info = Info(output);
        VideoOutputSelect select{};
        std::memcpy(&select, &info, sizeof(select));
        if (ownDevice) return captors.back()->Init(nullptr, nullptr, nullptr, &select, &info, VendorKind::Intel, probe);
        return captors.back()->Init(gpu.device.Get(), gpu.context.Get(), adapter.Get(), &select, &info,
                                    VendorKind::Intel, probe);
    }
    CVideoCaptorHwDxgi& Captor(std::size_t i = 0) { return *captors.at(i); }

    ComRef<ID3D11Texture2D> Dst(UINT width, UINT height) {
        std::vector<std::uint32_t> fill(static_cast<std::size_t>(width) * height, kFill);
        return gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, width, height, 0, fill.data(), width * 4);
    }

    struct Picture {
        std::vector<std::uint8_t> bytes;
        UINT width = 0;
        std::uint32_t At(UINT x, UINT y) const {
            std::uint32_t p;
            std::memcpy(&p, bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4, 4);
            return p;
        }
    };
    Picture Read(ID3D11Texture2D* t) {
        D3D11_TEXTURE2D_DESC d{};
        t->GetDesc(&d);
        return Picture{gpu.Bytes(t), d.Width};
    }

    // The output's desktop as the painter makes it for frame number, in the
    // output's desktop size.
    static std::shared_ptr<SimSurface> Painted(u32 output, std::uint64_t number) {
        const VideoOutputInfo info = Info(output);
        auto s = SimSurface::Create(SimFormat::B8G8R8A8, info.width, info.height);
        SimPaintDesktop(*s, SimDesktopLookOf(1, static_cast<int>(output)), number);
        return s;
    }
    // Every pixel of the region at (x, y) of the destination equals expected;
    // the first difference is reported.
    static void ExpectRegion(const Picture& dst, UINT x, UINT y, const SimSurface& expected, const char* what) {
        for (UINT j = 0; j < expected.Height(); ++j)
            for (UINT i = 0; i < expected.Width(); ++i) {
                const std::uint32_t want = reinterpret_cast<const std::uint32_t*>(expected.Row(j))[i];
                if (dst.At(x + i, y + j) != want) {
                    ADD_FAILURE() << what << ": pixel (" << i << ", " << j << ") of the region at (" << x << ", " << y
                                  << ") is " << std::hex << dst.At(x + i, y + j) << ", expected " << want;
                    return;
                }
            }
    }
    static void ExpectUntouched(const Picture& dst, UINT x0, UINT y0, UINT x1, UINT y1, const char* what) {
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = x0; x < x1; ++x)
                if (dst.At(x, y) != kFill) {
                    ADD_FAILURE() << what << ": (" << x << ", " << y << ") was written";
                    return;
                }
    }
    // The cursor shape a test draws, put onto its desktop picture as GDI would.
    static void AddCursor(SimSurface& picture, std::int32_t left, std::int32_t top, const SimCursorShape& shape,
                          float scale) {
        SimCursor::Paint(picture, left, top, shape, static_cast<std::int32_t>(shape.width * scale),
                         static_cast<std::int32_t>(shape.height * scale));
    }
    void SetCursorSize(std::uint32_t size) {
        Machine().registry.Set(Machine().session.consoleUser, u"SOFTWARE\\Microsoft\\Accessibility", u"CursorSize",
                               SimRegistryValue::Dword(size));
    }
    int LinesWith(const std::string& text) const {
        int n = 0;
        for (const std::string& l : log.Lines()) n += l.find(text) != std::string::npos;
        return n;
    }

    CVideoObject owner{kKey};
    LogCapture log;
    ComRef<IDXGIAdapter1> adapter;
    std::vector<std::unique_ptr<CVideoCaptorHwDxgi>> captors;
};
