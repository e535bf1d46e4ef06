// The software player with the engine's own renderers, attached to host windows
// and read back as a host reads them: decoded H.264 shown through GDI on the
// default machine (32- and 16-bit displays) and through Direct3D 11 on a
// machine with a GPU; a render failure stopping the frame; rotation.
#include <gtest/gtest.h>

#include "../Helper/GpuMachine.h"
#include "../VideoDecoder/H264TestStreams.h"
#include "../VideoRenderer/HostWindow.h"
#include "Convert/PixConvert.h"
#include "PlayerTestSupport.h"
#include "SimGdi.h"
#include "SimScreenSection.h"
#include "VideoDecoder/CVideoDecoder.h"

namespace {

using teststream::Bytes;

constexpr u32 W = 64, H = 32;

class PlayerWindowsTest : public PlayerTableTest {
protected:
    void SetUp() override {
        PlayerTableTest::SetUp();
        SetVideoRendererFactory(VideoRendererFactory::Standard());
        gdiObjects_ = SimGdiObjects();
        aus_ = teststream::Encode(teststream::StreamRecipe{int(W), int(H), AV_PIX_FMT_YUV420P, 3});
        ASSERT_EQ(aus_.size(), 3u);
    }
    void TearDown() override {
        PlayerTableTest::TearDown();
        EXPECT_EQ(SimGdiObjects(), gdiObjects_) << "a GDI object was not deleted";
    }
    // A 4:2:0 H.264 player of W x H whose windows the test attaches.
    CVideoPlayer* Player() { return Create(Params(VideoCodec::H264, VideoChroma::Yuv420, W, H)); }
    int AttachTo(CVideoPlayer* p, u32 slot, const HostWindow& w, RenderRange range, bool forceGdi) {
        const int set = vc->VcPlayerSetRenderRange(p, slot, &range);
        return set ? set : vc->VcPlayerAttachRenderer(p, slot, w.hwnd, forceGdi);
    }
    u32 RendererType(CVideoPlayer* p, u32 slot) {
        u32 type = 0;
        EXPECT_EQ(vc->VcPlayerGetRendererType(p, slot, &type), 0);
        return type;
    }
    // The decoder's last picture (tight I420) as the display shows it: BGRA, or
    // RGB565 widened as GDI reads it back.
    static std::vector<u32> Expected(CVideoPlayer* p, u32 bits) {
        const u8* d = p->decoder->outputBuffer;
        const u8* planes[3] = {d, d + W * H, d + W * H * 5 / 4};
        const i32 steps[3] = {i32(W), i32(W / 2), i32(W / 2)};
        std::vector<u32> out(W * H);
        if (bits == 32) {
            std::vector<u8> bgra(W * H * 4);
            EXPECT_EQ(PixI420ToBgra(planes, steps, bgra.data(), W * 4, W, H, 0), PixStatus::Ok);
            for (u32 i = 0; i < W * H; ++i)
                out[i] = (u32{bgra[i * 4 + 2]} << 16) | (u32{bgra[i * 4 + 1]} << 8) | bgra[i * 4];
        } else {
            std::vector<u16> rgb(W * H);
            EXPECT_EQ(PixI420ToRgb565(planes, steps, rgb.data(), W * 2, W, H), PixStatus::Ok);
            for (u32 i = 0; i < W * H; ++i) {
                const u32 r = rgb[i] >> 11, g = (rgb[i] >> 5) & 0x3F, b = rgb[i] & 0x1F;
                out[i] = (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
            }
        }
        return out;
    }

    std::vector<Bytes> aus_;

private:
    int gdiObjects_ = 0;
};

TEST_F(PlayerWindowsTest, DecodedPicturesAppearInGdiWindowsAtBothDepths) {
    for (u32 bits : {32u, 16u}) {
        SCOPED_TRACE(bits);
        Machine().Get<SimScreenSection>().bitsPerPixel = bits;
        HostWindow whole(W, H), half(64, 64);
        CVideoPlayer* p = Player();
        ASSERT_NE(p, nullptr);
        // No GPU on the default machine: GDI without being forced.
        ASSERT_EQ(AttachTo(p, 0, whole, RenderRange{0, 0, i32(W), i32(H)}, false), 0);
        ASSERT_EQ(AttachTo(p, 1, half, RenderRange{32, 0, 64, 32}, false), 0);
        EXPECT_EQ(RendererType(p, 0), RendererType::Gdi);
        EXPECT_EQ(RendererType(p, 1), RendererType::Gdi);
        for (const Bytes& au : aus_) ASSERT_EQ(Feed(p, au), 0);
        const std::vector<u32> want = Expected(p, bits);
        EXPECT_EQ(whole.Read(), want);
        // The right half, 32 x 32, doubled into 64 x 64.
        int cw = 0;
        const std::vector<u32> seen = half.Read(&cw);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x)
                ASSERT_EQ(seen[y * 64 + x], want[(y / 2) * W + 32 + x / 2]) << x << "," << y;
        Release(p);
    }
}

TEST_F(PlayerWindowsTest, DecodedPicturesAppearThroughDirect3d11OnAGpu) {
    UseGpuMachine(Machine());
    HostWindow w(W, H), bigger(128, 128);
    CVideoPlayer* p = Player();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(AttachTo(p, 0, w, RenderRange{0, 0, i32(W), i32(H)}, false), 0);
    ASSERT_EQ(AttachTo(p, 1, bigger, RenderRange{0, 0, i32(W), i32(H)}, false), 0);
    EXPECT_EQ(RendererType(p, 0), RendererType::D3d11);
    EXPECT_TRUE(log.Contains("[PlayerSw] init video renderer 1 : D3D11 (64 x 32), Simulated GPU (0)"));
    for (const Bytes& au : aus_) ASSERT_EQ(Feed(p, au), 0);
    const std::vector<u32> want = Expected(p, 32), seen = w.Read();
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        for (int shift : {0, 8, 16})
            ASSERT_NEAR(int((seen[i] >> shift) & 0xFF), int((want[i] >> shift) & 0xFF), 3) << i;
    const std::vector<u32> big = bigger.Read();
    const RECT box = LitBox(big, 128, 128);
    EXPECT_EQ(box.top, 32);  // 128 x 64, centred
    EXPECT_EQ(box.bottom, 96);

    // A Present failure is the frame's outcome.
    SimFaults::Arm("IDXGISwapChain::Present", 1, DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(Feed(p, aus_[0]), VideoStatus::RenderFailed);
    EXPECT_EQ(Feed(p, aus_[1]), 0);
}

TEST_F(PlayerWindowsTest, ARenderFailureStopsTheFrame) {
    HostWindow a(W, H), b(W, H);
    CVideoPlayer* p = Player();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(AttachTo(p, 0, a, RenderRange{0, 0, i32(W), i32(H)}, true), 0);
    ASSERT_EQ(AttachTo(p, 2, b, RenderRange{0, 0, i32(W), i32(H)}, true), 0);
    SimFaults::Arm("BitBlt", 1, 6);  // window 0's copy to the screen
    EXPECT_EQ(Feed(p, aus_[0]), VideoStatus::RenderFailed);
    EXPECT_TRUE(log.Contains("[RendrSwGdi] failed to paint, 283, 6"));
    EXPECT_EQ(LitBox(b.Read(), W, H).right, 0) << "window 2 was not rendered";
    EXPECT_EQ(Feed(p, aus_[1]), 0);
    const std::vector<u32> want = Expected(p, 32);
    EXPECT_EQ(a.Read(), want);
    EXPECT_EQ(b.Read(), want);
}

TEST_F(PlayerWindowsTest, RotationThroughTheTableTurnsTheWindow) {
    for (bool gpu : {false, true}) {
        SCOPED_TRACE(gpu);
        // An AMD adapter: its scaler keeps the RGB range (an NVIDIA one is told
        // to widen it), so the turned picture keeps the converted colours.
        if (gpu) UseGpuMachine(Machine(), 0x1002);
        HostWindow w(H, W);  // the turned size
        CVideoPlayer* p = Player();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(AttachTo(p, 0, w, RenderRange{0, 0, i32(W), i32(H)}, false), 0);
        EXPECT_EQ(RendererType(p, 0), gpu ? RendererType::D3d11 : RendererType::Gdi);
        EXPECT_EQ(vc->VcPlayerRotate(p, 0, 45), VideoStatus::RenderScaleFailed) << "only right angles";
        EXPECT_EQ(p->rotations[0], 0);
        ASSERT_EQ(vc->VcPlayerRotate(p, 0, 90), 0);
        ASSERT_EQ(Feed(p, aus_[0]), 0);
        const std::vector<u32> want = Expected(p, 32), seen = w.Read();
        // A quarter turn clockwise: picture pixel (x, y) shows at (H - 1 - y, x).
        for (u32 y = 0; y < H; y += 7)
            for (u32 x = 0; x < W; x += 5)
                for (int shift : {0, 8, 16})
                    EXPECT_NEAR(int((seen[x * H + (H - 1 - y)] >> shift) & 0xFF),
                                int((want[y * W + x] >> shift) & 0xFF), 3)
                        << x << "," << y;
        EXPECT_EQ(vc->VcPlayerResizeRenderers(p), 0);
        Release(p);
    }
}

}  // namespace
