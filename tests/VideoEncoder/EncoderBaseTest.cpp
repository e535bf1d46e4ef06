// The encoder base: its defaults, the end of a step whose input failed, and the
// process-wide memory of failed hardware codec configurations.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "EncoderTestSupport.h"
#include "HwCodecTestSupport.h"
#include "VideoEncoder/CVideoEncoder.h"
#include "VideoEncoder/HwCodecUsable.h"

namespace {

// Short names for the tables below, as plain u32 values like those the tested functions take.
constexpr u32 H264 = VideoCodec::H264, H265 = VideoCodec::H265;
constexpr u32 Y420 = VideoChroma::Yuv420, Y444 = VideoChroma::Yuv444;

// Answers every input request with one preset code and leaves the picture untouched. It records
// the event codes in order, so a test can see what reached the host.
class RecordingSink : public IVideoEncoderEvent {
public:
    i32 GetInputFrame(u8*, const StopFlag*) override { return answer; }
    i32 GetInputTexture(ID3D11Texture2D*, POINTL*, const StopFlag*) override { return answer; }
    void OnEncodedFrame(const u8*, u32, u64, u64, i32, const StopFlag*) override { ++frames; }
    void OnEncoderEvent(i32 code) override { events.push_back(code); }
    i32 answer = 0;
    int frames = 0;
    std::vector<i32> events;
};

// An encoder whose step is only the common start: take the input or end.
class InputOnlyEncoder : public CVideoEncoder {
public:
    // There is no owner, as the step does not need one. The type is passed on to the base, where
    // the test of the defaults reads it back.
    explicit InputOnlyEncoder(IVideoEncoderEvent* sink) : CVideoEncoder(EncoderType::Di264, nullptr, sink) {}
    bool Init(const VideoEncoderParams*) override { return true; }
    bool Encode(const StopFlag* stop) override {
        u8 picture[4];
        const i32 code = sink->GetInputFrame(picture, stop);
        // InputFailed decides from the stop flag whether the host hears the code, and its result
        // becomes the result of the step.
        if (code != 0) return InputFailed(code, stop);
        // Taking the request also clears it, so this adds one for each request and zero for the
        // steps without one.
        keyFrames += TakeKeyFrameRequest();
        return true;
    }
    int keyFrames = 0;
};

// The flags belong to the process, not to an object. They are reset before each test against
// leftovers, and after it so that later tests in the same run do not inherit cleared flags.
class HwCodecUsableTest : public ::testing::Test {
protected:
    void SetUp() override { ResetHwCodecUsable(); }
    void TearDown() override { ResetHwCodecUsable(); }
    // Turned into a set so that the comparison does not depend on the order in which the cleared
    // indexes are returned.
    static std::set<int> Cleared() {
        const std::vector<int> cleared = ClearedHwCodecs();
        return std::set<int>(cleared.begin(), cleared.end());
    }
};

}  // namespace

TEST(EncoderBase, StartsWithTheStandardSettingsAndNoRequest) {
    RecordingSink sink;
    InputOnlyEncoder e(&sink);
    const VideoEncoderParams& p = e.params;
    // Both arrays follow one order, so the index in a failure message leads to the field: value 3
    // is the width, 1920.
    const u32 got[12] = {p.codec, p.chroma, p.reserved, p.width, p.height, p.bitrateKbps,
                         p.peakBitrateKbps, p.frameRate, p.qp, p.minQp, p.maxQp, p.gop};
    const u32 expected[12] = {0, 0, 0xFFFF, 1920, 1080, 10000, 15000, 60, 21, 10, 40, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], expected[i]) << "value " << i;
    EXPECT_EQ(e.type, static_cast<u32>(EncoderType::Di264));
    EXPECT_FALSE(e.forceKeyFrame);
    EXPECT_EQ(e.framesSubmitted, 0u);
    EXPECT_EQ(e.framesOutput, 0u);
}

// A failed input ends the step; its code reaches the host only while the
// source is not stopping.
TEST(EncoderBase, AFailedInputIsReportedUnlessStopping) {
    RecordingSink sink;
    InputOnlyEncoder e(&sink);
    StopFlag stop{false};
    ExpectFailedInputReportedUnlessStopping(e, sink, stop);
    // The helper leaves a failing answer and a set stop flag behind, so both are put back before
    // the key-frame part.
    sink.answer = 0;
    stop = false;
    e.forceKeyFrame = true;
    EXPECT_TRUE(e.Encode(&stop));
    EXPECT_TRUE(e.Encode(&stop));
    // Two steps ran after a single request. A count of 2 would mean that the first step had not
    // used it up.
    EXPECT_EQ(e.keyFrames, 1);  // one request, one key frame
    EXPECT_FALSE(e.forceKeyFrame);
}

TEST(EncoderBase, NamesOfCodecsAndChromas) {
    EXPECT_STREQ(CodecName(0), "H264");
    EXPECT_STREQ(CodecName(1), "H265");
    EXPECT_STREQ(CodecName(5), "RAW");
    // A value without a name still gives printable text, so a log line can be built from any
    // record.
    EXPECT_STREQ(CodecName(8), "Unknown");
    EXPECT_STREQ(ChromaName(0), "420");
    EXPECT_STREQ(ChromaName(1), "444");
    EXPECT_STREQ(ChromaName(2), "Unknown");
}

TEST_F(HwCodecUsableTest, AFailureClearsItsConfigurationAndThoseBuiltOnIt) {
    using V = HwVendor;
    using D = HwDirection;
    using C = HwCodec;
    const auto I = [](C c) { return static_cast<int>(c); };
    // Each row names one failed configuration and the full set of flags it must clear. H264 4:2:0
    // is the base: its failure on the Nvidia encoder clears all four encode flags, while H265
    // 4:2:0 takes only the two H265 ones and a 4:4:4 failure only its own.
    const struct {
        V vendor;
        D direction;
        u32 codec, chroma;
        std::set<int> cleared;
    } cases[] = {
        {V::Amd, D::Encode, H264, Y420, {I(C::AmdEncodeH264), I(C::AmdEncodeH265)}},
        {V::Amd, D::Encode, H265, Y420, {I(C::AmdEncodeH265)}},
        {V::Intel, D::Encode, H264, Y420, {I(C::IntelEncodeH264), I(C::IntelEncodeH265)}},
        {V::Intel, D::Encode, H265, Y420, {I(C::IntelEncodeH265)}},
        {V::Nvidia, D::Encode, H264, Y420,
         {I(C::NvidiaEncodeH264), I(C::NvidiaEncodeH264Yuv444), I(C::NvidiaEncodeH265),
          I(C::NvidiaEncodeH265Yuv444)}},
        {V::Nvidia, D::Encode, H265, Y420, {I(C::NvidiaEncodeH265), I(C::NvidiaEncodeH265Yuv444)}},
        {V::Nvidia, D::Encode, H264, Y444, {I(C::NvidiaEncodeH264Yuv444)}},
        {V::Nvidia, D::Encode, H265, Y444, {I(C::NvidiaEncodeH265Yuv444)}},
        {V::Amd, D::Decode, H264, Y420, {I(C::AmdDecodeH264), I(C::AmdDecodeH265)}},
        {V::Amd, D::Decode, H265, Y420, {I(C::AmdDecodeH265)}},
        {V::Intel, D::Decode, H264, Y420, {I(C::IntelDecodeH264), I(C::IntelDecodeH265)}},
        {V::Intel, D::Decode, H265, Y420, {I(C::IntelDecodeH265)}},
        {V::Nvidia, D::Decode, H264, Y420,
         {I(C::NvidiaDecodeH264), I(C::NvidiaDecodeH265), I(C::NvidiaDecodeH265Yuv444)}},
        {V::Nvidia, D::Decode, H265, Y420, {I(C::NvidiaDecodeH265), I(C::NvidiaDecodeH265Yuv444)}},
        {V::Nvidia, D::Decode, H265, Y444, {I(C::NvidiaDecodeH265Yuv444)}},
        // Configurations without a flag change nothing.
        {V::Amd, D::Encode, H264, Y444, {}},
        {V::Nvidia, D::Decode, H264, Y444, {}},
        {V::Intel, D::Encode, VideoCodec::Raw, Y420, {}},
    };
    for (const auto& c : cases) {
        // Without this reset, the flags of earlier rows would add up in the set.
        ResetHwCodecUsable();
        ClearHwCodec(c.vendor, c.direction, c.codec, c.chroma);
        EXPECT_EQ(Cleared(), c.cleared) << int(c.vendor) << " " << int(c.direction) << " " << c.codec << "-"
                                        << c.chroma;
        // A configuration is unusable exactly when its row clears something. Those without a flag,
        // such as H264 4:4:4 encoding on Amd, still report usable after a failure.
        EXPECT_EQ(IsHwCodecUsable(c.vendor, c.direction, c.codec, c.chroma), c.cleared.empty());
    }
}

TEST_F(HwCodecUsableTest, FlagsStayClearedUntilReset) {
    // Starts at the far end of the dependencies: nothing is built on H264 4:4:4, so the other
    // encoders stay usable.
    ClearHwCodec(HwVendor::Nvidia, HwDirection::Encode, H264, Y444);
    EXPECT_FALSE(IsHwCodecUsable(HwVendor::Nvidia, HwDirection::Encode, H264, Y444));
    // The rest of the vendor's encoders and its decoders are unaffected.
    EXPECT_TRUE(IsHwCodecUsable(HwVendor::Nvidia, HwDirection::Encode, H264, Y420));
    EXPECT_TRUE(IsHwCodecUsable(HwVendor::Nvidia, HwDirection::Encode, H265, Y420));
    EXPECT_TRUE(IsHwCodecUsable(HwVendor::Nvidia, HwDirection::Encode, H265, Y444));
    ClearHwCodec(HwVendor::Nvidia, HwDirection::Encode, H264, Y420);
    ClearHwCodec(HwVendor::Nvidia, HwDirection::Encode, H264, Y420);  // twice: still cleared
    // This was usable a few lines above. It is now cleared through H264 4:2:0, without a failure
    // of its own.
    EXPECT_FALSE(IsHwCodecUsable(HwVendor::Nvidia, HwDirection::Encode, H265, Y444));
    // Encode failures do not reach the decoders, even for the same vendor, codec and chroma.
    EXPECT_TRUE(IsHwCodecUsable(HwVendor::Nvidia, HwDirection::Decode, H264, Y420));
    // The index is the enumerator's value. It names the flag of a configuration and is found the
    // same way whatever has been cleared.
    EXPECT_EQ(HwCodecIndex(HwVendor::Nvidia, HwDirection::Decode, H265, Y444),
              static_cast<int>(HwCodec::NvidiaDecodeH265Yuv444));
    ResetHwCodecUsable();
    EXPECT_TRUE(Cleared().empty());
}
