// The pass-through decoder: raw 4:4:4 (BGRx) pictures go to the sink unchanged.
#include <gtest/gtest.h>

#include <vector>

#include "DecoderTestSupport.h"
#include "DoZevivArerAz.h"
#include "VideoDecoder/CVideoDecoderSwDummy.h"

namespace {

// The fields are filled by position, so this depends on their order in the structure.
VideoDecoderParams Params(u32 codec, u32 chroma, u32 width, u32 height) { return {codec, chroma, width, height, 1}; }

using DummyTest = DecoderTest;

TEST_F(DummyTest, OpensOnlyForRawPicturesWithFullChroma) {
    // Accepted sizes run from 1 to 16384 in either direction; 0 and 16385 lie just outside. Codec
    // and chroma are varied one at a time around the one accepted pair, raw with 4:4:4.
    const struct {
        VideoDecoderParams params;
        int status;
    } cases[] = {
        {Params(VideoCodec::Raw, VideoChroma::Yuv444, 1920, 1080), VideoStatus::Ok},
        {Params(VideoCodec::Raw, VideoChroma::Yuv444, 1, 1), VideoStatus::Ok},
        {Params(VideoCodec::Raw, VideoChroma::Yuv444, 16384, 16384), VideoStatus::Ok},
        {Params(VideoCodec::Raw, VideoChroma::Yuv420, 1920, 1080), VideoStatus::DecodeFailed},
        {Params(VideoCodec::Raw, 2, 1920, 1080), VideoStatus::DecodeFailed},
        {Params(VideoCodec::H264, VideoChroma::Yuv444, 1920, 1080), VideoStatus::DecodeFailed},
        {Params(VideoCodec::Rdp, VideoChroma::Yuv444, 1920, 1080), VideoStatus::DecodeFailed},
        {Params(VideoCodec::Raw, VideoChroma::Yuv444, 0, 1080), VideoStatus::DecodeFailed},
        {Params(VideoCodec::Raw, VideoChroma::Yuv444, 16385, 16), VideoStatus::DecodeFailed},
        {Params(VideoCodec::Raw, VideoChroma::Yuv444, 16, 16385), VideoStatus::DecodeFailed},
    };
    for (const auto& c : cases) {
        // A new decoder per case, so the untouched fields checked after a refusal cannot hold
        // values from an earlier open.
        CVideoDecoderSwDummy d(&owner, &sink);
        const VideoDecoderParams& p = c.params;
        SCOPED_TRACE(testing::Message() << p.codec << "/" << p.chroma << " " << p.width << "x" << p.height);
        EXPECT_EQ(d.Open(&p), c.status);
        EXPECT_EQ(d.type, DecoderType::PassThrough);
        if (c.status == VideoStatus::Ok) {
            EXPECT_EQ(d.outputFormat, VideoPictureFormat::Bgrx);
            EXPECT_EQ(d.width, p.width);
            EXPECT_EQ(d.height, p.height);
            EXPECT_EQ(d.codec, p.codec);
            EXPECT_EQ(d.chroma, p.chroma);
        } else {
            // Nothing changed.
            EXPECT_EQ(d.width | d.height | d.codec | d.chroma | d.outputFormat, 0u);
        }
        // The OR of the counters is 0 only when both are, so one line checks the pair.
        EXPECT_EQ(d.framesIn | d.framesOut, 0u);
        EXPECT_EQ(d.changedWidth | d.changedHeight, 0u);
    }
    EXPECT_TRUE(log.Lines().empty()) << "the pass-through decoder logs nothing";
}

TEST_F(DummyTest, HandsTheHostsOwnBufferOnWithPitchFourTimesTheWidth) {
    CVideoDecoderSwDummy d(&owner, &sink);
    const VideoDecoderParams p = Params(VideoCodec::Raw, VideoChroma::Yuv444, 1920, 1080);
    ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    // Four bytes per pixel make 1920 * 1080 * 4 = 8294400 bytes, the least that Decode accepts for
    // this size.
    std::vector<u8> picture(1920u * 1080u * 4u, 0x5A);
    EXPECT_EQ(d.Decode(picture.data(), static_cast<u32>(picture.size())), VideoStatus::Ok);
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].picture, picture.data()) << "no copy";
    EXPECT_EQ(sink.reports[0].pitch, 7680u);
    // The sink received the caller's pointer, so the decoder needs no buffer of its own.
    EXPECT_EQ(d.outputBuffer, nullptr);
    // Longer input is a whole picture too.
    picture.resize(picture.size() + 5);
    // The size check is a minimum: five surplus bytes are tolerated and still give one report.
    EXPECT_EQ(d.Decode(picture.data(), static_cast<u32>(picture.size())), VideoStatus::Ok);
    EXPECT_EQ(sink.reports.size(), 2u);
}

TEST_F(DummyTest, RefusesMissingEmptyAndShortInputWithoutReporting) {
    CVideoDecoderSwDummy d(&owner, &sink);
    const VideoDecoderParams p = Params(VideoCodec::Raw, VideoChroma::Yuv444, 33, 7);
    ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    // 33 * 7 * 4 is 924 bytes, so 923 is one byte short, while the null case has the right size
    // and fails for its pointer alone.
    std::vector<u8> picture(33u * 7u * 4u);
    const struct {
        const u8* data;
        u32 size;
    } cases[] = {{nullptr, 924}, {picture.data(), 0}, {picture.data(), 1}, {picture.data(), 923}};
    for (const auto& c : cases) EXPECT_EQ(d.Decode(c.data, c.size), VideoStatus::DecodeFailed) << c.size;
    EXPECT_TRUE(sink.reports.empty());
    // Refused input does not end this decoder; the first complete picture afterwards goes through.
    EXPECT_EQ(d.Decode(picture.data(), 924), VideoStatus::Ok);
    EXPECT_EQ(sink.reports.size(), 1u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DummyTest, WithoutSinkAPictureIsStillConsumed) {
    CVideoDecoderSwDummy d(&owner, nullptr);
    const VideoDecoderParams p = Params(VideoCodec::Raw, VideoChroma::Yuv444, 4, 2);
    ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    // 4 * 2 * 4 is exactly 32 bytes, so the input is complete and the missing sink is the one
    // thing out of the ordinary.
    const u8 picture[32] = {};
    EXPECT_EQ(d.Decode(picture, sizeof picture), VideoStatus::Ok);
}

}  // namespace
