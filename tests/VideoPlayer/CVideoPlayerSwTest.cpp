// The software player through the function table: Init, the renderer choice,
// the windows' pictures, the picture path's failures and the window operations.
#include <gtest/gtest.h>

#include <regex>

#include "../Helper/GpuMachine.h"
#include "../VideoDecoder/H264TestStreams.h"
#include "PlayerTestSupport.h"
#include "RawReference.h"
#include "VideoPlayer/CVideoPlayerSw.h"

namespace {

using teststream::Bytes;

// These tests create a software player, feed it pictures through the function table, and check
// three records: the player's log lines, the pictures each test renderer received, and the raw
// pictures that went out. The global renderer script decides whether renderers can be made,
// initialised, rotated or resized, so it has to be set before the call it should affect. Counters
// and logs build up within a test, which is why many steps clear them first or expect running
// totals. Raw players take BGRx input of four bytes per pixel, so their expected buffers follow by
// simple arithmetic.
class PlayerSwTest : public PlayerTableTest {
protected:
    // A pass-through player of W x H with the given windows listed in its record.
    CVideoPlayer* RawPlayer(u32 W, u32 H, std::initializer_list<RenderRange> windows = {}, bool forceGdi = true) {
        // Windows fill the slots from 0 without a gap, with handles 0x1000, 0x1001 and so on, the
        // same handles Window(i) gives. The default forceGdi keeps the adapter search out of tests
        // that are not about it.
        VideoPlayerParams p = Params(VideoCodec::Raw, VideoChroma::Yuv444, W, H);
        u32 i = 0;
        for (const RenderRange& r : windows) {
            p.targets[i] = VideoRenderTarget{0x1000 + i, r};
            ++i;
        }
        p.forceGdi = forceGdi;
        return Create(p);
    }
    // The cast is unchecked and relies on the installed factory making only TestRenderer objects.
    // An empty slot stays null through the cast, so callers that are unsure must test the result.
    TestRenderer* RendererOf(CVideoPlayer* p, u32 window) { return static_cast<TestRenderer*>(p->renderers[window]); }
};

TEST_F(PlayerSwTest, InitRefusesWhatItCannotPlay) {
    // Each refusal has its own status: an unsupported codec, a decoder that cannot be initialised,
    // and a bad size or chroma are told apart. Sizes are tried at 0 and at 16385, once for the
    // width and once for the height.
    const struct {
        VideoPlayerParams params;
        int status;
        const char* line;
    } cases[] = {
        {Params(VideoCodec::H265, 0, 64, 32), VideoStatus::NotSupported, "[PlayerSw] not support software H265 decoding"},
        {Params(2, 0, 64, 32), VideoStatus::NotSupported, "[PlayerSw] not support software Unknown decoding"},
        {Params(VideoCodec::Rdp, VideoChroma::Yuv444, 64, 32), VideoStatus::DecodeFailed,
         "[PlayerSw] failed to init decoder"},
        {Params(VideoCodec::H264, 0, 0, 32), VideoStatus::InvalidArgument, "[PlayerSw] invalid param"},
        {Params(VideoCodec::H264, 0, 64, 0), VideoStatus::InvalidArgument, "[PlayerSw] invalid param"},
        {Params(VideoCodec::H264, 0, 16385, 32), VideoStatus::InvalidArgument, "[PlayerSw] invalid param"},
        {Params(VideoCodec::Raw, 1, 64, 16385), VideoStatus::InvalidArgument, "[PlayerSw] invalid param"},
        {Params(VideoCodec::Raw, VideoChroma::Yuv420, 64, 32), VideoStatus::InvalidArgument,
         "[PlayerSw] invalid param, raw pictures need chroma 444"},
    };
    for (const auto& c : cases) {
        // Four cases expect the identical "invalid param" line, so without clearing the log a line
        // from an earlier case could satisfy a later one.
        log.Clear();
        EXPECT_EQ(Create(c.params, c.status), nullptr) << c.line;
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
        EXPECT_TRUE(log.Contains("[PlayerSw] release")) << "the player is deleted";
    }
    EXPECT_EQ(g_renderers.created, 0);
}

TEST_F(PlayerSwTest, InitChecksEveryListedRangeAgainstTheRecord) {
    // Slot 0 is valid in every case, so the outcome depends on slot 1 alone. An odd left edge of 1
    // is refused for 4:2:0 but accepted for 4:4:4, while 65 and 33 each pass the 64 x 32 picture
    // by one.
    const struct {
        u32 chroma;
        RenderRange range;
        int status;
    } cases[] = {
        {VideoChroma::Yuv420, {0, 0, 64, 32}, VideoStatus::Ok},
        {VideoChroma::Yuv420, {1, 0, 64, 32}, VideoStatus::InvalidArgument},
        {VideoChroma::Yuv444, {1, 0, 64, 32}, VideoStatus::Ok},
        {VideoChroma::Yuv444, {0, 0, 65, 32}, VideoStatus::InvalidArgument},
        {VideoChroma::Yuv444, {0, 0, 64, 33}, VideoStatus::InvalidArgument},
    };
    for (const auto& c : cases) {
        log.Clear();
        VideoPlayerParams p = Params(VideoCodec::H264, c.chroma, 64, 32);
        p.forceGdi = 1;
        p.targets[0] = VideoRenderTarget{0x10, RenderRange{0, 0, 64, 32}};
        p.targets[1] = VideoRenderTarget{0x11, c.range};
        // Slot 2 is left without a window, which ends the list. The impossible range in slot 3
        // would make every case fail if the check ran on past the gap.
        p.targets[3] = VideoRenderTarget{0x13, RenderRange{-9, -9, -9, -9}};  // after the end of the list
        CVideoPlayer* player = Create(p, c.status);
        const RenderRange& r = c.range;
        const std::string listed = "[PlayerSw] render range 1, " + std::to_string(r.x0) + " " + std::to_string(r.y0) +
                                   " to " + std::to_string(r.x1) + " " + std::to_string(r.y1);
        EXPECT_TRUE(log.Contains(listed)) << listed;
        EXPECT_FALSE(log.Contains("render range 3"));
        if (c.status == VideoStatus::Ok) {
            ASSERT_NE(player, nullptr);
            // The comparison covers slot 3 as well, so its range of -9 values must be stored
            // unchanged although it was never checked.
            EXPECT_EQ(std::memcmp(&player->params, &p, sizeof p), 0) << "the whole record is kept";
            // A player that was created has to be released here, or its renderers would still be
            // counted as live after the loop.
            Release(player);
        } else {
            char line[96];
            std::snprintf(line, sizeof line, "[PlayerSw] invalid range 1, %d-%d to %d-%d", r.x0, r.y0, r.x1, r.y1);
            EXPECT_TRUE(log.Contains(line)) << line;
        }
    }
    EXPECT_TRUE(g_renderers.live.empty());
}

TEST_F(PlayerSwTest, ForcedGdiGivesEveryListedWindowAGdiRendererOfItsRange) {
    // The second window is 40 - 8 = 32 wide and 20 - 4 = 16 high, and its renderer is expected to
    // have that size rather than the picture's.
    CVideoPlayer* p = RawPlayer(64, 32, {{0, 0, 64, 32}, {8, 4, 40, 20}});
    ASSERT_NE(p, nullptr);
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[PlayerSw] force GDI render"), 2);
    // Both lines carry the picture's size of 64 x 32, even though the second renderer is only 32 x
    // 16. The line written at creation with forced GDI therefore cannot be used to tell a window's
    // size.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[PlayerSw] init video renderer: GDI (64 x 32)"), 2);
    // Forced GDI skips the adapter query altogether instead of trying it and ignoring the result.
    EXPECT_FALSE(log.Contains("adapter list"));
    for (u32 i = 0; i < 2; ++i) {
        TestRenderer* r = RendererOf(p, i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, RendererType::Gdi);
        EXPECT_EQ(r->window, Window(i));
        EXPECT_EQ(r->chroma, VideoChroma::Yuv444);
        EXPECT_EQ(r->inputFormat, VideoPictureFormat::Bgrx);
        u32 type = 0;
        EXPECT_EQ(vc->VcPlayerGetRendererType(p, i, &type), 0);
        EXPECT_EQ(type, RendererType::Gdi);
    }
    EXPECT_EQ(RendererOf(p, 0)->width, 64u);
    EXPECT_EQ(RendererOf(p, 1)->width, 32u);
    EXPECT_EQ(RendererOf(p, 1)->height, 16u);
    u32 decoderType = 0;
    EXPECT_EQ(vc->VcPlayerGetDecoderType(p, &decoderType), 0);
    EXPECT_EQ(decoderType, DecoderType::PassThrough);
    EXPECT_TRUE(log.Contains("[PlayerSw] init video decoder: dummy"));
}

// The default machine has no adapter a renderer could use.
TEST_F(PlayerSwTest, WithoutAdaptersTheWindowFallsBackToGdi) {
    VideoPlayerParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    // GDI is not forced in this record, so the player first looks for adapters and falls back only
    // when it finds none.
    p.targets[0] = VideoRenderTarget{0x10, RenderRange{0, 0, 32, 32}};
    CVideoPlayer* player = Create(p);
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(log.Contains("[PlayerSw] init video decoder: ffmpeg H264-420"));
    EXPECT_TRUE(log.Contains("[PlayerSw] failed to get adapter list for d3d11 renderer"));
    EXPECT_EQ(RendererOf(player, 0)->type, RendererType::Gdi);
    EXPECT_EQ(RendererOf(player, 0)->inputFormat, VideoPictureFormat::I420);
    log.Clear();
    ASSERT_EQ(Attach(player, 1, RenderRange{32, 0, 64, 32}, false), 0);
    // In contrast to the forced GDI line, this one names the slot and gives the window's own size:
    // 64 - 32 = 32 wide and 32 high.
    EXPECT_TRUE(log.Contains("[PlayerSw] init video renderer 1 : GDI (32 x 32)"));
}

TEST_F(PlayerSwTest, EachWindowGetsADirect3DRendererOnTheFirstAdapterThatTakesIt) {
    // The simulated machine has to be in place before the player is created, because the renderers
    // of the listed windows are chosen during Init.
    UseGpuMachine(Machine());
    VideoPlayerParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    p.targets[0] = VideoRenderTarget{0x10, RenderRange{0, 0, 64, 32}};
    p.targets[1] = VideoRenderTarget{0x11, RenderRange{0, 0, 32, 16}};
    CVideoPlayer* player = Create(p);
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(log.Contains("[PlayerSw] init video renderer 0 : D3D11 (64 x 32), Simulated GPU (0)"));
    EXPECT_TRUE(log.Contains("[PlayerSw] init video renderer 1 : D3D11 (32 x 16), Simulated GPU (0)"));
    for (u32 i = 0; i < 2; ++i) {
        TestRenderer* r = RendererOf(player, i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, RendererType::D3d11);
        // The number in brackets in the log line is 0 while the renderer is given 1, so the two
        // must not be taken for the same index.
        EXPECT_EQ(r->adapterIndex, 1u) << "the adapter's own index";
        EXPECT_EQ(r->inputFormat, VideoPictureFormat::Nv12) << "4:2:0 goes to Direct3D 11 as NV12";
        // The comparison is true only for i = 0, which picks the handle that this record gave to
        // each slot, 0x10 or 0x11.
        EXPECT_EQ(r->window, Window(i) == Window(0) ? reinterpret_cast<HWND>(0x10) : reinterpret_cast<HWND>(0x11));
    }
    // A renderer that fails on the adapter: GDI instead.
    g_rendererScript.d3d11InitResult = false;
    ASSERT_EQ(Attach(player, 2, RenderRange{0, 0, 16, 16}, false), 0);
    EXPECT_EQ(RendererOf(player, 2)->type, RendererType::Gdi);
    // Two Direct3D 11 renderers came from Init. The attach then made a third, whose initialisation
    // failed, and the GDI renderer that replaced it: 2 + 1 + 1 = 4.
    EXPECT_EQ(g_renderers.created, 4);
}

TEST_F(PlayerSwTest, WithoutAGdiRendererInitAndAttachFailCleanly) {
    g_rendererScript.gdiAvailable = false;
    VideoPlayerParams p = Params(VideoCodec::Raw, VideoChroma::Yuv444, 16, 8);
    p.forceGdi = 1;
    p.targets[0] = VideoRenderTarget{0x10, RenderRange{0, 0, 16, 8}};
    EXPECT_EQ(Create(p, VideoStatus::NotSupported), nullptr);
    EXPECT_TRUE(log.Contains("[PlayerSw] gdi renderer not available"));
    // With no window listed, Init needs no renderer and succeeds, which leaves a working player on
    // which the attach itself can fail.
    CVideoPlayer* player = RawPlayer(16, 8);
    ASSERT_NE(player, nullptr);
    const RenderRange r{0, 0, 16, 8};
    ASSERT_EQ(vc->VcPlayerSetRenderRange(player, 0, &r), 0);
    EXPECT_EQ(vc->VcPlayerAttachRenderer(player, 0, Window(0), true), VideoStatus::RenderFailed);
    EXPECT_EQ(player->renderers[0], nullptr);
    // A failed attach has to give the window handle back, otherwise the slot would count as taken
    // and the next attempt would be refused.
    EXPECT_EQ(player->params.targets[0].hwnd, 0u);
    // A GDI renderer whose Init fails.
    g_rendererScript.gdiAvailable = true;
    g_rendererScript.gdiInitResult = false;
    // The status is RenderFailed and not AttachRefused, which also shows that the first failure
    // left the slot free.
    EXPECT_EQ(vc->VcPlayerAttachRenderer(player, 0, Window(0), true), VideoStatus::RenderFailed);
    EXPECT_TRUE(g_renderers.live.empty());
}

// What each kind of renderer receives, whole picture and part.
TEST_F(PlayerSwTest, WindowPicturesByChromaAndRenderer) {
    UseGpuMachine(Machine());
    const teststream::StreamSpec spec{64, 32, AV_PIX_FMT_YUV420P, 1};
    const std::vector<Bytes> aus = teststream::Encode(spec);
    ASSERT_EQ(aus.size(), 1u);
    CVideoPlayer* p = Create(Params(VideoCodec::H264, VideoChroma::Yuv420, 64, 32));
    ASSERT_NE(p, nullptr);
    // The part is 32 x 16 at even coordinates, as 4:2:0 requires. Together with the whole picture
    // and two kinds of renderer it gives four paths, one per slot.
    const RenderRange whole{0, 0, 64, 32}, part{16, 8, 48, 24};
    ASSERT_EQ(Attach(p, 0, whole, true), 0);   // GDI, whole: the decoder's picture
    ASSERT_EQ(Attach(p, 1, part, true), 0);    // GDI, part: I420 crop, pitch w
    ASSERT_EQ(Attach(p, 2, whole, false), 0);  // Direct3D 11, whole: NV12, pitch W
    ASSERT_EQ(Attach(p, 3, part, false), 0);   // Direct3D 11, part: NV12, pitch w
    ASSERT_EQ(Feed(p, aus[0]), 0);
    ASSERT_EQ(g_renderers.renders.size(), 4u);
    const u8* decoded = p->decoder->outputBuffer;
    SourcePicture s;
    s.format = VideoPictureFormat::I420;
    s.width = 64;
    s.height = 32;
    // A packed I420 picture of 64 x 32 has 2048 luma bytes followed by two chroma planes of 32 x
    // 16 = 512 bytes each, so the planes end at 2048, 2560 and 3072.
    s.y.assign(decoded, decoded + 2048);
    s.u.assign(decoded + 2048, decoded + 2560);
    s.v.assign(decoded + 2560, decoded + 3072);
    // Expect keeps U and V apart for both formats, while a renderer receives one block. The planes
    // are therefore joined here, U before V for I420 and as alternating U and V bytes for NV12.
    auto planar = [](const ExpectedRaw& e, bool nv12) {
        std::vector<u8> out = e.y;
        if (!nv12) {
            out.insert(out.end(), e.u.begin(), e.u.end());
            out.insert(out.end(), e.v.begin(), e.v.end());
            return out;
        }
        for (std::size_t k = 0; k < e.u.size(); ++k) {
            out.push_back(e.u[k]);
            out.push_back(e.v[k]);
        }
        return out;
    };
    const auto& r = g_renderers.renders;
    // Comparing pointers rather than bytes shows that a GDI window over the whole 4:2:0 picture
    // gets the decoder's buffer itself, with no copy in between.
    EXPECT_EQ(r[0].picture, decoded);
    EXPECT_EQ(r[0].pitch, 64u);
    EXPECT_EQ(r[1].pitch, 32u);
    EXPECT_EQ(r[1].bytes, planar(Expect(s, VideoPictureFormat::I420, part), false));
    EXPECT_EQ(r[2].pitch, 64u);
    EXPECT_EQ(r[2].bytes, planar(Expect(s, VideoPictureFormat::Nv12, whole), true));
    EXPECT_EQ(r[3].pitch, 32u);
    EXPECT_EQ(r[3].bytes, planar(Expect(s, VideoPictureFormat::Nv12, part), true));
}

TEST_F(PlayerSwTest, FullChromaWindowsGetTheirRowsOfBgrx) {
    constexpr u32 W = 20, H = 10;
    const SourcePicture s = RandomPicture(VideoPictureFormat::Bgrx, W, H, 3);
    // The second range starts and ends on odd coordinates in places, which is allowed because full
    // chroma has no 2 x 2 blocks to split.
    CVideoPlayer* p = RawPlayer(W, H, {{0, 0, W, H}, {3, 1, 12, 8}});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(Feed(p, s.bgrx), 0);
    const auto& r = g_renderers.renders;
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].pitch, W * 4);
    EXPECT_EQ(r[0].bytes, s.bgrx);
    // The rows are packed to the window's width: 12 - 3 = 9 pixels of 4 bytes make a pitch of 36,
    // not the picture's 80.
    EXPECT_EQ(r[1].pitch, 36u);
    std::vector<u8> want;
    // The right and bottom edges are exclusive, so rows 1 to 7 are taken with pixels 3 to 11,
    // which gives 7 x 36 = 252 bytes.
    for (u32 row = 1; row < 8; ++row) want.insert(want.end(), s.Bgrx(3, row), s.Bgrx(12, row));
    EXPECT_EQ(r[1].bytes, want);
}

// With windows 0 and 2 attached and window 0's renderer failing, window 2 is
// not rendered and no raw picture goes out; the next frame starts again.
TEST_F(PlayerSwTest, ARenderFailureStopsTheFrame) {
    CVideoPlayer* p = RawPlayer(8, 4);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(Attach(p, 0, RenderRange{0, 0, 8, 4}), 0);
    // Slot 1 stays empty on purpose. Rendering has to step over it to reach window 2, unlike the
    // resize call, which stops at the first empty slot.
    ASSERT_EQ(Attach(p, 2, RenderRange{0, 0, 4, 4}), 0);
    ASSERT_EQ(vc->VcPlayerSetRawOutput(p, true, VideoPictureFormat::Yuv444), 0);
    const std::vector<u8> picture(8 * 4 * 4, 0x40);
    RendererOf(p, 0)->renderResult = VideoStatus::RenderFailed;
    u64 qpc = 77;
    EXPECT_EQ(Feed(p, picture, &qpc), VideoStatus::RenderFailed);
    EXPECT_NE(qpc, 77u) << "the picture was decoded: its time stamp is written";
    ASSERT_EQ(g_renderers.renders.size(), 1u);
    // The test renderers record their serial number in the window field, not the slot, so it is
    // compared with the renderer's serial.
    EXPECT_EQ(g_renderers.renders[0].window, u32(RendererOf(p, 0)->serial));
    EXPECT_TRUE(raw.calls.empty());
    RendererOf(p, 0)->renderResult = VideoStatus::Ok;
    EXPECT_EQ(Feed(p, picture), 0);
    // The failed frame added one render and this one adds two, for a total of 3. Both raw pictures
    // follow, for windows 0 and 2.
    EXPECT_EQ(g_renderers.renders.size(), 3u);
    ASSERT_EQ(raw.calls.size(), 2u);
    EXPECT_EQ(raw.calls[1].window, 2u);
    // A later failure of window 2 alone: window 0 was shown, the frame stops there.
    RendererOf(p, 2)->renderResult = VideoStatus::RenderUploadFailed;
    raw.calls.clear();
    EXPECT_EQ(Feed(p, picture), VideoStatus::RenderUploadFailed);
    // Window 0 rendered without error yet has no raw picture, so raw output begins only after
    // every window of the frame has been rendered.
    EXPECT_TRUE(raw.calls.empty());
}

TEST_F(PlayerSwTest, InputFrameLogsTheFirstThreeFramesAndPassesDecoderFailuresOn) {
    // This player was never initialised and so has no decoder to use. The call must answer
    // NotReady before it looks at the input.
    CVideoPlayerSw bare(kKey);
    const u8 byte = 0;
    EXPECT_EQ(bare.InputFrame(&byte, 1, nullptr), VideoStatus::NotReady);
    CVideoPlayer* p = RawPlayer(4, 2);
    ASSERT_NE(p, nullptr);
    const std::vector<u8> picture(32, 1);
    log.Clear();
    u64 qpc = 5;
    // A 4 x 2 picture needs 4 x 2 x 4 = 32 bytes, so 31 is one short. The failed frame still uses
    // up frame number 0.
    EXPECT_EQ(Feed(p, std::vector<u8>(31), &qpc), VideoStatus::DecodeFailed) << "short input";
    EXPECT_EQ(qpc, 5u) << "not written on a decoder failure";
    // These are frames 1 to 4, of which only 1 and 2 are logged because the limit is three input
    // lines. The pitch line appears once, between them, as the first decoded picture has rows of 4
    // x 4 = 16 bytes.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Feed(p, picture, &qpc), 0);
    EXPECT_EQ(qpc, p->qpcDecoded);
    EXPECT_NE(qpc, 0u);
    const std::vector<std::string> want = {"[PlayerSw] input frame 0 : size 31", "[PlayerSw] input frame 1 : size 32",
                                           "[PlayerSw] decoded pitch changed, 0 to 16",
                                           "[PlayerSw] input frame 2 : size 32"};
    EXPECT_EQ(log.Lines(), want);
    u32 pending = 9;
    EXPECT_EQ(vc->VcPlayerGetPendingFrames(reinterpret_cast<CVideoObject*>(p), &pending), 0);
    EXPECT_EQ(pending, 0u);
}

TEST_F(PlayerSwTest, LibavcodecSizeChangeIsPassedOnWithoutTouchingTheWindows) {
    const std::vector<Bytes> first = teststream::Encode({32, 16, AV_PIX_FMT_YUV420P, 1});
    const std::vector<Bytes> second = teststream::Encode({48, 16, AV_PIX_FMT_YUV420P, 1});
    ASSERT_EQ(first.size() + second.size(), 2u);
    CVideoPlayer* p = Create(Params(VideoCodec::H264, VideoChroma::Yuv420, 32, 16));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(Attach(p, 0, RenderRange{0, 0, 32, 16}), 0);
    EXPECT_EQ(Feed(p, first[0]), 0);
    // The wider stream reports the change, but the player keeps its 32 x 16 size and its renderer.
    // The new size is only available from VcPlayerGetChangedSize, and acting on it is left to the
    // caller.
    EXPECT_EQ(Feed(p, second[0]), VideoStatus::SizeChanged);
    u32 w = 0, h = 0;
    EXPECT_EQ(vc->VcPlayerGetChangedSize(p, &w, &h), 0);
    EXPECT_EQ(w, 48u);
    EXPECT_EQ(h, 16u);
    EXPECT_NE(p->renderers[0], nullptr);
    EXPECT_EQ(vc->VcPlayerGetVideoWidth(p, &w), 0);
    EXPECT_EQ(w, 32u);
}

// An RDP decoder's size change (a stand-in decoder of that type): every window
// is detached and emptied, the picture size follows.
TEST_F(PlayerSwTest, RdpSizeChangeResetsEveryWindow) {
    struct RdpStandIn : CVideoDecoder {
        explicit RdpStandIn(CVideoObject* owner) : CVideoDecoder(DecoderType::Rdp, owner, nullptr) {}
        int Open(const VideoDecoderParams*) override { return 0; }
        int Decode(const u8*, u32) override {
            changedWidth = 1280;
            changedHeight = 720;
            return VideoStatus::SizeChanged;
        }
    };
    CVideoPlayer* p = RawPlayer(1920, 1080, {{0, 0, 1920, 1080}, {0, 0, 640, 480}});
    ASSERT_NE(p, nullptr);
    // The first decoder is deleted before its pointer is overwritten, because nothing else would
    // free it afterwards.
    delete p->decoder;
    p->decoder = new RdpStandIn(p);
    log.Clear();
    u64 qpc = 3;
    const u8 byte = 0;
    EXPECT_EQ(vc->VcPlayerInputFrame(p, &byte, 1, &qpc), VideoStatus::SizeChanged);
    // The value 3 is overwritten with 0, so a size change does write the time stamp, whereas a
    // decoder failure leaves the caller's value untouched.
    EXPECT_EQ(qpc, 0u) << "the stamp of the last picture (none yet)";
    EXPECT_TRUE(log.Contains("[PlayerSw] RDP video size changed. reset all renderer"));
    EXPECT_TRUE(log.Contains("[PlayerSw] detach video renderer 0"));
    EXPECT_TRUE(log.Contains("[PlayerSw] detach video renderer 1"));
    EXPECT_TRUE(g_renderers.live.empty());
    u32 w = 0, h = 0;
    vc->VcPlayerGetVideoWidth(p, &w);
    vc->VcPlayerGetVideoHeight(p, &h);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    for (const VideoRenderTarget& t : p->params.targets) {
        EXPECT_EQ(t.hwnd, 0u);
        // Joining the four edges with a bitwise OR gives 0 only when each of them is 0.
        EXPECT_EQ(t.range.x0 | t.range.y0 | t.range.x1 | t.range.y1, 0);
    }
    const RenderRange old{0, 0, 1920, 1080}, fits{0, 0, 1280, 720};
    EXPECT_EQ(vc->VcPlayerSetRenderRange(p, 0, &old), VideoStatus::InvalidArgument) << "checked against 1280 x 720";
    EXPECT_EQ(vc->VcPlayerSetRenderRange(p, 0, &fits), 0);
}

TEST_F(PlayerSwTest, WindowOperationsThroughTheTable) {
    CVideoPlayer* p = RawPlayer(64, 32, {{0, 0, 64, 32}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(vc->VcPlayerAttachRenderer(p, 0, Window(0), true), VideoStatus::AttachRefused) << "taken";
    EXPECT_EQ(vc->VcPlayerRotate(p, 1, 90), VideoStatus::NotReady);
    i32 degrees = -1;
    // Asking for the rotation succeeds on an empty slot, although rotating that slot is refused.
    EXPECT_EQ(vc->VcPlayerGetRotation(p, 1, &degrees), 0);
    EXPECT_EQ(degrees, 0) << "nothing stored";
    // A rotation accepted earlier is applied by the next attach of the window.
    EXPECT_EQ(vc->VcPlayerRotate(p, 0, 270), 0);
    EXPECT_TRUE(log.Contains("[PlayerSw] rotate 0 270"));
    EXPECT_EQ(vc->VcPlayerDetachRenderer(p, 0), 0);
    EXPECT_TRUE(log.Contains("[PlayerSw] detach video renderer 0"));
    EXPECT_EQ(vc->VcPlayerDetachRenderer(p, 5), 0) << "an empty slot";
    i32 width = 0;
    // The call itself returns 0 even without a window. The NotReady status arrives in the width,
    // so a caller has to check that value too.
    EXPECT_EQ(vc->VcPlayerGetRangeWidth(p, 0, &width), 0);
    EXPECT_EQ(width, VideoStatus::NotReady) << "no window handle";
    g_renderers.rotations.clear();
    // No range or angle is set again before this attach, yet the width is 64 and the renderer is
    // turned to 270, so a detach keeps both and drops only the renderer and the handle.
    EXPECT_EQ(vc->VcPlayerAttachRenderer(p, 0, Window(0), true), 0);
    EXPECT_EQ(g_renderers.rotations, std::vector<i32>{270});
    EXPECT_EQ(vc->VcPlayerGetRangeWidth(p, 0, &width), 0);
    EXPECT_EQ(width, 64);
    // A renderer refusing the angle: -403, rotation unchanged; on attach the renderer is dropped.
    g_rendererScript.rotationResult = false;
    EXPECT_EQ(vc->VcPlayerRotate(p, 0, 45), VideoStatus::RenderScaleFailed);
    EXPECT_EQ(vc->VcPlayerGetRotation(p, 0, &degrees), 0);
    EXPECT_EQ(degrees, 270);
    EXPECT_EQ(vc->VcPlayerDetachRenderer(p, 0), 0);
    // The angle refused here is the stored 270, since the rejected 45 never replaced it. An attach
    // that cannot restore the rotation undoes itself, leaving neither renderer nor handle.
    EXPECT_EQ(vc->VcPlayerAttachRenderer(p, 0, Window(0), true), VideoStatus::RenderScaleFailed);
    EXPECT_EQ(p->renderers[0], nullptr);
    EXPECT_EQ(p->params.targets[0].hwnd, 0u);
    g_rendererScript.rotationResult = true;
    // Resize walks up to the first empty slot.
    ASSERT_EQ(Attach(p, 0, RenderRange{0, 0, 64, 32}), 0);
    ASSERT_EQ(Attach(p, 2, RenderRange{0, 0, 64, 32}), 0);
    g_renderers.resizes = 0;
    EXPECT_EQ(vc->VcPlayerResizeRenderers(p), 0);
    // Slots 0 and 2 hold renderers, but the walk ends at empty slot 1, so only window 0 is
    // resized.
    EXPECT_EQ(g_renderers.resizes, 1);
    ASSERT_EQ(Attach(p, 1, RenderRange{0, 0, 64, 32}), 0);
    g_rendererScript.resizeResult = false;
    EXPECT_EQ(vc->VcPlayerResizeRenderers(p), VideoStatus::ResizeFailed);
    // The counter was not reset, so 2 means one more call than before: the first failure ends the
    // walk although slots 0 to 2 are now all filled.
    EXPECT_EQ(g_renderers.resizes, 2);
}

// A window re-ranged to another size is not shown until it is attached again;
// one moved within the picture at its size is.
TEST_F(PlayerSwTest, AWindowReRangedToAnotherSizeIsSkippedUntilAttachedAgain) {
    constexpr u32 W = 16, H = 8;
    const SourcePicture s = RandomPicture(VideoPictureFormat::Bgrx, W, H, 4);
    CVideoPlayer* p = RawPlayer(W, H, {{0, 0, 8, 8}});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(vc->VcPlayerSetRawOutput(p, true, VideoPictureFormat::Yuv444), 0);
    // The moved range is still 8 x 8 and suits the existing renderer. The larger one is 16 x 8,
    // which the renderer made for 8 x 8 cannot show.
    const RenderRange moved{8, 0, 16, 8}, larger{0, 0, 16, 8};
    ASSERT_EQ(vc->VcPlayerSetRenderRange(p, 0, &moved), 0);
    EXPECT_TRUE(log.Contains("[PlayerSw] set rander range 0, 8-0 to 16-8"));
    ASSERT_EQ(Feed(p, s.bgrx), 0);
    ASSERT_EQ(g_renderers.renders.size(), 1u);
    // The first byte comes from pixel (8, 0), so the new position takes effect without attaching
    // again.
    EXPECT_EQ(g_renderers.renders[0].bytes[0], s.Bgrx(8, 0)[0]);
    ASSERT_EQ(vc->VcPlayerSetRenderRange(p, 0, &larger), 0);
    raw.calls.clear();
    // A skipped window is not an error: the frame returns 0, and the raw picture follows the new
    // range instead of the renderer's size.
    ASSERT_EQ(Feed(p, s.bgrx), 0);
    EXPECT_EQ(g_renderers.renders.size(), 1u) << "not rendered at the size it was not made for";
    ASSERT_EQ(raw.calls.size(), 1u) << "its raw picture still goes out";
    EXPECT_EQ(raw.calls[0].width, 16u);
    ASSERT_EQ(vc->VcPlayerDetachRenderer(p, 0), 0);
    // Attaching again makes a renderer for the range now stored, 16 x 8, so the window is shown
    // once more.
    ASSERT_EQ(vc->VcPlayerAttachRenderer(p, 0, Window(0), true), 0);
    ASSERT_EQ(Feed(p, s.bgrx), 0);
    EXPECT_EQ(g_renderers.renders.size(), 2u);
}

TEST_F(PlayerSwTest, SetRenderRangeChecksAgainstThePlayersPicture) {
    VideoPlayerParams p420 = Params(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    CVideoPlayer* a = Create(p420);
    CVideoPlayer* b = RawPlayer(64, 32);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The cases are an odd left edge, the whole picture, an empty range with x0 equal to x1, and
    // an even width of 66 that passes the picture's 64. Only the first depends on the chroma.
    const struct {
        RenderRange r;
        int on420, on444;
    } cases[] = {
        {{1, 0, 9, 8}, VideoStatus::InvalidArgument, VideoStatus::Ok},
        {{0, 0, 64, 32}, VideoStatus::Ok, VideoStatus::Ok},
        {{64, 0, 64, 32}, VideoStatus::InvalidArgument, VideoStatus::InvalidArgument},
        {{0, 0, 66, 32}, VideoStatus::InvalidArgument, VideoStatus::InvalidArgument},
    };
    for (const auto& c : cases) {
        log.Clear();
        // Slot 3 has no window and the slots before it are empty, which shows that a range can be
        // stored ahead of any attach.
        EXPECT_EQ(vc->VcPlayerSetRenderRange(a, 3, &c.r), c.on420) << c.r.x0 << " " << c.r.x1;
        EXPECT_EQ(vc->VcPlayerSetRenderRange(b, 3, &c.r), c.on444) << c.r.x0 << " " << c.r.x1;
        if (c.on420 != VideoStatus::Ok) {
            char line[96];
            std::snprintf(line, sizeof line, "[PlayerSw] invalid range 3, %d-%d to %d-%d", c.r.x0, c.r.y0, c.r.x1,
                          c.r.y1);
            EXPECT_TRUE(log.Contains(line)) << line;
        }
    }
    // The second case replaced the range 1 to 9 with 0 to 64. The two refused ranges after it must
    // leave that value as it was.
    EXPECT_EQ(b->params.targets[3].range.x0, 0) << "the last accepted range";
    EXPECT_EQ(b->params.targets[3].range.x1, 64);
}

TEST_F(PlayerSwTest, RawOutputNeedsAWindowWithARenderer) {
    CVideoPlayer* p = RawPlayer(8, 4);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(vc->VcPlayerSetRawOutput(p, true, VideoPictureFormat::Nv12), 0);
    const RenderRange r{0, 0, 8, 4};
    ASSERT_EQ(vc->VcPlayerSetRenderRange(p, 0, &r), 0);
    // An 8 x 4 BGRx picture has 128 bytes. The slot has a range but no renderer, so the frame
    // succeeds and nothing goes out.
    EXPECT_EQ(Feed(p, std::vector<u8>(128, 9)), 0);
    EXPECT_TRUE(raw.calls.empty());
    ASSERT_EQ(vc->VcPlayerAttachRenderer(p, 0, Window(0), true), 0);
    // The renderer is attached before raw output is switched off, so the switch is the only reason
    // left for the silence that follows.
    ASSERT_EQ(vc->VcPlayerSetRawOutput(p, false, VideoPictureFormat::Nv12), 0);
    EXPECT_EQ(Feed(p, std::vector<u8>(128, 9)), 0);
    EXPECT_TRUE(raw.calls.empty()) << "switched off";
}

// BGRx to NV12 needs even sizes: a 5 x 4 whole picture fails its conversion,
// every frame, logged once.
TEST_F(PlayerSwTest, AFailedWholePictureConversionIsLoggedOnce) {
    CVideoPlayer* p = RawPlayer(5, 4, {{0, 0, 5, 4}});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(vc->VcPlayerSetRawOutput(p, true, VideoPictureFormat::Nv12), 0);
    // The input is complete at 5 x 4 x 4 = 80 bytes, so decoding works and the conversion is what
    // fails. Every frame returns the error, and only the log line is held back after the first.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Feed(p, std::vector<u8>(80, 7)), VideoStatus::PictureCscFailed);
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[PlayerSw] failed to csc, 751"), 1);
    EXPECT_TRUE(raw.calls.empty());
}

TEST_F(PlayerSwTest, AllSixteenWindowsAreServedInOrder) {
    constexpr u32 W = 64, H = 4;
    CVideoPlayer* p = RawPlayer(W, H);
    ASSERT_NE(p, nullptr);
    // Each window takes its own strip of 4 columns, window 15 covering 60 to 64. The strips do not
    // overlap, so a picture sent to the wrong slot would differ from the expected one.
    for (u32 i = 0; i < 16; ++i) ASSERT_EQ(Attach(p, i, RenderRange{i32(4 * i), 0, i32(4 * i + 4), 4}), 0) << i;
    ASSERT_EQ(vc->VcPlayerSetRawOutput(p, true, VideoPictureFormat::Yuv444), 0);
    const SourcePicture s = RandomPicture(VideoPictureFormat::Bgrx, W, H, 8);
    ASSERT_EQ(Feed(p, s.bgrx), 0);
    ASSERT_EQ(raw.calls.size(), 16u);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(raw.calls[i].window, i);
        EXPECT_EQ(raw.calls[i].y, Expect(s, VideoPictureFormat::Yuv444, RenderRange{i32(4 * i), 0, i32(4 * i + 4), 4}).y);
    }
    EXPECT_EQ(g_renderers.renders.size(), 16u);
}

TEST_F(PlayerSwTest, ReleaseLogsItsLineAndFreesRenderersAndDecoder) {
    CVideoPlayer* p = RawPlayer(8, 4, {{0, 0, 8, 4}, {0, 0, 4, 4}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_renderers.live.size(), 2u);
    log.Clear();
    Release(p);
    EXPECT_TRUE(g_renderers.live.empty());
    // Exactly one line is expected, so releasing a player frees its two renderers without writing
    // the detach lines that the window operations write.
    ASSERT_EQ(log.Lines().size(), 1u);
    // The match must cover the whole line: eight uppercase hexadecimal digits, then a version made
    // of digits and dots, so neither value is fixed by the test.
    EXPECT_TRUE(std::regex_match(log.Lines()[0], std::regex(R"(\[PlayerSw\] release [0-9A-F]{8}, v[0-9.]+ ex)")));
}

}  // namespace
