// The hardware player through the function table on the simulated machines of
// each GPU maker: Init's refusals, the 4K decoding test on the embedded
// streams, decoded pictures in windows and raw, and what a failed decoder
// leaves for later players of the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../VideoDecoder/H264TestStreams.h"
#include "PlayerTestSupport.h"
#include "Rotate/PictureOps.h"
#include "Interface/ResourceData.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "VideoPlayer/CVideoPlayerHw.h"

namespace {

// Drives players through the function table and checks three records of what happened: the log,
// the pictures handed to the scripted renderers, and the raw pictures handed to the host. A test
// loads a simulated machine first, because Init looks at its adapters and OS version, then creates
// a player and feeds it access units. Which hardware configurations have failed is remembered
// across the players of the process, so the fixture clears that state around each test. Tests that
// loop over machines also reset the machine between cases.
class PlayerHwTest : public PlayerTableTest {
protected:
    void SetUp() override {
        PlayerTableTest::SetUp();
        // Failures marked by an earlier test would make decoders here refuse to open, so the marks
        // are cleared before the test creates its first player.
        ResetHwCodecUsable();
    }
    void TearDown() override {
        PlayerTableTest::TearDown();
        // Some tests mark configurations on purpose, the size change test for one. Clearing once
        // more keeps those marks from later tests of the process.
        ResetHwCodecUsable();
    }
    // Loads a machine description from the resource directory. A failed assertion in a helper
    // returns from the helper alone, so the calling test would still run on.
    void UseMachine(const char* name) {
        std::string error;
        ASSERT_TRUE(SimMachine::LoadFile(std::string(VC_RESOURCE_DIR) + "/machines/" + name, &error)) << error;
    }
    // Parameters for a player on adapter 0. With test4K set, a size of 0 x 0 asks for the 4K test
    // alone; without it a zero width is refused.
    static VideoPlayerParams HwParams(u32 codec, u32 chroma, u32 w, u32 h, bool test4K = false) {
        VideoPlayerParams p = Params(codec, chroma, w, h);
        p.adapterId = 0;
        p.test4K = test4K ? 1 : 0;
        return p;
    }
    // A 4:2:0 stream of 64 x 32 pictures. Ranges and expected pitches in the tests that feed it
    // are worked out from this size.
    static std::vector<teststream::Bytes> Stream(int frames = 3) {
        return teststream::Encode(teststream::StreamRecipe{64, 32, AV_PIX_FMT_YUV420P, frames});
    }
};

// Each case has one thing wrong, and Create must return null with the matching status. The zero
// width is refused because the 4K test is off.
TEST_F(PlayerHwTest, InitRefusesWhatItCannotPlay) {
    UseMachine("nvidia.json");
    struct Case {
        u32 codec, adapterId, width;
        int status;
        const char* line;
    } cases[] = {
        {VideoCodec::Raw, 0, 64, VideoStatus::NotSupported, "[PlayerHw] not support hardware RAW decoding"},
        {VideoCodec::Rdp, 0, 64, VideoStatus::NotSupported, "[PlayerHw] not support hardware Unknown decoding"},
        {VideoCodec::H264, 1, 64, VideoStatus::InvalidArgument, "[PlayerHw] invalid video adapter index, 1, 1"},
        {VideoCodec::H264, 0, 0, VideoStatus::InvalidArgument, "[PlayerHw] invalid param, resolution 0"},
    };
    for (const Case& c : cases) {
        // Without this, a line logged by the previous case could satisfy the check of the current
        // one.
        log.Clear();
        VideoPlayerParams p = HwParams(c.codec, VideoChroma::Yuv420, c.width, 32);
        p.adapterId = c.adapterId;
        EXPECT_EQ(Create(p, c.status), nullptr) << c.line;
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
    // An odd range on a 4:2:0 player.
    log.Clear();
    VideoPlayerParams p = HwParams(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    p.targets[0].hwnd = 0x1000;
    // The left edge is 1. In 4:2:0 one chroma sample covers two pixels across, so a crop cannot
    // start between them.
    p.targets[0].range = RenderRange{1, 0, 64, 32};
    EXPECT_EQ(Create(p, VideoStatus::InvalidArgument), nullptr);
    EXPECT_TRUE(log.Contains("[PlayerHw] invalid range 0, 1-0 to 64-32"));
    // A refused Init must leave no renderer alive, the window listed in the last case included.
    EXPECT_TRUE(g_renderers.live.empty());
}

TEST_F(PlayerHwTest, OlderWindowsRefusesHardwarePlayers) {
    UseMachine("nvidia.json");
    // Version 6.2 is one step below the limit, as Windows 8.1 reports 6.3. The adapter could
    // decode, so the OS version alone causes the refusal.
    Machine().os.major = 6;
    Machine().os.minor = 2;  // Windows 8
    EXPECT_EQ(Create(HwParams(VideoCodec::H264, VideoChroma::Yuv420, 64, 32), VideoStatus::Failed), nullptr);
    EXPECT_TRUE(log.Contains("[PlayerHw] os not support hw acceleration, win8.1 and later"));
}

// Runs the 4K test with no player size, on devices that can and cannot decode the format. The
// expected failure line names the maker, the adapter and the codec with its chroma.
TEST_F(PlayerHwTest, FourKTestPassesOrFailsByTheDevice) {
    struct Case {
        const char* machine;
        u32 codec, chroma;
        bool passes;
        const char* failLine;
    } cases[] = {
        {"nvidia.json", VideoCodec::H264, VideoChroma::Yuv420, true, nullptr},
        {"nvidia.json", VideoCodec::H265, VideoChroma::Yuv420, true, nullptr},
        {"nvidia.json", VideoCodec::H265, VideoChroma::Yuv444, true, nullptr},
        // There is no 4:4:4 H.264 test stream.
        {"nvidia.json", VideoCodec::H264, VideoChroma::Yuv444, false,
         "[PlayerHw] not support 4K decoding, NV-NVIDIA GeForce RTX 3060, H264-444"},
        {"intel.json", VideoCodec::H265, VideoChroma::Yuv444, false,
         "[PlayerHw] not support 4K decoding, INTEL-Intel(R) UHD Graphics 630, H265-444"},
        {"amd.json", VideoCodec::H264, VideoChroma::Yuv420, true, nullptr},
        {"amd.json", VideoCodec::H265, VideoChroma::Yuv444, false,
         "[PlayerHw] not support 4K decoding, AMD-AMD Radeon RX 6700 XT, H265-444"},
    };
    for (const Case& c : cases) {
        SimMachine::Reset();
        // A failed case may leave its configuration marked as unusable, which would then decide
        // the result of the next one.
        ResetHwCodecUsable();
        UseMachine(c.machine);
        log.Clear();
        CVideoPlayer* player =
            Create(HwParams(c.codec, c.chroma, 0, 0, true), c.passes ? VideoStatus::Ok : VideoStatus::Decode4KUnsupported);
        EXPECT_EQ(player != nullptr, c.passes) << c.machine << " " << c.codec << "/" << c.chroma;
        if (c.passes) {
            EXPECT_TRUE(log.Contains("[PlayerHw] test 4K pass"));
            EXPECT_TRUE(log.Contains("[PlayerHw] test 4K only"));
            EXPECT_FALSE(log.Contains("decoded pitch changed")) << "the test's pictures are not the player's";
            // The access unit is copied, since the vector returned by Stream is gone at the end of
            // this statement and a reference into it would dangle.
            const std::vector<u8> au = Stream(1)[0];
            // A player made with size 0 x 0 has only run the test. It exists, but it takes neither
            // stream data nor a renderer.
            EXPECT_EQ(Feed(player, au), VideoStatus::NotReady);
            EXPECT_EQ(vc->VcPlayerAttachRenderer(player, 0, Window(0), false), VideoStatus::AttachRefused);
        } else {
            // The line is null in the passing cases, so it is read in this branch only.
            EXPECT_TRUE(log.Contains(c.failLine)) << c.failLine;
        }
    }
}

// With a real size the 4K test comes first and the player's own decoder is opened after it, so
// both lines are in the log and the player reports a decoder type.
TEST_F(PlayerHwTest, AFourKTestPassesOnTheDeviceOfThePlayer) {
    UseMachine("nvidia.json");
    CVideoPlayer* player = Create(HwParams(VideoCodec::H264, VideoChroma::Yuv420, 64, 32, true));
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(log.Contains("[PlayerHw] test 4K pass"));
    EXPECT_FALSE(log.Contains("test 4K only"));
    EXPECT_TRUE(log.Contains("[PlayerHw] init video decoder: nvidia H264-420"));
    u32 type = 0;
    EXPECT_EQ(vc->VcPlayerGetDecoderType(player, &type), VideoStatus::Ok);
    EXPECT_EQ(type, DecoderType::Nvidia);
}

TEST_F(PlayerHwTest, PicturesReachWindowsAndTheHostAsLibavcodecDecodesThem) {
    UseMachine("nvidia.json");
    const auto aus = Stream();
    const auto reference = teststream::DecodeReference(aus);
    ASSERT_EQ(reference.size(), 3u);
    VideoPlayerParams p = HwParams(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    p.targets[0].hwnd = 0x1000;
    p.targets[0].range = RenderRange{0, 0, 64, 32};
    p.targets[1].hwnd = 0x1001;
    // A part of 32 x 16 pixels whose corner is off zero on both axes, so a crop that ignored
    // either offset would show wrong samples.
    p.targets[1].range = RenderRange{16, 8, 48, 24};
    CVideoPlayer* player = Create(p);
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(log.Contains("[PlayerHw] init video renderer 1 : D3D11 (32 x 16)"));
    ASSERT_EQ(g_renderers.live.size(), 2u);
    EXPECT_EQ(g_renderers.live[0]->inputFormat, VideoPictureFormat::Nv12);
    EXPECT_EQ(g_renderers.live[0]->adapterIndex, 0u);
    // Window 2 has a range but no renderer: it still receives raw pictures.
    RenderRange range{0, 16, 32, 32};
    ASSERT_EQ(vc->VcPlayerSetRenderRange(player, 2, &range), VideoStatus::Ok);
    ASSERT_EQ(vc->VcPlayerSetRawOutput(player, 1, VideoPictureFormat::I420), VideoStatus::Ok);
    for (std::size_t i = 0; i < aus.size(); ++i) {
        u64 qpc = 0;
        ASSERT_EQ(Feed(player, aus[i], &qpc), VideoStatus::Ok) << i;
        // A time is set after each feed, so each access unit gives back its own picture without
        // waiting for the next one.
        EXPECT_NE(qpc, 0u);
    }
    EXPECT_TRUE(log.Contains("[PlayerHw] decoded pitch changed, 0 to 64"));
    // Three pictures for two renderers, recorded picture by picture: picture i is at 2 * i for
    // window 0 and at 2 * i + 1 for window 1.
    ASSERT_EQ(g_renderers.renders.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& whole = g_renderers.renders[2 * i];
        const auto& part = g_renderers.renders[2 * i + 1];
        EXPECT_EQ(whole.pitch, 64u);
        EXPECT_EQ(part.pitch, 32u) << "a crop is packed";
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(whole.bytes[y * 64 + x], reference[i].At(0, x, y));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(part.bytes[y * 32 + x], reference[i].At(0, 16 + x, 8 + y));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                // The crop is NV12: 32 * 16 = 512 luma bytes, then rows of 32 bytes with U and V
                // in turn. Its chroma starts at half the range's corner, so (16, 8) becomes (8, 4)
                // in the reference planes.
                ASSERT_EQ(part.bytes[512 + y * 32 + 2 * x], reference[i].At(1, 8 + x, 4 + y));
                ASSERT_EQ(part.bytes[512 + y * 32 + 2 * x + 1], reference[i].At(2, 8 + x, 4 + y));
            }
    }
    // Three pictures for three windows, the one without a renderer included. Window 2 comes last
    // for each picture, hence 3 * i + 2 below.
    ASSERT_EQ(raw.calls.size(), 9u);
    for (std::size_t i = 0; i < 3; ++i) {
        const RawCall& c = raw.calls[3 * i + 2];
        EXPECT_EQ(c.window, 2u);
        EXPECT_EQ(c.mode, VideoPictureFormat::I420);
        EXPECT_EQ(c.stride, 32u);
        ASSERT_EQ(c.width, 32u);
        ASSERT_EQ(c.height, 16u);
        // The range starts at row 16, so luma row y is row 16 + y of the picture and chroma row y
        // is row 8 + y. I420 keeps U and V as separate planes 16 wide.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(c.y[y * 32 + x], reference[i].At(0, x, 16 + y));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(c.u[y * 16 + x], reference[i].At(1, x, 8 + y));
                ASSERT_EQ(c.v[y * 16 + x], reference[i].At(2, x, 8 + y));
            }
    }
}

// The player starts with no windows. An attached renderer takes its size from the range and its
// type from the player, and one that fails to initialise is not kept.
TEST_F(PlayerHwTest, AttachedRenderersTakeTheDecodersMakerAndFormat) {
    UseMachine("nvidia.json");
    CVideoPlayer* player = Create(HwParams(VideoCodec::H264, VideoChroma::Yuv420, 64, 32));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(Attach(player, 3, RenderRange{0, 0, 32, 32}), VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("[PlayerHw] attach video renderer 3 : D3D11 (32 x 32)"));
    ASSERT_EQ(g_renderers.live.size(), 1u);
    EXPECT_EQ(g_renderers.live[0]->type, RendererType::D3d11);
    EXPECT_EQ(g_renderers.live[0]->width, 32u);
    g_rendererScript.d3d11InitResult = false;
    // A renderer that fails here gives RenderFailed and the player lives on; the same failure
    // during Init gives NotSupported and no player.
    EXPECT_EQ(Attach(player, 4, RenderRange{0, 0, 32, 32}), VideoStatus::RenderFailed);
    EXPECT_EQ(g_renderers.live.size(), 1u);
}

TEST_F(PlayerHwTest, InitLogsTheListedWindowsAfterTheDecoderAndGivesEachItsRange) {
    UseMachine("nvidia.json");
    VideoPlayerParams p = HwParams(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    p.targets[0] = VideoRenderTarget{0x1000, RenderRange{0, 0, 64, 32}};
    p.targets[1] = VideoRenderTarget{0x1001, RenderRange{8, 4, 40, 20}};
    // Target 2 is left unset and ends the list. Were this entry read, its negative range would
    // show up in the log or make Init fail.
    p.targets[3] = VideoRenderTarget{0x1003, RenderRange{-9, -9, -9, -9}};  // after the end of the list
    CVideoPlayer* player = Create(p);
    ASSERT_NE(player, nullptr);
    const std::vector<std::string> lines = log.Lines();
    // Index of the first log line holding the text, or -1 if there is none, so that positions can
    // be compared to check the order.
    auto at = [&](const std::string& text) {
        const auto it = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
        return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
    };
    const int decoder = at("[PlayerHw] init video decoder: nvidia H264-420");
    const int first = at("[PlayerHw] render range 0, 0 0 to 64 32");
    const int second = at("[PlayerHw] render range 1, 8 4 to 40 20");
    const int renderer = at("[PlayerHw] init video renderer 0 : D3D11 (64 x 32)");
    // Only the decoder's line needs this check: each later position must be greater than the one
    // before, which a missing line at -1 cannot be.
    ASSERT_GE(decoder, 0);
    EXPECT_GT(first, decoder) << "ranges are logged once the decoder is open";
    EXPECT_GT(second, first);
    EXPECT_GT(renderer, second) << "all ranges before the first renderer";
    EXPECT_GE(at("[PlayerHw] init video renderer 1 : D3D11 (32 x 16)"), 0);
    EXPECT_LT(at("render range 3"), 0);
    ASSERT_EQ(g_renderers.live.size(), 2u);
    EXPECT_EQ(g_renderers.live[1]->width, 32u);
    EXPECT_EQ(g_renderers.live[1]->height, 16u);
}

TEST_F(PlayerHwTest, ARendererThatFailsToInitialiseFailsInit) {
    UseMachine("nvidia.json");
    g_rendererScript.d3d11InitResult = false;
    VideoPlayerParams p = HwParams(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    p.targets[0].hwnd = 0x1000;
    p.targets[0].range = RenderRange{0, 0, 64, 32};
    // The decoder is already open when renderers are made, so this is a late failure. Init must
    // still give up the whole player and leave no renderer behind.
    EXPECT_EQ(Create(p, VideoStatus::NotSupported), nullptr);
    EXPECT_TRUE(log.Contains("[PlayerHw] failed to init render 0"));
    EXPECT_TRUE(g_renderers.live.empty());
}

TEST_F(PlayerHwTest, ASizeChangeComesBackFromInputFrameAndLaterPlayersSkipTheConfiguration) {
    UseMachine("nvidia.json");
    const auto aus = Stream(1);
    // Made for 128 x 64 but fed a 64 x 32 stream, so the mismatch is found by the first access
    // unit and not by Init.
    CVideoPlayer* player = Create(HwParams(VideoCodec::H264, VideoChroma::Yuv420, 128, 64));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(Feed(player, aus[0]), VideoStatus::SizeChanged);
    u32 w = 0, h = 0;
    EXPECT_EQ(vc->VcPlayerGetChangedSize(player, &w, &h), VideoStatus::Ok);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 32u);
    log.Clear();
    // Every NVIDIA decoding configuration of this process is marked: the 4K test
    // of a later player fails, and so does a plain player.
    EXPECT_EQ(Create(HwParams(VideoCodec::H265, VideoChroma::Yuv420, 0, 0, true), VideoStatus::Decode4KUnsupported),
              nullptr);
    EXPECT_TRUE(log.Contains("[DecNV] pre-detect, not support H265-420"));
    // The same parameters succeed in other tests on this machine; here they fail because of the
    // mark left by the earlier player.
    EXPECT_EQ(Create(HwParams(VideoCodec::H264, VideoChroma::Yuv420, 64, 32), VideoStatus::NotSupported), nullptr);
    EXPECT_TRUE(log.Contains("[PlayerHw] failed to init decoder"));
}

TEST_F(PlayerHwTest, PlayersOnMakersWithoutAWorkingDecoderFailTheirDecoder) {
    struct Case {
        const char* machine;
        const char* line;
    } cases[] = {{"intel.json", "[PlayerHw] init video decoder: intel H264-420"}};  // libmfx finds no GPU here
    for (const Case& c : cases) {
        SimMachine::Reset();
        UseMachine(c.machine);
        log.Clear();
        EXPECT_EQ(Create(HwParams(VideoCodec::H264, VideoChroma::Yuv420, 64, 32), VideoStatus::NotSupported), nullptr);
        // The decoder's line is logged before the decoder is opened, so it is present even though
        // no player comes back.
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
        EXPECT_TRUE(log.Contains("[PlayerHw] failed to init decoder"));
    }
}

TEST_F(PlayerHwTest, AnAdapterOfAnotherMakerHasNoDecoder) {
    // The default machine's Basic Render Driver is not listed; an adapter of
    // another maker is.
    std::string error;
    ASSERT_TRUE(SimMachine::LoadJson(R"({"adapters": [{"description": "Matrox G200", "vendorId": "0x102B"}]})",
                                     &error))
        << error;
    EXPECT_EQ(Create(HwParams(VideoCodec::H264, VideoChroma::Yuv420, 64, 32), VideoStatus::InvalidArgument), nullptr);
    EXPECT_TRUE(log.Contains("[PlayerHw] unknown video adapter type"));
    // With the 4K test asked for, the same adapter fails in that test, before the check that gave
    // InvalidArgument above, and so the status differs.
    EXPECT_EQ(Create(HwParams(VideoCodec::H264, VideoChroma::Yuv420, 0, 0, true), VideoStatus::Decode4KUnsupported),
              nullptr);
    EXPECT_TRUE(log.Contains("[PlayerHw] not support 4K decoding, Unknown-Matrox G200, H264-420"));
}

TEST_F(PlayerHwTest, FourFourFourPicturesAreCroppedAsThreePlanesAndConvertedForTheHost) {
    UseMachine("nvidia.json");
    constexpr u32 kW = 4096, kH = 2160;
    CVideoPlayer* player = Create(HwParams(VideoCodec::H265, VideoChroma::Yuv444, kW, kH));
    ASSERT_NE(player, nullptr);
    // A range of 64 x 32 well inside the picture, so a wrong row step or plane offset would change
    // the samples.
    ASSERT_EQ(Attach(player, 0, RenderRange{100, 50, 164, 82}), VideoStatus::Ok);
    EXPECT_EQ(g_renderers.live[0]->inputFormat, VideoPictureFormat::Yuv444);
    ASSERT_EQ(vc->VcPlayerSetRawOutput(player, 1, VideoPictureFormat::I420), VideoStatus::Ok);
    u8* data = nullptr;
    u32 size = 0;
    ASSERT_TRUE(LoadResourceData(108, &data, "H265", &size));
    const int fed = vc->VcPlayerInputFrame(player, data, size, nullptr);
    // The buffer belongs to the caller. It is freed before the status is asserted, since a failed
    // assertion leaves the test at once.
    delete[] data;
    ASSERT_EQ(fed, VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("[PlayerHw] decoded pitch changed, 0 to 4096"));
    // The window's picture: three 64 x 32 planes cut from the decoder's picture.
    const u8* picture = player->decoder->outputBuffer;
    std::vector<u8> crop(64 * 32 * 3);
    ASSERT_TRUE(Crop444(picture, kW, kH, crop.data(), 100, 50, 164, 82));
    ASSERT_EQ(g_renderers.renders.size(), 1u);
    EXPECT_EQ(g_renderers.renders[0].pitch, 64u);
    ASSERT_GE(g_renderers.renders[0].bytes.size(), crop.size() / 2);
    // Half of the 6144 bytes is compared: the Y plane of 2048 and the first 1024 of U.
    EXPECT_TRUE(std::equal(crop.begin(), crop.begin() + crop.size() / 2, g_renderers.renders[0].bytes.begin()));
    EXPECT_EQ(crop[0], picture[50 * kW + 100]);
    // The U plane starts after 4096 * 2160 bytes of Y. In the crop it starts after 64 * 32 = 2048,
    // and both point at the pixel (100, 50).
    EXPECT_EQ(crop[64 * 32], picture[u64{kW} * kH + 50 * kW + 100]) << "U plane";
    // The host's raw picture: the crop converted to I420.
    std::vector<u8> i420(64 * 32 * 3 / 2);
    ASSERT_TRUE(Yuv444ToI420(crop.data(), 64, i420.data(), 64, 64, 32));
    ASSERT_EQ(raw.calls.size(), 1u);
    const RawCall& c = raw.calls[0];
    EXPECT_EQ(c.stride, 64u);
    // The 3072 bytes of I420 split into 2048 for Y, then 512 each for U and V, as each chroma
    // plane is 32 x 16.
    EXPECT_EQ(std::vector<u8>(i420.begin(), i420.begin() + 2048), c.y);
    EXPECT_EQ(std::vector<u8>(i420.begin() + 2048, i420.begin() + 2560), c.u);
    EXPECT_EQ(std::vector<u8>(i420.begin() + 2560, i420.end()), c.v);
}

}  // namespace
