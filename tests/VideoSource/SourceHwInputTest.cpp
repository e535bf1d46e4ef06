// The hardware source's input texture: every output at its place in the
// captured range, outputs of another adapter copied across, a picture kept
// until its output shows a new one, black while the 4K test runs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ComBase.h"
#include "Helper/D3d11Descs.h"
#include "SimCursor.h"
#include "SimFaults.h"
#include "SourceHwSupport.h"

namespace {

// Adapter 0 (NVIDIA) with two outputs, adapter 1 (Intel) with one; every
// output shows only what a test presents.
void ThreeOutputsOnTwoAdapters(SimMachineConfig& m) {
    auto& gpu = m.gpu;
    gpu.adapters[0].outputs = {SimOutput{u"\\\\.\\DISPLAY1", 0, 0, 320, 180, 0, 60, true},
                               SimOutput{u"\\\\.\\DISPLAY2", 320, -40, 160, 120, 0, 60, true}};
    SimAdapter second = gpu.adapters[0];
    second.description = u"Intel(R) UHD Graphics 630";
    second.vendorId = 0x8086;
    second.outputs = {SimOutput{u"\\\\.\\DISPLAY3", -160, 100, 160, 100, 0, 60, true}};
    gpu.adapters.push_back(second);
}

struct Place {
    int adapter, output;
    u32 x, y, width, height;  // within the captured range
};
// The captured range is (-160, -40) to (480, 200).
const Place kPlaces[] = {{0, 0, 160, 40, 320, 180}, {0, 1, 480, 0, 160, 120}, {1, 0, 0, 140, 160, 100}};

}  // namespace

class SourceHwInputTest : public SourceHwTest {
protected:
    void SetUp() override {
        SourceHwTest::SetUp();
        Load("nvidia.json");
        ThreeOutputsOnTwoAdapters(Machine());
        for (const Place& p : kPlaces) {
            SimDesktop::Script(p.adapter, p.output);
            SimDesktop::Present(p.adapter, p.output, SimDesktopFrame::Painted(7));
        }
    }
    void TearDown() override {
        dst.Reset();
        source.reset();
        SourceHwTest::TearDown();
    }

    // A 4:4:4 source over the three outputs and a texture like the encoder's input.
    void Open(u32 chroma = VideoChroma::Yuv444, bool noCsc = false) {
        dst.Reset();
        source = std::make_unique<CVideoSourceHw>(kKey);
        VideoSourceParams p = Params(0, {{0, 0}, {0, 1}, {1, 0}});
        p.chroma = chroma;
        p.noCsc = noCsc;
        ASSERT_EQ(source->Init(&p), VideoStatus::Ok) << AllLines();
        ASSERT_EQ(source->outputWidth, 640u);
        ASSERT_EQ(source->outputHeight, 240u);
        const D3D11_TEXTURE2D_DESC d =
            MakeTexture2DDesc(chroma == VideoChroma::Yuv444 ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_NV12, 640, 240,
                              D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
        ASSERT_TRUE(SUCCEEDED(source->device->CreateTexture2D(&d, nullptr, dst.Out())));
    }

    // dst's rows as the CPU sees them: for BGRA 640 x 4 bytes a row, for NV12
    // the luma rows of 640 bytes.
    std::vector<u8> Rows(u32 rowBytes) {
        D3D11_TEXTURE2D_DESC d{};
        dst->GetDesc(&d);
        d.Usage = D3D11_USAGE_STAGING;
        d.BindFlags = 0;
        d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ComRef<ID3D11Texture2D> staging;
        EXPECT_TRUE(SUCCEEDED(source->device->CreateTexture2D(&d, nullptr, staging.Out())));
        source->context->CopyResource(staging.Get(), dst.Get());
        D3D11_MAPPED_SUBRESOURCE m{};
        EXPECT_TRUE(SUCCEEDED(source->context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m)));
        std::vector<u8> out(static_cast<size_t>(rowBytes) * d.Height);
        for (UINT y = 0; y < d.Height; ++y)
            std::memcpy(out.data() + static_cast<size_t>(y) * rowBytes,
                        static_cast<const u8*>(m.pData) + static_cast<size_t>(y) * m.RowPitch, rowBytes);
        source->context->Unmap(staging.Get(), 0);
        return out;
    }
    // The BGRA picture in dst, rows of 640 pixels.
    std::vector<std::uint32_t> Read() {
        const std::vector<u8> bytes = Rows(640 * 4);
        std::vector<std::uint32_t> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }

    // The region of the place shows the painter's frame number.
    static void ExpectPainted(const std::vector<std::uint32_t>& picture, const Place& place, std::uint64_t number) {
        const SimDesktopLook look = SimDesktopLookOf(place.adapter, place.output);
        for (u32 y = 0; y < place.height; ++y)
            for (u32 x = 0; x < place.width; ++x) {
                const std::uint32_t want =
                    SimDesktopPixel(look, number, place.width, place.height, x, y) & 0x00FFFFFF;
                const std::uint32_t got = picture[(place.y + y) * 640 + place.x + x] & 0x00FFFFFF;
                if (got != want) {
                    ADD_FAILURE() << "output " << place.adapter << "." << place.output << " frame " << number
                                  << ": pixel (" << x << ", " << y << ") is " << std::hex << got << ", expected "
                                  << want;
                    return;
                }
            }
    }

    // The NV12 luma of the place in dst is the BT.601 luma of the painter's
    // picture, within rounding.
    void ExpectLuma(const Place& place, std::uint64_t number, bool fullRange) {
        const std::vector<u8> luma = Rows(640);
        const SimDesktopLook look = SimDesktopLookOf(place.adapter, place.output);
        int worst = 0;
        for (u32 y = 0; y < place.height; ++y)
            for (u32 x = 0; x < place.width; ++x) {
                const std::uint32_t px = SimDesktopPixel(look, number, place.width, place.height, x, y);
                const double l = 0.299 * ((px >> 16) & 0xFF) + 0.587 * ((px >> 8) & 0xFF) + 0.114 * (px & 0xFF);
                const double want = fullRange ? l : 16 + l * 219.0 / 255.0;
                const u8 got = luma[(place.y + y) * 640 + place.x + x];
                worst = std::max(worst, static_cast<int>(std::abs(want - got) + 0.5));
            }
        EXPECT_LE(worst, 2) << "output " << place.adapter << "." << place.output << (fullRange ? " full" : " limited");
    }

    i32 Next() {
        POINTL cursor{-7, -7};
        return source->GetInputTexture(dst.Get(), &cursor, &stop);
    }

    std::unique_ptr<CVideoSourceHw> source;
    ComRef<ID3D11Texture2D> dst;
    StopFlag stop{false};
};

TEST_F(SourceHwInputTest, EveryOutputLandsAtItsPlaceAndKeepsItUntilItChanges) {
    Open();
    ASSERT_EQ(Next(), VideoStatus::Ok) << AllLines();
    std::vector<std::uint32_t> picture = Read();
    for (const Place& p : kPlaces) ExpectPainted(picture, p, 7);

    // Only the second adapter's output shows something new: it crosses over,
    // the others keep their pictures.
    SimDesktop::Present(1, 0, SimDesktopFrame::Painted(9));
    ASSERT_EQ(Next(), VideoStatus::Ok) << AllLines();
    picture = Read();
    ExpectPainted(picture, kPlaces[0], 7);
    ExpectPainted(picture, kPlaces[1], 7);
    ExpectPainted(picture, kPlaces[2], 9);

    SimDesktop::Present(0, 1, SimDesktopFrame::Painted(12));
    ASSERT_EQ(Next(), VideoStatus::Ok);
    picture = Read();
    ExpectPainted(picture, kPlaces[1], 12);
    ExpectPainted(picture, kPlaces[2], 9);
    EXPECT_EQ(LinesWith("[Color] capt R-"), 1) << "the colour line comes once";
}

TEST_F(SourceHwInputTest, FourTwoZeroPictureIsConvertedOnTheGpuOrOnTheCpu) {
    // Both ways give NV12 of the captured picture in BT.601 limited range: the
    // CPU conversion always, the processor here because this adapter converts
    // RGB ranges itself, so full range is not asked of it.
    Open(VideoChroma::Yuv420);
    ASSERT_NE(source->cscProcessor, nullptr);
    ASSERT_EQ(Next(), VideoStatus::Ok) << AllLines();
    ExpectLuma(kPlaces[0], 7, false);
    ExpectLuma(kPlaces[2], 7, false);
    EXPECT_EQ(LinesWith("[Color] csc Y-"), 1);

    for (const Place& p : kPlaces) SimDesktop::Present(p.adapter, p.output, SimDesktopFrame::Painted(8));
    Open(VideoChroma::Yuv420, true);
    EXPECT_EQ(source->cscProcessor, nullptr);
    ASSERT_EQ(Next(), VideoStatus::Ok) << AllLines();
    ExpectLuma(kPlaces[0], 8, false);
    ExpectLuma(kPlaces[2], 8, false);
    EXPECT_EQ(LinesWith("[Color] csc Y-"), 2);
    D3D11_TEXTURE2D_DESC d{};
    source->captureTexture->GetDesc(&d);
    EXPECT_EQ(d.Width, 640u);
    EXPECT_EQ(d.Height, 240u);
    EXPECT_EQ(d.Usage, D3D11_USAGE_STAGING);
}

TEST_F(SourceHwInputTest, BlackWithoutAskingACaptorWhileOutputIsDiscarded) {
    Open();
    source->discardOutput.store(true);
    SimDesktop::Present(0, 0, SimDesktopFrame::Painted(8));
    ASSERT_EQ(Next(), VideoStatus::Ok);
    for (std::uint32_t px : Read()) ASSERT_EQ(px & 0x00FFFFFF, 0u);
    source->discardOutput.store(false);
    // The captors were not asked: their first pictures are still the probed ones.
    ASSERT_EQ(Next(), VideoStatus::Ok);
    const std::vector<std::uint32_t> picture = Read();
    ExpectPainted(picture, kPlaces[0], 7);
    ExpectPainted(picture, kPlaces[2], 7);
}

TEST_F(SourceHwInputTest, StoppingEndsTheWaitWithCaptureFailure) {
    Open();
    stop.store(true);
    EXPECT_EQ(Next(), VideoStatus::CaptureFailed);
}

// Each step of the copy across adapters can fail: the picture ends with the
// step's code and line, the call's staging textures are gone, and the next
// picture of that output crosses over again.
TEST_F(SourceHwInputTest, CrossAdapterCopyFailuresEndThePicture) {
    struct Case {
        const char* point;     // the call that fails
        const char* instance;  // only on this adapter; empty: any
        int call;              // which call of it from the picture's start
        i32 code;
        const char* line;
    };
    const Case cases[] = {
        {"ID3D11Device::CreateTexture2D", "", 1, VideoStatus::CaptorTextureFailed, "failed to create captor texture"},
        {"ID3D11Device::CreateTexture2D", "", 2, VideoStatus::EncoderTextureFailed, "failed to create encoder texture"},
        // The captor's texture is read through the second adapter's own context,
        // the encoder's written through the source's context on the first.
        {"ID3D11DeviceContext::Map", "adapter 1", 1, VideoStatus::CaptorMapFailed,
         "failed to map captor texture, 0x8007000E"},
        {"ID3D11DeviceContext::Map", "adapter 0", 1, VideoStatus::EncoderMapFailed,
         "failed to map encoder texture, 0x8007000E"},
    };
    std::uint64_t frame = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Open();
        ASSERT_EQ(Next(), VideoStatus::Ok) << AllLines();  // the capture texture is made by now
        log.Clear();
        const long live = ComLiveObjects();
        SimDesktop::Present(1, 0, SimDesktopFrame::Painted(++frame));
        SimFault fault = SimFault::Code(c.point, static_cast<std::int32_t>(E_OUTOFMEMORY)).At(c.call);
        if (*c.instance) fault.On(c.instance);
        SimFaults::Arm(fault);
        EXPECT_EQ(Next(), c.code) << AllLines();
        EXPECT_EQ(LinesWith(c.line), 1) << AllLines();
        EXPECT_EQ(LinesWith("cannot get frame from captor, " + std::to_string(c.code)), 1) << AllLines();
        EXPECT_EQ(ComLiveObjects(), live) << "the staging textures of the call are gone";
        SimFaults::Reset();

        SimDesktop::Present(1, 0, SimDesktopFrame::Painted(++frame));
        ASSERT_EQ(Next(), VideoStatus::Ok) << AllLines();
        const std::vector<std::uint32_t> picture = Read();
        ExpectPainted(picture, kPlaces[2], frame);
        ExpectPainted(picture, kPlaces[0], 7);
        EXPECT_EQ(ComLiveObjects(), live);
    }
}

TEST_F(SourceHwInputTest, CursorPositionIsMappedIntoThePicture) {
    Open();
    SimCursor::SetShowing(true);
    SimCursor::MoveTo(100, 50);
    POINTL cursor{-7, -7};
    ASSERT_EQ(source->GetInputTexture(dst.Get(), &cursor, &stop), VideoStatus::Ok);
    // The captured range starts at (-160, -40).
    EXPECT_EQ(cursor.x, 260);
    EXPECT_EQ(cursor.y, 90);

    SimCursor::SetShowing(false);
    SimDesktop::Present(0, 0, SimDesktopFrame::Painted(8));
    cursor = POINTL{-7, -7};
    ASSERT_EQ(source->GetInputTexture(dst.Get(), &cursor, &stop), VideoStatus::Ok);
    EXPECT_EQ(cursor.x, -7) << "a hidden cursor leaves the position as it was";
    EXPECT_EQ(cursor.y, -7);
}
