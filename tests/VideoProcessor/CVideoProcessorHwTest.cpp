// The Direct3D 11 video processor on the simulated GPU.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Helper/D3d11TestDevice.h"
#include "../Helper/GpuMachine.h"
#include "Helper/TextureAccess.h"
#include "Helper/VendorKind.h"
#include "Interface/HostCallbacks.h"
#include "LogCapture.h"
#include "SimMachineTest.h"
#include "VideoProcessor/CVideoProcessorHw.h"

namespace {

// The owner object and the log callback are both registered under this key, which is how the
// processor's messages reach the fixture's log.
constexpr u32 kKey = 7105;

// Formats are DXGI numbers: 87 is B8G8R8A8_UNORM and 103 is NV12. Rotation counts quarter turns,
// so 1 means 90 degrees. The matrix and range flags keep their defaults unless a test sets them
// afterwards.
VideoProcessorSettings Settings(u32 inFormat, u32 inW, u32 inH, u32 outFormat, u32 outW, u32 outH,
                                u32 rotation = 0, u32 vendor = VendorKind::Intel) {
    VideoProcessorSettings s;
    s.vendorKind = vendor;
    s.inputWidth = inW;
    s.inputHeight = inH;
    s.inputFormat = inFormat;
    s.outputWidth = outW;
    s.outputHeight = outH;
    s.outputFormat = outFormat;
    s.rotation = rotation;
    return s;
}

// One job per kind, since Create refuses a conversion combined with scaling: the first changes
// only the format, the second only the size.
const VideoProcessorSettings kBgraToNv12 = Settings(87, 64, 32, 103, 64, 32);
const VideoProcessorSettings kBgraScale = Settings(87, 64, 32, 87, 32, 16);

// Each test gets a simulated device and a log that holds the processor's messages. Processors are
// locals of the test bodies, so they are destroyed before TearDown drops the callback and the
// device.
class CVideoProcessorHwTest : public GpuDeviceTest {
protected:
    void SetUp() override {
        GpuDeviceTest::SetUp();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        // The callback holds a pointer to the log member, so it has to go before the fixture is
        // destroyed.
        VcUnregisterCallbacks(kKey);
        GpuDeviceTest::TearDown();
    }
    // Leaves out device and settings on purpose: both survive a release, as the last two tests
    // check.
    static void ExpectEmpty(const CVideoProcessorHw& p) {
        EXPECT_EQ(p.videoDevice, nullptr);
        EXPECT_EQ(p.videoContext, nullptr);
        EXPECT_EQ(p.enumerator, nullptr);
        EXPECT_EQ(p.processor, nullptr);
        EXPECT_EQ(p.inputTexture, nullptr);
        EXPECT_EQ(p.outputTexture, nullptr);
        EXPECT_EQ(p.inputView, nullptr);
        EXPECT_EQ(p.outputView, nullptr);
    }
    // Returns a copy taken at the time of the call, so a later Process needs a new call to be
    // seen. If the lookup fails, the test is marked failed but goes on with a default state.
    SimVideoProcessorState State(const CVideoProcessorHw& p) {
        SimVideoProcessorState s;
        EXPECT_TRUE(SimGetVideoProcessorState(p.processor, &s));
        return s;
    }
    // The picture in the input texture: a BGRA picture whose pixel (x, y) is
    // (x, y, 7), copied in as the users do.
    void LoadGradient(CVideoProcessorHw& p) {
        // Coordinates are stored in single bytes, so they are unique only up to 256 pixels a side;
        // the tests use 8 x 4.
        const u32 w = p.settings.inputWidth, h = p.settings.inputHeight;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                std::uint8_t* px = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
                px[0] = 7;                                 // B
                px[1] = static_cast<std::uint8_t>(y);      // G
                px[2] = static_cast<std::uint8_t>(x);      // R
                px[3] = 255;
            }
        // CopyResource needs matching sizes and compatible formats, so the source takes its size
        // from the settings and the job's input must be BGRA.
        auto source = gpu.Texture(DXGI_FORMAT_B8G8R8A8_UNORM, w, h, 0, bytes.data(), w * 4);
        gpu.context->CopyResource(p.inputTexture, source.Get());
    }

    CVideoObject owner{kKey};
    LogCapture log;
};

}  // namespace

// Jobs are turned down from their settings alone. A null pointer is refused before the line
// announcing a new processor; the other refusals come after it.
TEST_F(CVideoProcessorHwTest, RefusedJobs) {
    CVideoProcessorHw p(&owner, gpu.device.Get());
    EXPECT_FALSE(p.Create(nullptr));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[VProcHw] invalid setting"});

    log.Clear();
    // Same format, same size and no rotation leave nothing to do. The three letters in the log
    // stand for conversion, scaling and rotation, in that order.
    const VideoProcessorSettings nothing = Settings(87, 64, 32, 87, 64, 32);
    EXPECT_FALSE(p.Create(&nothing));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[VProcHw] new video processor, N, N, N",
                                                     "[VProcHw] there is no need for video processing"}));

    // The first job pairs conversion with scaling, the second pairs it with a quarter turn at an
    // unchanged size.
    for (const VideoProcessorSettings& both :
         {Settings(87, 64, 32, 103, 32, 16), Settings(87, 64, 32, 103, 64, 32, 1)}) {
        log.Clear();
        EXPECT_FALSE(p.Create(&both));
        ASSERT_EQ(log.Lines().size(), 2u);
        EXPECT_EQ(log.Lines()[1], "[VProcHw] connot do csc and scaling/rotation at the same time");
    }
    ExpectEmpty(p);
    // Zero calls show that the refusals happen before any video processor object is asked for.
    EXPECT_EQ(SimFaults::Calls("ID3D11VideoDevice::CreateVideoProcessorEnumerator"), 0);
    EXPECT_FALSE(p.Process());
}

TEST_F(CVideoProcessorHwTest, ColourConversion) {
    CVideoProcessorHw p(&owner, gpu.device.Get());
    ASSERT_TRUE(p.Create(&kBgraToNv12));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[VProcHw] new video processor, Y, N, N",
                               "[VProcHw] video caps: device:0x0000001D, feature:0x000003C1, filter:0x0000000F, "
                               "autoStream:0x00000000"}));
    D3D11_TEXTURE2D_DESC in{}, out{};
    p.inputTexture->GetDesc(&in);
    p.outputTexture->GetDesc(&out);
    EXPECT_EQ(in.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    // The input is only copied into and read through its view, so it has no bind flags, while an
    // output view needs a render target.
    EXPECT_EQ(in.BindFlags, 0u);
    EXPECT_EQ(in.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(out.Format, DXGI_FORMAT_NV12);
    EXPECT_EQ(out.BindFlags, static_cast<UINT>(D3D11_BIND_RENDER_TARGET));
    EXPECT_EQ(out.Width, 64u);

    const SimVideoProcessorState s = State(p);
    EXPECT_EQ(s.content.InputWidth, 64u);
    EXPECT_EQ(s.content.OutputHeight, 32u);
    EXPECT_EQ(s.content.InputFrameFormat, D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE);
    EXPECT_EQ(s.content.Usage, D3D11_VIDEO_USAGE_PLAYBACK_NORMAL);
    EXPECT_EQ(s.rateConversionIndex, 0u);
    EXPECT_TRUE(s.outputRateSet);
    EXPECT_EQ(s.outputRate, D3D11_VIDEO_PROCESSOR_OUTPUT_RATE_NORMAL);
    EXPECT_TRUE(s.repeatFrame);
    EXPECT_FALSE(s.customRateGiven);
    // The setting has to be made explicitly and be off, so that the driver adds no picture
    // enhancement of its own.
    EXPECT_TRUE(s.autoProcessingSet);
    EXPECT_FALSE(s.autoProcessing);
    EXPECT_TRUE(s.backgroundSet);
    EXPECT_FALSE(s.backgroundYCbCr);
    EXPECT_EQ(s.background.RGBA.R, 0.0f);
    EXPECT_EQ(s.background.RGBA.A, 1.0f);
    EXPECT_EQ(s.streamColorSpace, 0u);      // BT.601
    EXPECT_EQ(s.outputColorSpace, 0x10u);  // 16-235

    // White and black through the conversion: studio range.
    FillTextureBgra(gpu.device.Get(), gpu.context.Get(), p.inputTexture, 255, 255, 255);
    ASSERT_TRUE(p.Process());
    // The pixel reads as Y, then the two chroma bytes: 0xEB is 235 and 0x80 is neutral 128. Black
    // below gives 0x10, which is 16.
    EXPECT_EQ(ReadTopLeftPixel(gpu.device.Get(), gpu.context.Get(), p.outputTexture), 0xEB8080u);
    FillTextureBgra(gpu.device.Get(), gpu.context.Get(), p.inputTexture, 0, 0, 0);
    ASSERT_TRUE(p.Process());
    EXPECT_EQ(ReadTopLeftPixel(gpu.device.Get(), gpu.context.Get(), p.outputTexture), 0x108080u);
    EXPECT_EQ(State(p).blits, 2);
}

TEST_F(CVideoProcessorHwTest, ColourSpacesOfAConversion) {
    struct Case {
        bool bt709, fullRange;
        // 0x1D and 0x19 differ in bit 0x4, the capability to convert RGB ranges.
        UINT deviceCaps;
        // In these words 0x4 selects BT.709, 0x10 the 16-235 range and 0x20 the 0-255 range.
        UINT stream, output;
        u32 blackY;  // what black becomes
    };
    const Case cases[] = {
        {false, false, 0x1D, 0x0, 0x10, 0x10},
        {true, false, 0x1D, 0x4, 0x10, 0x10},
        // A processor that converts RGB ranges itself keeps 16-235 output.
        {false, true, 0x1D, 0x0, 0x10, 0x10},
        // Only one that does not is asked for 0-255.
        {false, true, 0x19, 0x0, 0x20, 0x00},
        {true, true, 0x19, 0x4, 0x20, 0x00},
    };
    for (const Case& c : cases) {
        // The capabilities are set before the device is opened, and each case opens its own
        // device, so the processor meets the values of its case.
        Machine().gpu.adapters[1].video.deviceCaps = c.deviceCaps;
        D3d11TestDevice device;
        ASSERT_TRUE(device.Open(1));
        CVideoProcessorHw p(&owner, device.device.Get());
        VideoProcessorSettings s = kBgraToNv12;
        s.inputBt709 = c.bt709;
        s.outputFullRange = c.fullRange;
        ASSERT_TRUE(p.Create(&s));
        const SimVideoProcessorState st = State(p);
        EXPECT_EQ(st.streamColorSpace, c.stream) << c.bt709 << c.fullRange << c.deviceCaps;
        EXPECT_EQ(st.outputColorSpace, c.output) << c.bt709 << c.fullRange << c.deviceCaps;
        FillTextureBgra(device.device.Get(), device.context.Get(), p.inputTexture, 0, 0, 0);
        ASSERT_TRUE(p.Process());
        // Shifting by 16 drops the chroma and leaves Y, which shows that the requested range
        // reached the pixels and not just the state.
        EXPECT_EQ(ReadTopLeftPixel(device.device.Get(), device.context.Get(), p.outputTexture) >> 16, c.blackY);
    }
}

TEST_F(CVideoProcessorHwTest, Nv12ToBgraFollowsTheMatrix) {
    // Full red in BT.709 studio range reads back as full red only with the BT.709 matrix.
    for (bool bt709 : {false, true}) {
        CVideoProcessorHw p(&owner, gpu.device.Get());
        VideoProcessorSettings s = Settings(103, 32, 16, 87, 32, 16);
        s.inputBt709 = bt709;
        ASSERT_TRUE(p.Create(&s));
        // Y = 63 is about 54.7 once the studio range is stretched, and V = 240 lies 112 above
        // neutral. BT.709 adds about 1.793 * 112 = 200.8 and reaches 255; BT.601 adds about 1.596
        // * 112 = 178.8 and stops near 233.
        FillTextureNv12(gpu.device.Get(), gpu.context.Get(), p.inputTexture, 63, 102, 240);
        ASSERT_TRUE(p.Process());
        const u32 rgb = ReadTopLeftPixel(gpu.device.Get(), gpu.context.Get(), p.outputTexture);
        const u32 red = rgb >> 16, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
        EXPECT_LE(green, 2u) << bt709;
        EXPECT_LE(blue, 2u) << bt709;
        if (bt709) {
            EXPECT_GE(red, 254u);
        } else {
            EXPECT_LE(red, 240u);
        }
    }
}

// The maker comes from the settings and not from the adapter, so one simulated device serves all
// four. Bit 0x2 marks limited-range RGB: the stream has it for each maker, the output for all but
// Nvidia.
TEST_F(CVideoProcessorHwTest, ScalingColourSpacesByMaker) {
    for (u32 vendor : {VendorKind::Nvidia, VendorKind::Amd, VendorKind::Intel, VendorKind::Other}) {
        CVideoProcessorHw p(&owner, gpu.device.Get());
        VideoProcessorSettings s = kBgraScale;
        s.vendorKind = vendor;
        ASSERT_TRUE(p.Create(&s));
        const SimVideoProcessorState st = State(p);
        EXPECT_EQ(st.streamColorSpace, 0x2u) << vendor;
        EXPECT_EQ(st.outputColorSpace, vendor == VendorKind::Nvidia ? 0x0u : 0x2u) << vendor;
    }
}

TEST_F(CVideoProcessorHwTest, ScalesTheWholePicture) {
    CVideoProcessorHw p(&owner, gpu.device.Get());
    // The default maker, Intel, matters here: it gives stream and output the same range, so the
    // gradient's values can be compared exactly.
    const VideoProcessorSettings s = Settings(87, 8, 4, 87, 4, 2);
    ASSERT_TRUE(p.Create(&s));
    EXPECT_EQ(log.Lines()[0], "[VProcHw] new video processor, N, Y, N");
    LoadGradient(p);
    ASSERT_TRUE(p.Process());
    // Stream and output both 16-235 RGB: values pass unchanged.
    const auto out = gpu.Bytes(p.outputTexture);
    ASSERT_EQ(out.size(), 4u * 2 * 4);
    // Output pixel (1, 1) samples input pixel (3, 3) of the 8 x 4 picture.
    EXPECT_EQ(out[(1 * 4 + 1) * 4 + 2], 3);
    EXPECT_EQ(out[(1 * 4 + 1) * 4 + 1], 3);
}

TEST_F(CVideoProcessorHwTest, RotationByAQuarterTurn) {
    CVideoProcessorHw p(&owner, gpu.device.Get());
    // The output size is already swapped to 4 x 8. Width and height therefore differ from the
    // input's, and the log reports scaling along with rotation.
    const VideoProcessorSettings s = Settings(87, 8, 4, 87, 4, 8, 1);
    ASSERT_TRUE(p.Create(&s));
    EXPECT_EQ(log.Lines()[0], "[VProcHw] new video processor, N, Y, Y");
    const SimVideoProcessorState st = State(p);
    EXPECT_TRUE(st.rotationSet);
    EXPECT_TRUE(st.rotationEnabled);
    EXPECT_EQ(st.rotation, D3D11_VIDEO_PROCESSOR_ROTATION_90);
    LoadGradient(p);
    ASSERT_TRUE(p.Process());
    const auto out = gpu.Bytes(p.outputTexture);
    // Turned clockwise: the input's bottom-left pixel (0, 3) lands top-left,
    // its top-left (0, 0) top-right.
    EXPECT_EQ(out[2], 0);
    // Green holds the source row, so 3 here and 0 at the top-right pixel tell a clockwise turn
    // from a counterclockwise one; red is 0 for both pixels.
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[3 * 4 + 2], 0);
    EXPECT_EQ(out[3 * 4 + 1], 0);
}

TEST_F(CVideoProcessorHwTest, RotationNeedsTheCapability) {
    // 0x381 is the usual 0x3C1 without bit 0x40, the rotation capability.
    Machine().gpu.adapters[1].video.featureCaps = 0x381;  // no rotation
    D3d11TestDevice device;
    ASSERT_TRUE(device.Open(1));
    CVideoProcessorHw p(&owner, device.device.Get());
    // A half turn keeps the size, so rotation is the only work asked for and the only possible
    // ground for refusal.
    const VideoProcessorSettings s = Settings(87, 64, 32, 87, 64, 32, 2);
    EXPECT_FALSE(p.Create(&s));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[VProcHw] new video processor, N, N, Y");
    // rfind with position 0 tests for a prefix, leaving the capability values open. The line must
    // come before the refusal, because the capabilities have to be read first.
    EXPECT_EQ(lines[1].rfind("[VProcHw] video caps: device:", 0), 0u);
    EXPECT_EQ(lines[2], "[VProcHw] not support rotation");
    ExpectEmpty(p);
    EXPECT_FALSE(p.Process());
}

// Walks through the calls Create depends on and fails one per case. Each failure must log its own
// message with the HRESULT, return false and release whatever was made before it.
TEST_F(CVideoProcessorHwTest, EveryFailingCallIsLoggedAndLeavesTheObjectEmpty) {
    struct Case {
        const char* fault;
        // Which call of that name fails. CreateTexture2D needs it: the first call makes the input
        // texture, the second the output texture.
        int n;
        const char* line;
    };
    const Case cases[] = {
        {"ID3D11Device::QueryInterface(ID3D11VideoDevice)", 1, "failed to get d3d11 video device, 0x8007000E"},
        {"ID3D11DeviceContext::QueryInterface(ID3D11VideoContext)", 1, "failed to get video context, 0x8007000E"},
        {"ID3D11VideoDevice::CreateVideoProcessorEnumerator", 1,
         "failed to create video processor enumerator, 0x8007000E"},
        {"ID3D11VideoDevice::CreateVideoProcessor", 1, "failed to create video processor, 0x8007000E"},
        {"ID3D11VideoProcessorEnumerator::GetVideoProcessorCaps", 1,
         "failed to get video processor caps, 0x8007000E"},
        {"ID3D11Device::CreateTexture2D", 1, "failed to create video processor input texture, 0x8007000E"},
        {"ID3D11Device::CreateTexture2D", 2, "failed to create video processor output texture, 0x8007000E"},
        {"ID3D11VideoDevice::CreateVideoProcessorInputView", 1,
         "failed to create video process input view, 0x8007000E"},
        {"ID3D11VideoDevice::CreateVideoProcessorOutputView", 1,
         "failed to create video process output view, 0x8007000E"},
    };
    for (const Case& c : cases) {
        SimFaults::Reset();
        SimFaults::Arm(c.fault, c.n, E_OUTOFMEMORY);
        log.Clear();
        // Counted before the processor exists and compared after its scope closes, so any object
        // left behind by a half-finished Create shows up.
        const long live = ComLiveObjects();
        {
            CVideoProcessorHw p(&owner, gpu.device.Get());
            EXPECT_FALSE(p.Create(&kBgraToNv12)) << c.line;
            EXPECT_EQ(log.Lines().back(), std::string("[VProcHw] ") + c.line);
            // Checked while the processor is still alive: Create itself must clean up, not just
            // the destructor.
            ExpectEmpty(p);
            EXPECT_FALSE(p.Process());
        }
        EXPECT_EQ(ComLiveObjects(), live) << c.line;
    }

    // Without a video device at all.
    Machine().gpu.adapters[1].video.available = false;
    D3d11TestDevice plain;
    ASSERT_TRUE(plain.Open(1));
    CVideoProcessorHw p(&owner, plain.device.Get());
    log.Clear();
    EXPECT_FALSE(p.Create(&kBgraToNv12));
    // 0x80004002 is E_NOINTERFACE, the answer of a device that has no video interface, unlike the
    // E_OUTOFMEMORY injected above.
    EXPECT_EQ(log.Lines().back(), "[VProcHw] failed to get d3d11 video device, 0x80004002");
    ExpectEmpty(p);
}

TEST_F(CVideoProcessorHwTest, FailedBlit) {
    CVideoProcessorHw p(&owner, gpu.device.Get());
    ASSERT_TRUE(p.Create(&kBgraScale));
    // Drops the lines from Create so that the whole log can be compared with the single failure
    // line.
    log.Clear();
    SimFaults::Arm("ID3D11VideoContext::VideoProcessorBlt", 1, E_FAIL);
    EXPECT_FALSE(p.Process());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[VProcHw] failed to run video processing, 0x80004005"});
    // The fault hits one call only. A failed blit must leave the views and the processor in place,
    // so the next Process works without a new Create.
    EXPECT_TRUE(p.Process());
}

TEST_F(CVideoProcessorHwTest, SecondCreateReplacesEverything) {
    const long live = ComLiveObjects();
    // Made with new so that the test can run the destructor at a chosen point and count the
    // objects right after it.
    auto* p = new CVideoProcessorHw(&owner, gpu.device.Get());
    ASSERT_TRUE(p->Create(&kBgraToNv12));
    const long afterFirst = ComLiveObjects();
    ASSERT_TRUE(p->Create(&kBgraScale));
    // Both jobs hold the same number of objects, so an equal count means nothing of the first job
    // remains.
    EXPECT_EQ(ComLiveObjects(), afterFirst) << "the first job's objects are gone";
    D3D11_TEXTURE2D_DESC d{};
    p->outputTexture->GetDesc(&d);
    EXPECT_EQ(d.Width, 32u);
    EXPECT_EQ(p->settings.outputWidth, 32u);

    // A failed Create leaves the object empty; the settings stay those of the last success.
    const VideoProcessorSettings nothing = Settings(87, 8, 8, 87, 8, 8);
    // Even a job refused for its settings releases the previous one, so a caller cannot go on
    // using the old textures after a false result.
    EXPECT_FALSE(p->Create(&nothing));
    ExpectEmpty(*p);
    EXPECT_EQ(p->settings.outputWidth, 32u);
    // Back to the count from before the processor was made, with the empty object still alive.
    EXPECT_EQ(ComLiveObjects(), live);

    ASSERT_TRUE(p->Create(&kBgraScale));
    delete p;  // the destructor releases; the device stays the user's
    EXPECT_EQ(ComLiveObjects(), live);
}

TEST_F(CVideoProcessorHwTest, TheDeviceStaysTheUsers) {
    const long live = ComLiveObjects();
    {
        CVideoProcessorHw p(&owner, gpu.device.Get());
        ASSERT_TRUE(p.Create(&kBgraScale));
        p.Release();
        ExpectEmpty(p);
        // Release keeps the device pointer, which is what lets the next Create work on the same
        // object.
        EXPECT_EQ(p.device, gpu.device.Get());
        ASSERT_TRUE(p.Create(&kBgraScale));
    }
    EXPECT_EQ(ComLiveObjects(), live);
    // Dropping the test's device now takes the last references with it.
    gpu = D3d11TestDevice{};
    // The check above counts objects, not references, so an extra reference to the device would
    // not show there. It would show here if it kept the device's objects alive.
    EXPECT_LT(ComLiveObjects(), live);
}
