// The hardware player with the engine's own Direct3D 11 renderer on the
// simulated NVIDIA machine: decoded H.264 shown in a host window and read back
// as a host reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../VideoDecoder/H264TestStreams.h"
#include "../VideoRenderer/HostWindow.h"
#include "Convert/PixConvert.h"
#include "PlayerTestSupport.h"
#include "VideoEncoder/HwCodecUsable.h"

namespace {

constexpr u32 W = 64, H = 32;

class PlayerHwWindowsTest : public PlayerTableTest {
protected:
    void SetUp() override {
        PlayerTableTest::SetUp();
        ResetHwCodecUsable();
        SetVideoRendererFactory(VideoRendererFactory::Standard());
        std::string error;
        ASSERT_TRUE(SimMachine::LoadFile(std::string(VC_RESOURCE_DIR) + "/machines/nvidia.json", &error)) << error;
    }
    void TearDown() override {
        PlayerTableTest::TearDown();
        ResetHwCodecUsable();
    }
};

TEST_F(PlayerHwWindowsTest, DecodedPicturesAppearInTheWindow) {
    const auto aus = teststream::Encode(teststream::StreamRecipe{int(W), int(H), AV_PIX_FMT_YUV420P, 3});
    ASSERT_EQ(aus.size(), 3u);
    HostWindow window(W, H);
    VideoPlayerParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, W, H);
    p.adapterId = 0;
    p.targets[0].hwnd = static_cast<u32>(reinterpret_cast<std::uintptr_t>(window.hwnd));
    p.targets[0].range = RenderRange{0, 0, i32(W), i32(H)};
    CVideoPlayer* player = Create(p);
    ASSERT_NE(player, nullptr);
    u32 type = 0;
    EXPECT_EQ(vc->VcPlayerGetRendererType(player, 0, &type), VideoStatus::Ok);
    EXPECT_EQ(type, RendererType::D3d11);
    for (const auto& au : aus) ASSERT_EQ(Feed(player, au), VideoStatus::Ok);

    // The decoder's last picture (NV12) as the display shows it: BT.601 to full-range BGRA.
    const u8* d = player->decoder->outputBuffer;
    std::vector<u8> u(W * H / 4), v(W * H / 4);
    for (u32 k = 0; k < W * H / 4; ++k) {
        u[k] = d[W * H + 2 * k];
        v[k] = d[W * H + 2 * k + 1];
    }
    const u8* planes[3] = {d, u.data(), v.data()};
    const i32 steps[3] = {i32(W), i32(W / 2), i32(W / 2)};
    std::vector<u8> bgra(W * H * 4);
    ASSERT_EQ(PixI420ToBgra(planes, steps, bgra.data(), W * 4, W, H, 0), PixStatus::Ok);
    const std::vector<u32> seen = window.Read();
    ASSERT_EQ(seen.size(), size_t{W} * H);
    for (std::size_t i = 0; i < seen.size(); ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(int((seen[i] >> (8 * c)) & 0xFF), int(bgra[i * 4 + c]), 3) << i << " channel " << c;
}

}  // namespace
