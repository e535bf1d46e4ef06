// The hardware player end to end through the function table on the simulated
// NVIDIA and AMD machines: libx264 and libx265 streams fed as a host feeds
// them, raw pictures in every mode, of the whole picture and of ranges, equal
// to libavcodec's decode of the same stream; the host-memory shapes (pitch,
// plane offsets) the AMD runtime hands out, seen by a host; and an odd stream
// width on NVIDIA.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "../VideoDecoder/H264TestStreams.h"
#include "PlayerHwTableSupport.h"
#include "RawReference.h"
#include "SimFaults.h"

namespace {

constexpr u32 W = 96, H = 64;

// Window 0 shows the whole picture, window 1 a part; window 5 has a range but
// no renderer: it takes part in raw output all the same.
const RenderRange kWhole{0, 0, i32(W), i32(H)};
const RenderRange kPart{16, 8, 48, 40};
const RenderRange kRawOnly{50, 30, 96, 64};

void ExpectRaw(const RawCall& got, const SourcePicture& source, u32 mode, const RenderRange& r) {
    const ExpectedRaw want = Expect(source, mode, r);
    EXPECT_EQ(got.mode, mode);
    EXPECT_EQ(got.width, u32(r.x1 - r.x0));
    EXPECT_EQ(got.height, u32(r.y1 - r.y0));
    EXPECT_EQ(got.y, want.y) << "Y";
    EXPECT_EQ(got.u, want.u) << "U";
    EXPECT_EQ(got.v, want.v) << "V";
}

// The whole NV12 picture a renderer was handed, against the reference.
void ExpectRenderedWhole(const RenderCall& got, const SourcePicture& source, u32 pitch) {
    ASSERT_EQ(got.pitch, pitch);
    ASSERT_GE(got.bytes.size(), u64{pitch} * H * 3 / 2);
    for (u32 y = 0; y < H; ++y)
        for (u32 x = 0; x < W; ++x) ASSERT_EQ(got.bytes[y * pitch + x], source.Y(x, y)) << x << "," << y;
    for (u32 y = 0; y < H / 2; ++y)
        for (u32 x = 0; x < W / 2; ++x) {
            ASSERT_EQ(got.bytes[(H + y) * pitch + 2 * x], source.U(x, y)) << x << "," << y;
            ASSERT_EQ(got.bytes[(H + y) * pitch + 2 * x + 1], source.V(x, y)) << x << "," << y;
        }
}

class PlayerHwTableTest : public HwPlayerTableTest,
                          public testing::WithParamInterface<std::tuple<HwMaker, AVCodecID>> {
protected:
    const HwMaker& Maker() const { return std::get<0>(GetParam()); }
    AVCodecID Codec() const { return std::get<1>(GetParam()); }
};

TEST_P(PlayerHwTableTest, RawPicturesInEveryModeEqualLibavcodecsDecode) {
    UseMachine(Maker().machine);
    // The mode changes from frame to frame: each frame follows the setting made
    // before it, and the raw buffer grows when 4:4:4 comes after 4:2:0.
    const u32 modes[] = {VideoPictureFormat::Nv12, VideoPictureFormat::I420, VideoPictureFormat::Yuv444,
                         VideoPictureFormat::Nv12, VideoPictureFormat::Yuv444, VideoPictureFormat::I420};
    constexpr int kFrames = 6;
    const auto aus = teststream::Encode(teststream::StreamRecipe{int(W), int(H), AV_PIX_FMT_YUV420P, kFrames, 250,
                                                                 Codec()});
    ASSERT_EQ(aus.size(), size_t{kFrames});
    const std::vector<SourcePicture> reference = ReferencePictures(aus, Codec());
    ASSERT_EQ(reference.size(), size_t{kFrames});

    VideoPlayerParams p = HwParams(Codec(), W, H);
    p.targets[0] = VideoRenderTarget{0x1000, kWhole};
    p.targets[1] = VideoRenderTarget{0x1001, kPart};
    CVideoPlayer* player = Create(p);
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(log.Contains(std::string("[PlayerHw] init video decoder: ") + Maker().logName +
                             (Codec() == AV_CODEC_ID_HEVC ? " H265-420" : " H264-420")));
    u32 type = 0;
    ASSERT_EQ(vc->VcPlayerGetDecoderType(player, &type), VideoStatus::Ok);
    EXPECT_EQ(type, Maker().decoderType);
    ASSERT_EQ(vc->VcPlayerSetRenderRange(player, 5, &kRawOnly), VideoStatus::Ok);

    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i << ", mode " << modes[i]);
        ASSERT_EQ(vc->VcPlayerSetRawOutput(player, 1, modes[i]), VideoStatus::Ok);
        raw.calls.clear();
        g_renderers.renders.clear();
        u64 qpc = 0;
        ASSERT_EQ(Feed(player, aus[i], &qpc), VideoStatus::Ok);
        EXPECT_NE(qpc, 0u) << "low latency: the picture comes back from its own access unit";

        ASSERT_EQ(g_renderers.renders.size(), 2u);
        ExpectRenderedWhole(g_renderers.renders[0], reference[i], Maker().pitch);
        // The part's renderer gets the crop, packed: NV12 rows of the range's width.
        const RenderCall& part = g_renderers.renders[1];
        const u32 pw = u32(kPart.x1 - kPart.x0), ph = u32(kPart.y1 - kPart.y0);
        EXPECT_EQ(part.pitch, pw);
        const ExpectedRaw crop = Expect(reference[i], VideoPictureFormat::Nv12, kPart);
        std::vector<u8> nv12 = crop.y;
        for (std::size_t k = 0; k < crop.u.size(); ++k) nv12.insert(nv12.end(), {crop.u[k], crop.v[k]});
        ASSERT_EQ(nv12.size(), u64{pw} * ph * 3 / 2);
        EXPECT_EQ(part.bytes, nv12);

        ASSERT_EQ(raw.calls.size(), 3u);
        const u32 windows[] = {0, 1, 5};
        const RenderRange ranges[] = {kWhole, kPart, kRawOnly};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "window " << windows[k]);
            const RawCall& c = raw.calls[k];
            EXPECT_EQ(c.window, windows[k]);
            // The decoder's own NV12 picture goes out as it is, at its pitch.
            const bool own = k == 0 && modes[i] == VideoPictureFormat::Nv12;
            EXPECT_EQ(c.stride, own ? Maker().pitch : u32(ranges[k].x1 - ranges[k].x0));
            if (own) {
                EXPECT_EQ(c.data, player->decoder->outputBuffer);
            }
            ExpectRaw(c, reference[i], modes[i], ranges[k]);
        }
    }
    EXPECT_TRUE(log.Contains("[PlayerHw] decoded pitch changed, 0 to " + std::to_string(Maker().pitch)));

    // Renderers of the player, those of Init and one attached later, are told
    // the GPU maker of the adapter.
    ASSERT_EQ(Attach(player, 3, RenderRange{0, 0, 32, 32}), VideoStatus::Ok);
    ASSERT_EQ(g_vendorKinds.size(), 3u);
    for (u32 kind : g_vendorKinds) EXPECT_EQ(kind, Maker().vendorKind);
}

INSTANTIATE_TEST_SUITE_P(Makers, PlayerHwTableTest,
                         testing::Combine(testing::ValuesIn(kHwMakers),
                                          testing::Values(AV_CODEC_ID_H264, AV_CODEC_ID_HEVC)),
                         HwParamName);

// A monochrome (4:0:0) H.264 stream may be of any width. NVIDIA's NV12 surfaces
// are an even number of pixels wide, so a 63-pixel stream is reported 64 wide:
// a player made for 64 shows it, one made for 63 hears of a size change.
TEST_F(HwPlayerTableTest, AnOddStreamWidthDecodesOnNvidiaRoundedUpToEven) {
    UseMachine("nvidia.json");
    constexpr u32 kOdd = 63;
    const auto aus = teststream::Encode(teststream::StreamRecipe{int(kOdd), int(H), AV_PIX_FMT_GRAY8, 2});
    const std::vector<SourcePicture> reference = ReferencePictures(aus, AV_CODEC_ID_H264);
    ASSERT_EQ(reference.size(), 2u);
    ASSERT_EQ(reference[0].width, kOdd);
    const struct {
        u32 width;
        int status;
    } cases[] = {{kOdd + 1, VideoStatus::Ok}, {kOdd, VideoStatus::SizeChanged}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "player width " << c.width);
        ResetHwCodecUsable();
        CVideoPlayer* player = Create(HwParams(AV_CODEC_ID_H264, c.width, H));
        ASSERT_NE(player, nullptr);
        // A 4:2:0 range is even: the odd player shows nothing but its status.
        const RenderRange whole{0, 0, i32(c.width), i32(H)};
        if (c.width % 2 == 0) {
            ASSERT_EQ(vc->VcPlayerSetRenderRange(player, 0, &whole), VideoStatus::Ok);
        }
        ASSERT_EQ(vc->VcPlayerSetRawOutput(player, 1, VideoPictureFormat::Nv12), VideoStatus::Ok);
        raw.calls.clear();
        ASSERT_EQ(Feed(player, aus[0]), c.status);
        if (c.status == VideoStatus::SizeChanged) {
            u32 w = 0, h = 0;
            EXPECT_EQ(vc->VcPlayerGetChangedSize(player, &w, &h), VideoStatus::Ok);
            EXPECT_EQ(w, kOdd + 1);
            EXPECT_EQ(h, H);
            continue;
        }
        ASSERT_EQ(Feed(player, aus[1]), VideoStatus::Ok);
        ASSERT_EQ(raw.calls.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            const RawCall& got = raw.calls[i];
            EXPECT_EQ(got.stride, kOdd + 1);
            ASSERT_EQ(got.width, kOdd + 1);
            for (u32 y = 0; y < H; ++y)
                for (u32 x = 0; x < kOdd; ++x) ASSERT_EQ(got.y[y * got.width + x], reference[i].Y(x, y)) << x << "," << y;
            ASSERT_EQ(got.u.size(), reference[i].u.size());
            EXPECT_EQ(got.u, reference[i].u);
            EXPECT_EQ(got.v, reference[i].v);
        }
    }
}

// The AMD runtime may hand out its host surface with a pitch wider than the
// width rounds to and the picture placed right of and below each plane's
// start; the host still sees libavcodec's picture, at the surface's pitch.
class AmfHostShapeTest : public HwPlayerTableTest, public testing::WithParamInterface<AVCodecID> {};

TEST_P(AmfHostShapeTest, PicturesThroughTheTableAtEveryScriptedShape) {
    UseMachine("amd.json");
    LoadAmdRuntime();
    const auto aus = teststream::Encode(teststream::StreamRecipe{int(W), int(H), AV_PIX_FMT_YUV420P, 2, 250,
                                                                 GetParam()});
    const std::vector<SourcePicture> reference = ReferencePictures(aus, GetParam());
    ASSERT_EQ(reference.size(), 2u);
    const struct {
        i32 pitch, offsetX, offsetY;
        u32 reported;
    } shapes[] = {
        {0, 0, 0, 256},       // the width rounded up to 256
        {1024, 0, 0, 1024},   // a wider pitch
        {0, 0, 5, 256},       // rows start lower in each plane
        {0, 40, 0, 256},      // and further right
        {0, 160, 0, 256},     // rows that end at the end of the pitch
        {0, 200, 3, 512},     // an offset that pushes the pitch to the next step
        {1024, 16, 2, 1024},  // all three
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(testing::Message() << "pitch " << s.pitch << ", offsets " << s.offsetX << "," << s.offsetY);
        SimFaults::Arm("AMF host pitch", 1, s.pitch, -1);
        SimFaults::Arm("AMF host offset x", 1, s.offsetX, -1);
        SimFaults::Arm("AMF host offset y", 1, s.offsetY, -1);
        VideoPlayerParams p = HwParams(GetParam(), W, H);
        p.targets[0] = VideoRenderTarget{0x1000, kWhole};
        CVideoPlayer* player = Create(p);
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(vc->VcPlayerSetRenderRange(player, 1, &kPart), VideoStatus::Ok);
        ASSERT_EQ(vc->VcPlayerSetRawOutput(player, 1, VideoPictureFormat::Nv12), VideoStatus::Ok);
        raw.calls.clear();
        g_renderers.renders.clear();
        for (const auto& au : aus) ASSERT_EQ(Feed(player, au), VideoStatus::Ok);
        ASSERT_EQ(raw.calls.size(), 4u);
        ASSERT_EQ(g_renderers.renders.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            ExpectRenderedWhole(g_renderers.renders[i], reference[i], s.reported);
            EXPECT_EQ(raw.calls[2 * i].stride, s.reported);
            ExpectRaw(raw.calls[2 * i], reference[i], VideoPictureFormat::Nv12, kWhole);
            ExpectRaw(raw.calls[2 * i + 1], reference[i], VideoPictureFormat::Nv12, kPart);
        }
        Release(player);
        SimFaults::Reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AmfHostShapeTest, testing::Values(AV_CODEC_ID_H264, AV_CODEC_ID_HEVC),
                         [](const testing::TestParamInfo<AVCodecID>& info) {
                             return std::string(info.param == AV_CODEC_ID_HEVC ? "H265" : "H264");
                         });

}  // namespace
