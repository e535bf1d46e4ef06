// The NVIDIA encoder: its set-up refusals and failures and what they leave in
// the process-wide table of failed configurations, and on a machine with the
// simulated NVIDIA runtime the settings the session is given, the key frames,
// the QP of every packet and the counters behind the pending-frames query.
#include <gtest/gtest.h>

#include <memory>

#include "Helper/AccessUnitProbe.h"
#include "NvTestFixture.h"
#include "VideoEncoder/CVideoEncoderHwNv.h"

namespace {

constexpr u32 H264 = VideoCodec::H264, H265 = VideoCodec::H265;
constexpr u32 Y420 = VideoChroma::Yuv420, Y444 = VideoChroma::Yuv444;

VideoEncoderParams Params(u32 codec, u32 chroma, u32 width = 1280, u32 height = 720) {
    VideoEncoderParams p;
    p.codec = codec;
    p.chroma = chroma;
    p.width = width;
    p.height = height;
    return p;
}

class NvEncoderTest : public NvTest {
protected:
    std::unique_ptr<CVideoEncoderHwNv> Make(IVideoEncoderEvent* withSink) {
        return std::make_unique<CVideoEncoderHwNv>(device.Get(), context.Get(), &owner, withSink);
    }
    std::unique_ptr<CVideoEncoderHwNv> Make() { return Make(&sink); }
    void TearDown() override {
        encoder.reset();
        NvTest::TearDown();
    }
    // Runs n steps; each must succeed.
    void Steps(int n, StopFlag* stop) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(encoder->Encode(stop)) << "step " << i;
    }
    bool IsIdr(u32 codec, const NvFrame& f) const {
        AccessUnitInfo info{};
        ProbeAccessUnit(codec, f.bytes.data(), static_cast<u32>(f.bytes.size()), &info);
        return info.isIdr != 0;
    }
    std::unique_ptr<CVideoEncoderHwNv> encoder;
};

}  // namespace

TEST_F(NvEncoderTest, IsTheNvidiaKindWithoutSessionUntilInit) {
    UseNvidiaMachineWithoutRuntime();
    OpenDevice();
    encoder = Make();
    EXPECT_EQ(encoder->type, static_cast<u32>(EncoderType::Nvidia));
    EXPECT_EQ(encoder->device, device.Get());
    EXPECT_EQ(encoder->context, context.Get());
    EXPECT_EQ(encoder->nvEncoder, nullptr);
    EXPECT_EQ(encoder->params.width, 1920u);  // the defaults until an Init succeeds
    // A step without a session ends the loop and tells the host nothing.
    StopFlag stop{false};
    EXPECT_FALSE(encoder->Encode(&stop));
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(sink.textures.empty());
}

// Every way an Init fails, and which flags of the process-wide table it leaves
// cleared. The session cannot be opened on a machine without the NVIDIA
// runtime, which stands for every failure of the session's own steps.
TEST_F(NvEncoderTest, FailedInitsClearTheFlagsOfTheirConfiguration) {
    UseNvidiaMachineWithoutRuntime();
    OpenDevice();
    using C = HwCodec;
    const std::set<C> all = {C::NvidiaEncodeH264, C::NvidiaEncodeH264Yuv444, C::NvidiaEncodeH265,
                             C::NvidiaEncodeH265Yuv444};
    enum class Way { NullSink, NoSession, AlreadyCleared };
    const struct {
        Way way;
        u32 codec, chroma;
        std::set<C> cleared;
        const char* line;  // a log line that must appear, or null for none at all
    } cases[] = {
        {Way::NullSink, H264, Y420, all, nullptr},
        {Way::NullSink, H265, Y420, {C::NvidiaEncodeH265, C::NvidiaEncodeH265Yuv444}, nullptr},
        {Way::NullSink, H264, Y444, {C::NvidiaEncodeH264Yuv444}, nullptr},
        {Way::NullSink, H265, Y444, {C::NvidiaEncodeH265Yuv444}, nullptr},
        {Way::NoSession, H264, Y420, all, "[EncNv] NVENC library file is not found"},
        {Way::NoSession, H265, Y420, {C::NvidiaEncodeH265, C::NvidiaEncodeH265Yuv444}, "[EncNv] NVENC library"},
        {Way::NoSession, H264, Y444, {C::NvidiaEncodeH264Yuv444}, "[EncNv] NVENC library"},
        {Way::NoSession, H265, Y444, {C::NvidiaEncodeH265Yuv444}, "[EncNv] NVENC library"},
        // Outside the table: refused by name, nothing cleared.
        {Way::NoSession, VideoCodec::Raw, Y420, {}, "[EncNv] not support RAW-420"},
        {Way::NoSession, H264, 2, {}, "[EncNv] not support H264-Unknown"},
        {Way::NoSession, 7, Y444, {}, "[EncNv] not support Unknown-444"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "way " << int(c.way) << ", " << c.codec << "-" << c.chroma);
        ResetHwCodecUsable();
        log.Clear();
        encoder = Make(c.way == Way::NullSink ? nullptr : &sink);
        const VideoEncoderParams p = Params(c.codec, c.chroma);
        EXPECT_FALSE(encoder->Init(&p));
        EXPECT_EQ(encoder->nvEncoder, nullptr);
        EXPECT_EQ(Cleared(), c.cleared);
        if (c.line)
            EXPECT_TRUE(log.Contains(c.line)) << (log.Lines().empty() ? "" : log.Lines().front());
        else
            EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(encoder->params.width, 1920u) << "a failed Init takes no copy of the record";
    }
    EXPECT_EQ(SimLoader::LibraryReferences("nvEncodeAPI.dll"), 0);
}

TEST_F(NvEncoderTest, ANullRecordFailsAtOnceAndClearsNothing) {
    UseNvidiaMachine();
    OpenDevice();
    encoder = Make();
    EXPECT_FALSE(encoder->Init(nullptr));
    EXPECT_TRUE(Cleared().empty());
    EXPECT_TRUE(log.Lines().empty());
}

// A configuration that failed before is refused without touching the device:
// the refusal names the configuration, and the decoders' flags stay.
TEST_F(NvEncoderTest, AClearedConfigurationIsRefusedBeforeTheDevice) {
    UseNvidiaMachine();
    OpenDevice();
    ClearHwCodec(HwVendor::Nvidia, HwDirection::Encode, H264, Y420);
    encoder = Make();
    const VideoEncoderParams p = Params(H265, Y444);
    EXPECT_FALSE(encoder->Init(&p));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[EncNv] pre-detect, not support H265-444"});
    EXPECT_TRUE(IsHwCodecUsable(HwVendor::Nvidia, HwDirection::Decode, H264, Y420));
    EXPECT_TRUE(IsHwCodecUsable(HwVendor::Nvidia, HwDirection::Decode, H265, Y444));
    EXPECT_EQ(SimLoader::LibraryReferences("nvEncodeAPI.dll"), 0);
}

// The rate control divides by the frame rate: 0 is refused with a line of its
// own instead of reaching the arithmetic.
TEST_F(NvEncoderTest, AFrameRateOfZeroIsRefused) {
    UseNvidiaMachine();
    OpenDevice();
    encoder = Make();
    VideoEncoderParams p = Params(H264, Y420);
    p.frameRate = 0;
    EXPECT_FALSE(encoder->Init(&p));
    EXPECT_TRUE(log.Contains("[EncNv] invalid frame rate 0"));
    EXPECT_EQ(encoder->nvEncoder, nullptr);
}
