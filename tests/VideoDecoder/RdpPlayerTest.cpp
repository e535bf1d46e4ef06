// The committed RDP graphics stream through a software player, as a host
// drives it through the function table: raw pictures and the window's
// pictures, then the size change that detaches every window.
#include <gtest/gtest.h>

#include "../VideoPlayer/PlayerTestSupport.h"
#include "RdpStream.h"

namespace {

// Feeds the ten messages of the stream to a player with two windows and compares what comes out
// with the library's own pictures, converted to I420 by the engine's routine. Messages one to
// eight are 320x240; the ninth changes the size to 240x160 and detaches both windows. The tenth is
// sent twice, first with no window and then after one is attached again. The order matters,
// because each step relies on the state the last one left in the player.
class RdpPlayerTest : public PlayerTableTest {};

// Y, U and V of packed I420 of w x h, apart.
void SplitI420(const std::vector<std::uint8_t>& i420, std::uint32_t w, std::uint32_t h, std::vector<u8>* y,
               std::vector<u8>* u, std::vector<u8>* v) {
    // For 320x240, Y is the first 76,800 bytes, U the next 19,200 and V the rest up to 115,200.
    // Taking a quarter of the luma for each chroma plane needs even sizes.
    const std::size_t luma = std::size_t(w) * h;
    y->assign(i420.begin(), i420.begin() + std::ptrdiff_t(luma));
    u->assign(i420.begin() + std::ptrdiff_t(luma), i420.begin() + std::ptrdiff_t(luma + luma / 4));
    v->assign(i420.begin() + std::ptrdiff_t(luma + luma / 4), i420.end());
}

}  // namespace

TEST_F(RdpPlayerTest, TheStreamPlaysAndItsSizeChangeDetachesEveryWindow) {
    const RdpStream s = RdpStream::Read();
    ASSERT_EQ(s.messages.size(), 10u);
    const std::vector<RdpPicture> pictures = LibraryPictures(s);
    ASSERT_EQ(pictures.size(), 10u);

    VideoPlayerParams params = Params(VideoCodec::Rdp, VideoChroma::Yuv420, s.width, s.height);
    params.forceGdi = 1;
    params.targets[0] = VideoRenderTarget{0x1000, RenderRange{0, 0, 320, 240}};
    // The range is given by its corners, so this window shows the lower right quarter, 160x120.
    // That is why the second raw picture is 160 wide.
    params.targets[1] = VideoRenderTarget{0x1001, RenderRange{160, 120, 320, 240}};
    CVideoPlayer* p = Create(params);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(log.Contains("[PlayerSw] init video decoder: rdp Unknown-420"));
    u32 type = 0;
    EXPECT_EQ(vc->VcPlayerGetDecoderType(p, &type), 0);
    EXPECT_EQ(type, u32{DecoderType::Rdp});
    ASSERT_EQ(vc->VcPlayerSetRawOutput(p, true, VideoPictureFormat::I420), 0);

    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(testing::Message() << "message " << i + 1);
        // Emptied for each message, so that the counts below belong to this message alone.
        raw.calls.clear();
        g_renderers.renders.clear();
        ASSERT_EQ(Feed(p, s.messages[i]), 0);
        const RdpPicture& want = pictures[i];
        std::vector<u8> y, u, v;
        SplitI420(EngineI420(want.bgrx, 320, 240), 320, 240, &y, &u, &v);
        ASSERT_EQ(raw.calls.size(), 2u) << "one raw picture per window";
        const RawCall& whole = raw.calls[0];
        EXPECT_EQ(whole.mode, u32{VideoPictureFormat::I420});
        EXPECT_EQ(whole.width, 320u);
        EXPECT_EQ(whole.height, 240u);
        EXPECT_EQ(whole.y, y);
        EXPECT_EQ(whole.u, u);
        EXPECT_EQ(whole.v, v);
        EXPECT_EQ(raw.calls[1].width, 160u);
        ASSERT_EQ(g_renderers.renders.size(), 2u);
        EXPECT_EQ(g_renderers.renders[0].pitch, 320u) << "the GDI renderer takes the I420 picture";
    }
    // Starts at a value that cannot be right, so the 0 below must have been written by the call.
    u32 pending = 7;
    EXPECT_EQ(vc->VcPlayerGetPendingFrames(p, &pending), 0);
    EXPECT_EQ(pending, 0u);

    log.Clear();
    raw.calls.clear();
    // The ninth message answers with a status of its own, and no raw picture goes out for it.
    EXPECT_EQ(Feed(p, s.messages[8]), VideoStatus::SizeChanged);
    EXPECT_TRUE(log.Contains("[PlayerSw] RDP video size changed. reset all renderer"));
    EXPECT_TRUE(log.Contains("[PlayerSw] detach video renderer 0"));
    EXPECT_TRUE(log.Contains("[PlayerSw] detach video renderer 1"));
    EXPECT_TRUE(g_renderers.live.empty());
    EXPECT_TRUE(raw.calls.empty());
    u32 w = 0, h = 0;
    EXPECT_EQ(vc->VcPlayerGetChangedSize(p, &w, &h), 0);
    EXPECT_EQ(w, 240u);
    EXPECT_EQ(h, 160u);
    vc->VcPlayerGetVideoWidth(p, &w);
    vc->VcPlayerGetVideoHeight(p, &h);
    EXPECT_EQ(w, 240u);
    EXPECT_EQ(h, 160u);
    for (const VideoRenderTarget& t : p->params.targets) {
        EXPECT_EQ(t.hwnd, 0u);
        // The OR of the four corners is 0 only when each of them is 0.
        EXPECT_EQ(t.range.x0 | t.range.y0 | t.range.x1 | t.range.y1, 0);
    }

    // Decoded, but with no window nothing goes out.
    g_renderers.renders.clear();
    // The player survives the size change: it still accepts messages and answers 0.
    EXPECT_EQ(Feed(p, s.messages[9]), 0);
    EXPECT_TRUE(raw.calls.empty());
    EXPECT_TRUE(g_renderers.renders.empty());

    // The host attaches again at the new size; the same picture, sent again,
    // reaches the window.
    const RenderRange old{0, 0, 320, 240};
    // The picture is now 240x160 and the window is detached, so the old 320x240 range is refused.
    EXPECT_EQ(vc->VcPlayerSetRenderRange(p, 0, &old), VideoStatus::InvalidArgument);
    ASSERT_EQ(Attach(p, 0, RenderRange{0, 0, 240, 160}), 0);
    ASSERT_EQ(Feed(p, s.messages[9]), 0);
    // Only window 0 was attached again, so there is one raw picture instead of two.
    ASSERT_EQ(raw.calls.size(), 1u);
    std::vector<u8> y, u, v;
    SplitI420(EngineI420(pictures[9].bgrx, 240, 160), 240, 160, &y, &u, &v);
    EXPECT_EQ(raw.calls[0].width, 240u);
    EXPECT_EQ(raw.calls[0].height, 160u);
    EXPECT_EQ(raw.calls[0].y, y);
    EXPECT_EQ(raw.calls[0].u, u);
    EXPECT_EQ(raw.calls[0].v, v);
}
