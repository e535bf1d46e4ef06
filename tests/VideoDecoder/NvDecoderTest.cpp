// The NVIDIA decoder on the simulated NVIDIA machine: its refusals and set-up
// failures, pictures against libavcodec's decode, a size change and what it
// leaves for later decoders of the process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "H264TestStreams.h"
#include "SimCodecScript.h"
#include "SimFaults.h"
#include "SimMachineTest.h"
#include "Interface/ResourceData.h"
#include "VideoDecoder/CVideoDecoderHwNv.h"
#include "VideoEncoder/HwCodecUsable.h"

namespace {

// Opens and feeds CVideoDecoderHwNv on a simulated machine loaded from nvidia.json, with faults
// armed on single CUDA and cuvid calls. A test judges the decoder by the status it returns, the
// lines caught in the log, the handles it still holds, the pictures the sink recorded and the
// process-wide usable flags. Those flags outlive the decoder that cleared them, so both SetUp and
// TearDown reset them. The base fixture is set up first and torn down last, since the machine has
// to exist around everything else.
class NvDecoderTest : public SimMachineTest {
protected:
    static constexpr u32 kKey = 0x0D1EC0DE;
    void SetUp() override {
        SimMachineTest::SetUp();
        // A flag left at 0 by an earlier test would make Open refuse in its pre-detect step,
        // before it reached the code a test is about.
        ResetHwCodecUsable();
        std::string error;
        // A fatal failure here keeps the test body from running, so no test goes on with the wrong
        // machine.
        ASSERT_TRUE(SimMachine::LoadFile(std::string(VC_RESOURCE_DIR) + "/machines/nvidia.json", &error)) << error;
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        // The registration holds a pointer to log, a member of this fixture, so it has to go
        // before the fixture is destroyed.
        VcUnregisterCallbacks(kKey);
        ResetHwCodecUsable();
        SimMachineTest::TearDown();
    }
    static VideoDecoderParams Params(u32 codec, u32 chroma, u32 w, u32 h) { return {codec, chroma, w, h, 1}; }
    static bool Usable(HwCodec c) { return g_hwCodecUsable[static_cast<int>(c)].load() != 0; }

    // Carries the same key as the log registration, which ties the decoder's lines to this
    // capture.
    CVideoObject owner{kKey};
    LogCapture log;
    RecordingSink sink;
};

TEST_F(NvDecoderTest, RefusesWhatTheDeviceCannotOpenWithNotSupported) {
    struct Case {
        u32 codec, chroma;
        // False passes a null sink. The last case pairs that with H.264 4:2:0, which other tests
        // open without trouble, so the missing sink is the only reason left to refuse.
        bool withSink;
        const char* line;  // null: no line
    } cases[] = {
        {VideoCodec::H264, VideoChroma::Yuv444, true, "[DecNV] not support H264-444"},
        {VideoCodec::Raw, VideoChroma::Yuv420, true, "[DecNV] not support RAW-420"},
        {VideoCodec::Rdp, 7, true, "[DecNV] not support Unknown-Unknown"},
        {VideoCodec::H264, VideoChroma::Yuv420, false, nullptr},
    };
    for (const Case& c : cases) {
        log.Clear();
        CVideoDecoderHwNv d(&owner, c.withSink ? &sink : nullptr);
        const VideoDecoderParams p = Params(c.codec, c.chroma, 64, 32);
        EXPECT_EQ(d.Open(&p), VideoStatus::NotSupported) << c.codec << "/" << c.chroma;
        if (c.line) {
            EXPECT_TRUE(log.Contains(c.line)) << c.line;
        }
        // A refusal must leave neither a decoder nor a CUDA context behind.
        EXPECT_EQ(d.nvDecoder, nullptr);
        EXPECT_EQ(d.cudaContext, nullptr);
    }
    CVideoDecoderHwNv d(&owner, &sink);
    EXPECT_EQ(d.Open(nullptr), VideoStatus::NotSupported);
    for (int i = 0; i < kHwCodecCount; ++i) EXPECT_EQ(g_hwCodecUsable[i].load(), 1) << "plain refusals clear nothing";
}

TEST_F(NvDecoderTest, WithoutTheDriverLibraryTheDecoderIsNotSupported) {
    // Replaces the machine that SetUp loaded.
    SimMachine::Reset();  // the default machine has no NVIDIA adapter
    CVideoDecoderHwNv d(&owner, &sink);
    const VideoDecoderParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    EXPECT_EQ(d.Open(&p), VideoStatus::NotSupported);
    EXPECT_TRUE(log.Contains("[DecNV] no nvcuvid"));
}

TEST_F(NvDecoderTest, CudaSetUpFailuresNameTheirStep) {
    struct Case {
        const char* call;
        // The number that ends the log line; it tells apart four failures that otherwise share the
        // same text and code.
        int step;
    } cases[] = {{"cuInit", 160}, {"cuDeviceGetCount", 168}, {"cuDeviceGet", 181}, {"cuCtxCreate_v2", 188}};
    for (const Case& c : cases) {
        log.Clear();
        // Fails the first call with 999, which the log prints in hex as 0x000003E7.
        SimFaults::Arm(c.call, 1, 999);
        CVideoDecoderHwNv d(&owner, &sink);
        const VideoDecoderParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
        EXPECT_EQ(d.Open(&p), VideoStatus::NotSupported) << c.call;
        EXPECT_TRUE(log.Contains("[DecNV] failed to init nv decoder, 0x000003E7, " + std::to_string(c.step)))
            << c.call;
        EXPECT_EQ(d.cudaContext, nullptr);
        // Disarms this case's fault, so that the next case meets only its own.
        SimFaults::Reset();
    }
    log.Clear();
    // The capability query has its own log line, with the code in decimal rather than hex.
    SimFaults::Arm("cuvidGetDecoderCaps", 1, 1);
    CVideoDecoderHwNv d(&owner, &sink);
    const VideoDecoderParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    EXPECT_EQ(d.Open(&p), VideoStatus::NotSupported);
    EXPECT_TRUE(log.Contains("[DecNV] failed to get decoder caps, 1, 221"));
    EXPECT_TRUE(Usable(HwCodec::NvidiaDecodeH264)) << "plain set-up failures clear nothing";
}

TEST_F(NvDecoderTest, ADeviceWithoutFourFourFourRefusesItByItsCapabilities) {
    std::string error;
    // HEVC stays on and only decode444 is off, so the refusal must come from the 4:4:4 capability
    // and not from the codec.
    ASSERT_TRUE(SimMachine::LoadJson(R"({"adapters": [{"description": "NVIDIA T400", "vendorId": "0x10DE",
        "codec": {"maxWidth": 4096, "maxHeight": 4096, "hevc": true, "decode444": false}}]})", &error)) << error;
    CVideoDecoderHwNv d(&owner, &sink);
    const VideoDecoderParams p = Params(VideoCodec::H265, VideoChroma::Yuv444, 64, 32);
    EXPECT_EQ(d.Open(&p), VideoStatus::NotSupported);
    EXPECT_TRUE(log.Contains("[DecNV] caps not support, 227"));
}

TEST_F(NvDecoderTest, AFaultInsideTheSetUpAnswersFailedAndMarksTheConfiguration) {
    // Makes the call raise instead of returning an error code. Open then answers Failed rather
    // than NotSupported, and unlike the plain failures above it clears usable flags.
    SimFaults::Arm("cuvidGetDecoderCaps", 1, kSimCodecRaise);
    CVideoDecoderHwNv d(&owner, &sink);
    const VideoDecoderParams p = Params(VideoCodec::H265, VideoChroma::Yuv420, 64, 32);
    EXPECT_EQ(d.Open(&p), VideoStatus::Failed);
    EXPECT_TRUE(log.Contains("[DecNV] nv error, got exception"));
    EXPECT_EQ(d.cudaContext, nullptr);
    // A fault while opening H.265 4:2:0 also takes 4:4:4 with it, but H.264 stays usable. The
    // reverse does not hold: a marked H.264 takes all three, as the size change test shows.
    EXPECT_FALSE(Usable(HwCodec::NvidiaDecodeH265));
    EXPECT_FALSE(Usable(HwCodec::NvidiaDecodeH265Yuv444));
    EXPECT_TRUE(Usable(HwCodec::NvidiaDecodeH264));
}

TEST_F(NvDecoderTest, PicturesEqualLibavcodecsDecodeAsNv12) {
    const auto aus = teststream::Encode(teststream::StreamRecipe{64, 32, AV_PIX_FMT_YUV420P, 4});
    ASSERT_EQ(aus.size(), 4u);
    const auto reference = teststream::DecodeReference(aus);
    ASSERT_EQ(reference.size(), 4u);
    CVideoDecoderHwNv d(&owner, &sink);
    const VideoDecoderParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("[DecNV] low latency mode Y"));
    EXPECT_EQ(d.type, DecoderType::Nvidia);
    EXPECT_EQ(d.outputFormat, VideoPictureFormat::Nv12);
    // NV12 of 64x32 takes 2048 bytes of luma and 1024 of chroma, 3072 in all. It is set before the
    // first Decode so that each report keeps its own bytes.
    sink.copyBytes = 64 * 32 * 3 / 2;
    for (std::size_t i = 0; i < aus.size(); ++i) {
        ASSERT_EQ(d.Decode(aus[i].data(), u32(aus[i].size())), VideoStatus::Ok) << i;
        ASSERT_EQ(sink.reports.size(), i + 1) << "low latency: each packet hands out its picture";
        const auto& r = sink.reports[i];
        EXPECT_EQ(r.pitch, 64u);
        // Every picture is handed out in the decoder's one outputBuffer, so the comparison below
        // uses the bytes copied at report time, not this pointer.
        EXPECT_EQ(r.picture, d.outputBuffer);
        const auto& ref = reference[i];
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(r.bytes[y * 64 + x], ref.At(0, x, y)) << i << " " << x << "," << y;
        // Chroma starts at 64 * 32 = 2048 and interleaves U and V in rows of 64 bytes. For x = 5,
        // y = 1, U is at 2048 + 64 + 10 = 2122 and V at 2123.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                ASSERT_EQ(r.bytes[2048 + y * 64 + 2 * x], ref.At(1, x, y)) << i;
                ASSERT_EQ(r.bytes[2048 + y * 64 + 2 * x + 1], ref.At(2, x, y)) << i;
            }
    }
    // This decoder leaves both frame counters at 0 even after four pictures, so they cannot be
    // used to tell its progress.
    EXPECT_EQ(d.framesIn, 0u);
    EXPECT_EQ(d.framesOut, 0u);
}

TEST_F(NvDecoderTest, APacketThatCompletesNoPictureAnswersOkAndReportsNothing) {
    const auto aus = teststream::Encode(teststream::StreamRecipe{64, 32, AV_PIX_FMT_YUV420P, 2});
    ASSERT_EQ(aus.size(), 2u);
    CVideoDecoderHwNv d(&owner, &sink);
    const VideoDecoderParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    // An access unit delimiter alone completes no picture.
    const std::vector<u8> garbage = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
    // Ok says that the packet was taken, not that a picture came out; only the sink's reports show
    // that.
    EXPECT_EQ(d.Decode(garbage.data(), u32(garbage.size())), VideoStatus::Ok);
    EXPECT_TRUE(sink.reports.empty());
    // Damaged bytes: the parser skips what it cannot read, and the next IDR decodes.
    std::vector<u8> damaged(aus[1].size(), 0x5A);
    EXPECT_EQ(d.Decode(damaged.data(), u32(damaged.size())), VideoStatus::Ok);
    EXPECT_TRUE(sink.reports.empty());
    // The first unit carries the IDR and needs no earlier picture. The second one only lent its
    // length to the damaged packet.
    EXPECT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), VideoStatus::Ok);
    EXPECT_EQ(sink.reports.size(), 1u);
}

TEST_F(NvDecoderTest, ASizeChangeIsReportedOnceAndMarksTheConfigurationForTheProcess) {
    const auto aus = teststream::Encode(teststream::StreamRecipe{64, 32, AV_PIX_FMT_YUV420P, 2});
    ASSERT_EQ(aus.size(), 2u);
    {
        CVideoDecoderHwNv d(&owner, &sink);
        // Opened at 128x64 for a stream of 64x32, so the first packet already brings the size
        // change.
        const VideoDecoderParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, 128, 64);
        ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
        EXPECT_EQ(d.changedWidth, 0u);
        EXPECT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), VideoStatus::SizeChanged);
        EXPECT_EQ(d.changedWidth, 64u);
        EXPECT_EQ(d.changedHeight, 32u);
        EXPECT_TRUE(sink.reports.empty());
        // Checked while the decoder is still alive: Decode itself released the handles, not the
        // destructor.
        EXPECT_EQ(d.nvDecoder, nullptr);
        EXPECT_EQ(d.cudaContext, nullptr);
        EXPECT_EQ(d.Decode(aus[1].data(), u32(aus[1].size())), VideoStatus::DecodeFailed) << "dead afterwards";
    }
    // H.264 4:2:0 underlies every NVIDIA decoding configuration.
    EXPECT_FALSE(Usable(HwCodec::NvidiaDecodeH264));
    EXPECT_FALSE(Usable(HwCodec::NvidiaDecodeH265));
    EXPECT_FALSE(Usable(HwCodec::NvidiaDecodeH265Yuv444));
    // Only the decoding flags are cleared; encoding on the same adapter stays usable.
    EXPECT_TRUE(Usable(HwCodec::NvidiaEncodeH264));
    log.Clear();
    CVideoDecoderHwNv next(&owner, &sink);
    const VideoDecoderParams p = Params(VideoCodec::H264, VideoChroma::Yuv420, 64, 32);
    // The size is right this time, yet Open stops at the cleared flag. Until the flags are reset,
    // no later decoder in the process can open this configuration.
    EXPECT_EQ(next.Open(&p), VideoStatus::NotSupported);
    EXPECT_TRUE(log.Contains("[DecNV] pre-detect, not support H264-420"));
}

TEST_F(NvDecoderTest, TheEmbeddedFourFourFourStreamDecodesAsThreePackedPlanes) {
    // The 4:4:4 stream's first unit, read as the hardware player reads it.
    u8* data = nullptr;
    u32 size = 0;
    ASSERT_TRUE(LoadResourceData(108, &data, "H265", &size));
    CVideoDecoderHwNv d(&owner, &sink);
    const VideoDecoderParams p = Params(VideoCodec::H265, VideoChroma::Yuv444, 4096, 2160);
    ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    EXPECT_EQ(d.outputFormat, VideoPictureFormat::Yuv444);
    EXPECT_EQ(d.Decode(data, size), VideoStatus::Ok);
    // LoadResourceData allocated the buffer and the caller owns it. It is released only after
    // Decode has returned.
    delete[] data;
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].pitch, 4096u);
    // Three full planes of 4096x2160 need 26,542,080 bytes, twice what 4:2:0 would take. The
    // buffer may be larger, hence no test for equality.
    EXPECT_GE(d.outputBufferSize, 4096u * 2160 * 3);
}

}  // namespace
