// Raw pictures of every decoder format in every mode, whole and part of the
// picture: window order, strides, plane offsets, chroma averaging and doubling.
// The base's picture path runs in a player of the tests' own whose decoder
// reports a prepared picture; the software player runs it on libavcodec's
// decode of libx264 streams and on pass-through pictures.
#include <gtest/gtest.h>

#include "../VideoDecoder/H264TestStreams.h"
#include "Interface/HostCallbacks.h"
#include "PlayerTestSupport.h"
#include "RawReference.h"

namespace {

// Reports one prepared picture for every input.
class PictureDecoder : public CVideoDecoder {
public:
    PictureDecoder(CVideoObject* owner, IVideoDecoderEvent* sink, u32 format, std::vector<u8> picture, u32 pitch)
        : CVideoDecoder(0, owner, sink), picture(std::move(picture)), pitch(pitch) {
        outputFormat = format;
    }
    int Open(const VideoDecoderParams*) override { return 0; }
    int Decode(const u8*, u32) override {
        for (int i = 0; i < picturesPerInput; ++i) sink->OnDecodedFrame(picture.data(), pitch);
        return 0;
    }
    std::vector<u8> picture;
    u32 pitch;
    int picturesPerInput = 1;
};

// The shared picture path with every decoder format handled; a window takes
// part in the raw stage while it has a window handle.
class TestPlayer : public CVideoPlayer {
public:
    explicit TestPlayer(u32 key) : CVideoPlayer(key, "PlayerTest") {}
    int Init(const VideoPlayerParams* p) override {
        params = *p;
        return 0;
    }
    int AttachRenderer(u32 window, HWND hwnd, bool) override {
        return AttachWith(window, hwnd, [&](u32 w, u32 h) {
            renderers[window] = new TestRenderer(RendererType::Gdi, this, 0);
            renderers[window]->Init(hwnd, w, h, params.chroma, decoder->outputFormat);
            return 0;
        });
    }
    void OnDecodedFrame(const u8* picture, u32 pitch) override {
        PicturePath(picture, pitch, decoder->outputFormat, 825);
    }

protected:
    int RenderWindow(u32 window, const RenderRange&, const u8* picture, u32 pitch) override {
        return renderers[window]->Render(picture, pitch);
    }
    bool TakesPartInRaw(u32 window) const override { return params.targets[window].hwnd != 0; }
    bool HandlesRawFormat(u32 format) const override { return format <= VideoPictureFormat::Yuv444; }
};

const char* FormatName(u32 f) {
    static const char* names[] = {"Nv12", "I420", "Bgrx", "Yuv444"};
    return f < 4 ? names[f] : "?";
}

void ExpectRaw(const RawCall& got, const ExpectedRaw& want, const RenderRange& r) {
    EXPECT_EQ(got.width, u32(r.x1 - r.x0));
    EXPECT_EQ(got.height, u32(r.y1 - r.y0));
    EXPECT_EQ(got.y, want.y) << "Y";
    EXPECT_EQ(got.u, want.u) << "U";
    EXPECT_EQ(got.v, want.v) << "V";
}

class RawPictureTest : public PlayerTableTest {};

TEST_F(RawPictureTest, EveryDecoderFormatInEveryModeWholeAndPart) {
    constexpr u32 W = 20, H = 12;
    for (u32 format : {VideoPictureFormat::Nv12, VideoPictureFormat::I420, VideoPictureFormat::Bgrx,
                       VideoPictureFormat::Yuv444}) {
        const bool is420 = format == VideoPictureFormat::Nv12 || format == VideoPictureFormat::I420;
        const u32 pitch = format == VideoPictureFormat::Bgrx ? W * 4 + 16 : 32;  // rows wider than the picture
        const SourcePicture source = RandomPicture(format, W, H, 11 + format);
        // Window 1 shows all of it, windows 4 and 9 parts (odd origins where the chroma allows).
        const RenderRange whole{0, 0, W, H};
        const RenderRange part = is420 ? RenderRange{6, 2, 16, 10} : RenderRange{3, 1, 15, 11};
        const RenderRange corner = is420 ? RenderRange{18, 10, 20, 12} : RenderRange{17, 9, 19, 11};
        for (u32 mode : {VideoPictureFormat::Nv12, VideoPictureFormat::I420, VideoPictureFormat::Yuv444}) {
            SCOPED_TRACE(testing::Message() << "decoder " << FormatName(format) << ", mode " << FormatName(mode));
            TestPlayer player(kKey);
            VideoPlayerParams p = Params(VideoCodec::H264, is420 ? VideoChroma::Yuv420 : VideoChroma::Yuv444, W, H);
            ASSERT_EQ(player.Init(&p), 0);
            player.decoder = new PictureDecoder(&player, &player, format, Layout(source, pitch), pitch);
            ASSERT_EQ(player.SetRenderRange(1, whole), 0);
            ASSERT_EQ(player.SetRenderRange(4, part), 0);
            ASSERT_EQ(player.SetRenderRange(9, corner), 0);
            ASSERT_EQ(player.AttachRenderer(9, Window(9), false), 0);
            ASSERT_EQ(player.AttachRenderer(1, Window(1), false), 0);
            ASSERT_EQ(player.AttachRenderer(4, Window(4), false), 0);
            player.rawHook = &FirePlayerRawCallback;
            player.rawEnabled = true;
            player.rawMode = mode;
            raw.calls.clear();
            const u8 au = 0;
            ASSERT_EQ(player.InputFrame(&au, 1, nullptr), 0);
            ASSERT_EQ(raw.calls.size(), 3u);
            // Window order, each in the mode asked for.
            const u32 order[] = {1, 4, 9};
            const RenderRange ranges[] = {whole, part, corner};
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(testing::Message() << "window " << order[k]);
                const RawCall& c = raw.calls[k];
                EXPECT_EQ(c.player, &player);
                EXPECT_EQ(c.window, order[k]);
                EXPECT_EQ(c.mode, mode);
                const bool same = k == 0 && format == mode;
                if (same) {  // the decoder's own picture
                    auto* decoder = static_cast<PictureDecoder*>(player.decoder);
                    EXPECT_EQ(c.data, decoder->picture.data());
                    EXPECT_EQ(c.stride, pitch);
                } else {
                    EXPECT_EQ(c.stride, u32(ranges[k].x1 - ranges[k].x0));
                }
                ExpectRaw(c, Expect(source, mode, ranges[k]), ranges[k]);
            }
        }
    }
}

// The raw buffer grows when the mode asks for more: NV12, then three planes.
TEST_F(RawPictureTest, SwitchingFromNv12ToThreePlanesWhileFramesFlow) {
    constexpr u32 W = 16, H = 8;
    const SourcePicture source = RandomPicture(VideoPictureFormat::I420, W, H, 5);
    TestPlayer player(kKey);
    VideoPlayerParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, W, H);
    ASSERT_EQ(player.Init(&p), 0);
    player.decoder = new PictureDecoder(&player, &player, VideoPictureFormat::I420, Layout(source, W), W);
    const RenderRange part{2, 2, 14, 8};
    ASSERT_EQ(player.SetRenderRange(0, part), 0);
    ASSERT_EQ(player.AttachRenderer(0, Window(0), false), 0);
    player.rawHook = &FirePlayerRawCallback;
    player.rawEnabled = true;
    const u8 au = 0;
    for (u32 mode : {VideoPictureFormat::Nv12, VideoPictureFormat::Yuv444, VideoPictureFormat::I420}) {
        player.rawMode = mode;
        raw.calls.clear();
        ASSERT_EQ(player.InputFrame(&au, 1, nullptr), 0);
        ASSERT_EQ(raw.calls.size(), 1u);
        ExpectRaw(raw.calls[0], Expect(source, mode, part), part);
    }
    EXPECT_GE(player.rawBuffer.capacity, u64{W} * H * 3) << "never shrunk";
}

// A window whose range is not valid for the picture takes no part, and a range
// never checked (a slot after the end of Init's list) is never attached.
TEST_F(RawPictureTest, UncheckedRangesAreNeitherCroppedNorAttached) {
    constexpr u32 W = 16, H = 8;
    TestPlayer player(kKey);
    VideoPlayerParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, W, H);
    p.targets[3] = VideoRenderTarget{0, RenderRange{-64, 0, 4000, 8}};
    ASSERT_EQ(player.Init(&p), 0);
    const SourcePicture source = RandomPicture(VideoPictureFormat::I420, W, H, 6);
    player.decoder = new PictureDecoder(&player, &player, VideoPictureFormat::I420, Layout(source, W), W);
    EXPECT_EQ(player.AttachRenderer(3, Window(3), false), VideoStatus::InvalidArgument);
    EXPECT_TRUE(log.Contains("[PlayerTest] invalid range 3, -64-0 to 4000-8"));
    EXPECT_EQ(player.renderers[3], nullptr);
    // A handle written behind the player's back with a range out of the picture.
    player.params.targets[5] = VideoRenderTarget{0x55, RenderRange{8, 0, 24, 8}};
    player.rawHook = &FirePlayerRawCallback;
    player.rawEnabled = true;
    player.rawMode = VideoPictureFormat::Yuv444;
    const u8 au = 0;
    EXPECT_EQ(player.InputFrame(&au, 1, nullptr), 0);
    EXPECT_TRUE(raw.calls.empty());
}

// Each picture's outcome replaces the one before it: when one input yields two
// pictures and only the first fails to render, InputFrame answers 0 (the
// second picture was shown), and the first picture's raw stage did not run.
TEST_F(RawPictureTest, ALaterPictureThatRendersClearsAnEarlierFailure) {
    TestPlayer player(kKey);
    VideoPlayerParams p = Params(VideoCodec::H264, VideoChroma::Yuv444, 4, 2);
    ASSERT_EQ(player.Init(&p), 0);
    auto* decoder = new PictureDecoder(&player, &player, VideoPictureFormat::Bgrx, std::vector<u8>(32, 3), 16);
    decoder->picturesPerInput = 2;
    player.decoder = decoder;
    ASSERT_EQ(player.SetRenderRange(0, RenderRange{0, 0, 4, 2}), 0);
    ASSERT_EQ(player.AttachRenderer(0, Window(0), false), 0);
    player.rawHook = &FirePlayerRawCallback;
    player.rawEnabled = true;
    player.rawMode = VideoPictureFormat::Yuv444;
    static_cast<TestRenderer*>(player.renderers[0])->nextResults = {VideoStatus::RenderFailed};
    const u8 au = 0;
    EXPECT_EQ(player.InputFrame(&au, 1, nullptr), 0);
    EXPECT_EQ(g_renderers.renders.size(), 2u);
    EXPECT_EQ(raw.calls.size(), 1u) << "only the second picture went out raw";
    // Reversed: the second picture's failure is what InputFrame answers.
    static_cast<TestRenderer*>(player.renderers[0])->nextResults = {VideoStatus::Ok, VideoStatus::RenderCscFailed};
    EXPECT_EQ(player.InputFrame(&au, 1, nullptr), VideoStatus::RenderCscFailed);
}

// The software player on libavcodec's decode of a libx264 4:2:0 stream whose
// line size exceeds its width: I420 pictures in every mode.
TEST_F(RawPictureTest, SoftwarePlayerOnALibx264StreamInEveryMode) {
    const teststream::StreamRecipe recipe{66, 34, AV_PIX_FMT_YUV420P, 3};
    const std::vector<teststream::Bytes> aus = teststream::Encode(recipe);
    ASSERT_EQ(aus.size(), 3u);
    const std::vector<teststream::Picture> ref = teststream::DecodeReference(aus);
    ASSERT_EQ(ref.size(), 3u);
    CVideoPlayer* p = Create(Params(VideoCodec::H264, VideoChroma::Yuv420, 66, 34));
    ASSERT_NE(p, nullptr);
    const RenderRange whole{0, 0, 66, 34}, part{10, 4, 40, 30};
    ASSERT_EQ(Attach(p, 2, part), 0);
    ASSERT_EQ(Attach(p, 0, whole), 0);
    const u32 modes[] = {VideoPictureFormat::I420, VideoPictureFormat::Nv12, VideoPictureFormat::Yuv444};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "mode " << FormatName(modes[i]));
        ASSERT_EQ(vc->VcPlayerSetRawOutput(p, true, modes[i]), 0);
        raw.calls.clear();
        ASSERT_EQ(Feed(p, aus[i]), 0);
        ASSERT_EQ(raw.calls.size(), 2u);
        SourcePicture source;
        source.format = VideoPictureFormat::I420;
        source.width = 66;
        source.height = 34;
        source.y = ref[i].planes[0];
        for (int k = 1; k <= 2; ++k) {
            std::vector<u8>& plane = k == 1 ? source.u : source.v;
            for (int row = 0; row < 17; ++row)
                for (int x = 0; x < 33; ++x) plane.push_back(ref[i].At(k, x, row));
        }
        EXPECT_EQ(raw.calls[0].window, 0u);
        EXPECT_EQ(raw.calls[1].window, 2u);
        if (modes[i] == VideoPictureFormat::I420) {
            EXPECT_EQ(raw.calls[0].data, p->decoder->outputBuffer) << "the decoder's picture";
            EXPECT_EQ(raw.calls[0].stride, 66u);
        }
        ExpectRaw(raw.calls[0], Expect(source, modes[i], whole), whole);
        ExpectRaw(raw.calls[1], Expect(source, modes[i], part), part);
        EXPECT_EQ(raw.calls[1].stride, 30u);
    }
}

// A libx264 4:4:4 stream of an odd width: the decoder's BGRx pictures, cropped
// and converted for each window.
TEST_F(RawPictureTest, SoftwarePlayerOnAFullChromaLibx264Stream) {
    const teststream::StreamRecipe recipe{67, 35, AV_PIX_FMT_YUV444P, 2};
    const std::vector<teststream::Bytes> aus = teststream::Encode(recipe);
    ASSERT_EQ(aus.size(), 2u);
    CVideoPlayer* p = Create(Params(VideoCodec::H264, VideoChroma::Yuv444, 67, 35));
    ASSERT_NE(p, nullptr);
    const RenderRange whole{0, 0, 67, 35}, part{7, 3, 51, 33};
    ASSERT_EQ(Attach(p, 0, whole), 0);
    ASSERT_EQ(Attach(p, 1, part), 0);
    for (int i = 0; i < 2; ++i) {
        const u32 mode = i == 0 ? VideoPictureFormat::Yuv444 : VideoPictureFormat::I420;
        ASSERT_EQ(vc->VcPlayerSetRawOutput(p, true, mode), 0);
        raw.calls.clear();
        g_renderers.renders.clear();
        // Odd sizes: the whole picture converts to 4:4:4 only, 4:2:0 fails.
        ASSERT_EQ(Feed(p, aus[i]), i == 0 ? 0 : VideoStatus::PictureCscFailed);
        ASSERT_EQ(g_renderers.renders.size(), 2u);
        EXPECT_EQ(g_renderers.renders[0].pitch, 67u * 4);
        SourcePicture source;
        source.format = VideoPictureFormat::Bgrx;
        source.width = 67;
        source.height = 35;
        source.bgrx = g_renderers.renders[0].bytes;  // the decoder's picture, checked by the decoder's tests
        if (i == 0) {
            ASSERT_EQ(raw.calls.size(), 2u);
            ExpectRaw(raw.calls[0], Expect(source, mode, whole), whole);
            ExpectRaw(raw.calls[1], Expect(source, mode, part), part);
        } else {
            EXPECT_TRUE(raw.calls.empty());
            EXPECT_TRUE(log.Contains("[PlayerSw] failed to csc, 751"));
        }
    }
}

// The software player on pass-through pictures (BGRx, rows of width x 4).
TEST_F(RawPictureTest, SoftwarePlayerOnPassThroughPicturesInEveryMode) {
    constexpr u32 W = 24, H = 14;
    const SourcePicture source = RandomPicture(VideoPictureFormat::Bgrx, W, H, 9);
    CVideoPlayer* p = Create(Params(VideoCodec::Raw, VideoChroma::Yuv444, W, H));
    ASSERT_NE(p, nullptr);
    const RenderRange whole{0, 0, W, H}, part{5, 3, 17, 13};
    ASSERT_EQ(Attach(p, 7, whole), 0);
    ASSERT_EQ(Attach(p, 15, part), 0);
    for (u32 mode : {VideoPictureFormat::Nv12, VideoPictureFormat::I420, VideoPictureFormat::Yuv444}) {
        SCOPED_TRACE(testing::Message() << "mode " << FormatName(mode));
        ASSERT_EQ(vc->VcPlayerSetRawOutput(p, true, mode), 0);
        raw.calls.clear();
        ASSERT_EQ(Feed(p, source.bgrx), 0);
        ASSERT_EQ(raw.calls.size(), 2u);
        EXPECT_EQ(raw.calls[0].window, 7u);
        EXPECT_EQ(raw.calls[1].window, 15u);
        ExpectRaw(raw.calls[0], Expect(source, mode, whole), whole);
        ExpectRaw(raw.calls[1], Expect(source, mode, part), part);
        EXPECT_EQ(raw.calls[0].stride, W);
        EXPECT_EQ(raw.calls[1].stride, 12u);
    }
}

}  // namespace
