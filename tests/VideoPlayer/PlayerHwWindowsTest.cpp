// The hardware player with the engine's own Direct3D 11 renderer on the
// simulated NVIDIA and AMD machines: decoded H.264 and H.265 shown in host
// windows (the whole picture and a part of it) and read back as a host reads
// them, against libavcodec's decode of the same stream.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "../VideoRenderer/HostWindow.h"
#include "Convert/PixConvert.h"
#include "PlayerHwTableSupport.h"

namespace {

constexpr u32 W = 96, H = 64;

class PlayerHwWindowsTest : public HwPlayerTableTest,
                            public testing::WithParamInterface<std::tuple<HwMaker, AVCodecID>> {
protected:
    void SetUp() override {
        HwPlayerTableTest::SetUp();
        SetVideoRendererFactory(VideoRendererFactory::Standard());
    }
};

// The range of the picture as the display shows it: BT.601 to full-range BGRA.
std::vector<u8> Displayed(const SourcePicture& s, const RenderRange& r) {
    const u32 w = u32(r.x1 - r.x0), h = u32(r.y1 - r.y0);
    const u8* planes[3] = {&s.y[u64(r.y0) * W + u32(r.x0)], &s.u[u64(r.y0 / 2) * (W / 2) + u32(r.x0 / 2)],
                           &s.v[u64(r.y0 / 2) * (W / 2) + u32(r.x0 / 2)]};
    const i32 steps[3] = {i32(W), i32(W / 2), i32(W / 2)};
    std::vector<u8> bgra(u64{w} * h * 4);
    EXPECT_EQ(PixI420ToBgra(planes, steps, bgra.data(), i32(w * 4), w, h, 0), PixStatus::Ok);
    return bgra;
}

TEST_P(PlayerHwWindowsTest, DecodedPicturesAppearInTheWindow) {
    const AVCodecID codec = std::get<1>(GetParam());
    UseMachine(std::get<0>(GetParam()).machine);
    const auto aus = teststream::Encode(teststream::StreamRecipe{int(W), int(H), AV_PIX_FMT_YUV420P, 3, 250, codec});
    ASSERT_EQ(aus.size(), 3u);
    const std::vector<SourcePicture> reference = ReferencePictures(aus, codec);
    ASSERT_EQ(reference.size(), 3u);
    const RenderRange ranges[] = {{0, 0, i32(W), i32(H)}, {20, 10, 68, 42}};
    HostWindow whole(W, H), part(48, 32);
    VideoPlayerParams p = HwParams(codec, W, H);
    p.targets[0] = VideoRenderTarget{u32(reinterpret_cast<std::uintptr_t>(whole.hwnd)), ranges[0]};
    p.targets[1] = VideoRenderTarget{u32(reinterpret_cast<std::uintptr_t>(part.hwnd)), ranges[1]};
    CVideoPlayer* player = Create(p);
    ASSERT_NE(player, nullptr);
    u32 type = 0;
    EXPECT_EQ(vc->VcPlayerGetRendererType(player, 1, &type), VideoStatus::Ok);
    EXPECT_EQ(type, RendererType::D3d11);
    for (std::size_t i = 0; i < aus.size(); ++i) {
        ASSERT_EQ(Feed(player, aus[i]), VideoStatus::Ok) << i;
        const HostWindow* windows[] = {&whole, &part};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(testing::Message() << "picture " << i << ", window " << k);
            const std::vector<u8> bgra = Displayed(reference[i], ranges[k]);
            const std::vector<u32> seen = windows[k]->Read();
            ASSERT_EQ(seen.size() * 4, bgra.size());
            for (std::size_t n = 0; n < seen.size(); ++n)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(int((seen[n] >> (8 * c)) & 0xFF), int(bgra[n * 4 + c]), 3) << n << " channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Makers, PlayerHwWindowsTest,
                         testing::Combine(testing::ValuesIn(kHwMakers),
                                          testing::Values(AV_CODEC_ID_H264, AV_CODEC_ID_HEVC)),
                         HwParamName);

}  // namespace
