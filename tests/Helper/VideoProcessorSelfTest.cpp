// The colour self-test of an adapter's video processor, through slot 2 of the
// function table (in-process, so the test's simulated machine is the one used).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GpuMachine.h"
#include "Helper/TextureAccess.h"
#include "Helper/VideoProcessorSelfCheck.h"
#include "Interface/FunctionTable.h"
#include "LogCapture.h"
#include "SimMachineTest.h"

namespace {

constexpr u32 kKey = 7106;
constexpr int kValues = 196;

// Index of blit k under stream setting i and output setting o when none fails.
constexpr int Slot(int i, int o, int k) { return (7 * i + o) * 4 + k; }

class VideoProcessorSelfTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        UseGpuMachine(Machine());
        vc = VcBuildInterface();
        ASSERT_NE(vc, nullptr);
        vc->VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
        results.assign(kValues, 0xDEADBEEF);
    }
    void TearDown() override {
        vc->VcUnregisterCallbacks(kKey);
        vc->VcFreeInterface(vc);
        SimMachineTest::TearDown();
    }
    void Run(u32 adapter = 1, u8 r = 255, u8 g = 0, u8 b = 0) {
        log.Clear();
        std::fill(results.begin(), results.end(), 0xDEADBEEF);
        vc->VcTestVideoProcessor(kKey, adapter, r, g, b, results.data());
    }
    int Stored() const {
        int n = kValues;
        while (n > 0 && results[n - 1] == 0) --n;
        return n;
    }
    int LinesContaining(const std::string& text) const {
        int n = 0;
        for (const auto& l : log.Lines()) n += l.find(text) != std::string::npos;
        return n;
    }

    VcInterface* vc = nullptr;
    LogCapture log;
    std::vector<u32> results;
};

}  // namespace

TEST_F(VideoProcessorSelfTest, AllBlitsInTheirSlots) {
    Run();
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[Helper] video caps: device:0x0000001D, feature:0x000003C1"});
    ASSERT_EQ(Stored(), kValues);
    // Pure red: its BGRA scaling keeps it, the NV12 inputs hold its BT.601
    // studio-range value (81, 90, 239), which the NV12 scaling keeps, and the
    // conversions go through the simulated processor's BT.601 arithmetic.
    EXPECT_EQ(results[Slot(0, 0, 0)], 0xFF0000u);
    EXPECT_EQ(results[Slot(0, 0, 1)], 0x515AF0u);
    EXPECT_EQ(results[Slot(0, 0, 2)], 0x515AEFu);
    EXPECT_EQ(results[Slot(0, 0, 3)], 0xFD0000u);
    // The NV12 scaling keeps the value wherever stream and output agree on the
    // YCbCr range (settings 3 and 6 say 0-255, the others leave 16-235).
    auto fullRange = [](int setting) { return setting == 3 || setting == 6; };
    for (int i = 0; i < 7; ++i) {
        for (int o = 0; o < 7; ++o) {
            if (fullRange(i) == fullRange(o)) {
                EXPECT_EQ(results[Slot(i, o, 2)], 0x515AEFu) << i << " " << o;
            }
        }
    }
    EXPECT_NE(results[Slot(3, 0, 2)], 0x515AEFu);
}

TEST_F(VideoProcessorSelfTest, Nv12InputsHoldTheBt601StudioValueOfTheColour) {
    // The NV12 scaling under the processor's default colour spaces passes the
    // filled value through, so it shows what the NV12 inputs were filled with:
    // each component truncated, not rounded (green is 144.52, 53.795, 34.16).
    struct Case {
        u8 r, g, b;
        u32 yuv;
    };
    const Case cases[] = {{255, 0, 0, 0x515AEF}, {0, 0, 0, 0x108080}, {255, 255, 255, 0xEB8080},
                          {0, 255, 0, 0x903522}, {0, 0, 255, 0x28EF6D}};
    for (const Case& c : cases) {
        Run(1, c.r, c.g, c.b);
        ASSERT_EQ(Stored(), kValues);
        EXPECT_EQ(results[Slot(0, 0, 2)], c.yuv) << int(c.r) << " " << int(c.g) << " " << int(c.b);
    }
}

TEST_F(VideoProcessorSelfTest, SettingsReachTheProcessor) {
    Run(1, 128, 128, 128);
    ASSERT_EQ(Stored(), kValues);
    EXPECT_EQ(results[Slot(0, 0, 0)], 0x808080u);
    // Stream RGB 16-235 into full-range output stretches the grey; full range
    // into 16-235 output squeezes it.
    EXPECT_EQ(results[Slot(4, 0, 0)], 0x828282u);
    EXPECT_EQ(results[Slot(0, 4, 0)], 0x7E7E7Eu);
    // NV12 output with nominal range 0-255 (setting 3) against 16-235 (setting 2).
    EXPECT_EQ(results[Slot(0, 3, 1)] >> 16, 0x80u);
    EXPECT_EQ(results[Slot(0, 2, 1)] >> 16, 0x7Eu);
}

TEST_F(VideoProcessorSelfTest, UnusableAdapters) {
    for (u32 adapter : {0u, 2u, 0xFFFFu}) {  // the Basic Render Driver, past the end
        Run(adapter);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"[Helper] failed to create video adapter"}) << adapter;
        EXPECT_EQ(Stored(), 0) << adapter;
    }
}

TEST_F(VideoProcessorSelfTest, FailuresBeforeTheBlits) {
    struct Case {
        const char* fault;
        int n;
        const char* line;
        int stored;
    };
    const Case cases[] = {
        {"CreateDXGIFactory1", 1, "[Helper] failed to create video adapter", 0},
        {"D3D11CreateDevice", 1, "[Helper] failed to init d3d device", 0},
        {"ID3D11Device::QueryInterface(ID3D11VideoDevice)", 1,
         "[Helper] failed to get d3d11 video device, 0x80004002", 0},
        {"ID3D11DeviceContext::QueryInterface(ID3D11VideoContext)", 1,
         "[Helper] failed to get video context, 0x80004002", 0},
        // The capability line is only information: the blits still run.
        {"ID3D11VideoDevice::CreateVideoProcessorEnumerator", 1,
         "[Helper] failed to create video processor enumerator, 0x80004002", kValues},
        {"ID3D11VideoProcessorEnumerator::GetVideoProcessorCaps", 1,
         "[Helper] failed to get video processor caps, 0x80004002", kValues},
    };
    for (const Case& c : cases) {
        SimFaults::Reset();
        SimFaults::Arm(c.fault, c.n, E_NOINTERFACE);
        const long live = ComLiveObjects();
        Run();
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line}) << c.fault;
        EXPECT_EQ(Stored(), c.stored) << c.fault;
        EXPECT_EQ(ComLiveObjects(), live) << c.fault;
    }

    // A device that cannot be made and a device without video processor.
    SimFaults::Reset();
    Machine().gpu.adapters[1].canCreateDevice = false;
    Run();
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[Helper] failed to init d3d device"});
    Machine().gpu.adapters[1].canCreateDevice = true;
    Machine().gpu.adapters[1].video.available = false;
    Run();
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[Helper] failed to get d3d11 video device, 0x80004002"});
}

TEST_F(VideoProcessorSelfTest, AFailingBlitLogsAndTakesNoSlot) {
    // Per blit: textures in, out, then the staging textures of the fill and
    // the read-back; one enumerator before the blits for the capability line.
    struct Case {
        const char* fault;
        int n;
        const char* line;
        int failedBlit;  // 0 or 1 of the first setting pair
    };
    const Case cases[] = {
        {"ID3D11Device::CreateTexture2D", 1, "failed to create video processor input texture for scale", 0},
        {"ID3D11Device::CreateTexture2D", 2, "failed to create video processor output texture for scale", 0},
        {"ID3D11Device::CreateTexture2D", 5, "failed to create video processor input texture for csc", 1},
        {"ID3D11Device::CreateTexture2D", 6, "failed to create video processor output texture for csc", 1},
        {"ID3D11VideoDevice::CreateVideoProcessorEnumerator", 2,
         "failed to create video processor enumerator for scale", 0},
        {"ID3D11VideoDevice::CreateVideoProcessorEnumerator", 3, "failed to create video processor enumerator for csc",
         1},
        {"ID3D11VideoDevice::CreateVideoProcessor", 1, "failed to create video processor for scale", 0},
        {"ID3D11VideoDevice::CreateVideoProcessor", 2, "failed to create video processor for csc", 1},
        {"ID3D11VideoDevice::CreateVideoProcessorInputView", 1, "failed to create video process input view for scale",
         0},
        {"ID3D11VideoDevice::CreateVideoProcessorInputView", 2, "failed to create video process input view for csc", 1},
        {"ID3D11VideoDevice::CreateVideoProcessorOutputView", 1,
         "failed to create video process output view for scale", 0},
        {"ID3D11VideoDevice::CreateVideoProcessorOutputView", 2, "failed to create video process output view for csc",
         1},
        {"ID3D11VideoContext::VideoProcessorBlt", 1, "failed to run video process blt for scale", 0},
        {"ID3D11VideoContext::VideoProcessorBlt", 2, "failed to run video process blt for csc", 1},
    };
    for (const Case& c : cases) {
        SimFaults::Reset();
        SimFaults::Arm(c.fault, c.n, E_OUTOFMEMORY);
        const long live = ComLiveObjects();
        Run();
        EXPECT_EQ(LinesContaining(std::string("[Helper] ") + c.line + ", 0x8007000E"), 1) << c.line;
        EXPECT_EQ(log.Lines().size(), 2u) << c.line;  // and the capability line
        EXPECT_EQ(Stored(), kValues - 1) << c.line;
        EXPECT_EQ(results[kValues - 1], 0u) << c.line;
        // The later values move forward by one.
        if (c.failedBlit == 0) {
            EXPECT_EQ(results[0], 0x515AF0u) << c.line;
        } else {
            EXPECT_EQ(results[0], 0xFF0000u) << c.line;
            EXPECT_EQ(results[1], 0x515AEFu) << c.line;
        }
        EXPECT_EQ(ComLiveObjects(), live) << c.line;
    }
}

TEST_F(VideoProcessorSelfTest, ReadBackAndFillFailures) {
    // The second mapping is blit 0's read-back: it stores the unreadable value.
    SimFaults::Arm("ID3D11DeviceContext::Map", 2, E_FAIL);
    Run();
    ASSERT_EQ(Stored(), kValues);
    EXPECT_EQ(results[0], kUnreadablePixel);
    EXPECT_EQ(results[1], 0x515AF0u);

    // The first is blit 0's fill: the input stays black.
    SimFaults::Reset();
    SimFaults::Arm("ID3D11DeviceContext::Map", 1, E_FAIL);
    Run();
    EXPECT_EQ(results[0], 0x000000u);
}

TEST_F(VideoProcessorSelfTest, ProcessorThatCannotOutputNv12FromRgb) {
    Machine().gpu.adapters[1].video.rgbToYuv = false;
    Run();
    EXPECT_EQ(LinesContaining("[Helper] failed to run video process blt for csc, 0x80070057"), 49);
    ASSERT_EQ(Stored(), 147);
    for (int k = 0; k < 147; ++k) EXPECT_NE(results[k], 0u) << k;
    // The first setting pair: blits 0, 2 and 3 in turn.
    EXPECT_EQ(results[0], 0xFF0000u);
    EXPECT_EQ(results[1], 0x515AEFu);
    EXPECT_EQ(results[2], 0xFD0000u);
}

TEST_F(VideoProcessorSelfTest, NullResultsAreRefused) {
    log.Clear();
    vc->VcTestVideoProcessor(kKey, 1, 1, 2, 3, nullptr);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(SimFaults::Calls("CreateDXGIFactory1"), 0);
}

TEST_F(VideoProcessorSelfTest, LinesGoToTheKeyOnly) {
    LogCapture other;
    vc->VcRegisterLogCallback(kKey + 1, &LogCapture::Callback, &other);
    Run(0);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(other.Lines().empty());
    vc->VcUnregisterCallbacks(kKey + 1);
}
