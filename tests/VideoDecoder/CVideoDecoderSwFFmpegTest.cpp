// The libavcodec H.264 decoder against libavcodec's own decode of streams made by
// libx264: packed I420 for 4:2:0, BGRx for 4:4:4, size and format changes, and
// damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "DecoderTestSupport.h"
#include "DoZevivArerAz.h"
#include "H264TestStreams.h"
#include "Interface/ResourceData.h"
#include "VideoDecoder/CVideoDecoderSwFFmpeg.h"

namespace {

using teststream::Bytes;
using teststream::Picture;
using teststream::StreamRecipe;

// Adds two helpers to the shared decoder fixture: Open, which takes the size from the recipe the
// stream was made with, and Stream, which encodes that recipe.
class FFmpegTest : public DecoderTest {
protected:
    // Opens d for H.264 of the stream's size.
    void Open(CVideoDecoderSwFFmpeg& d, const StreamRecipe& s, u32 chroma) {
        const VideoDecoderParams p{VideoCodec::H264, chroma, u32(s.width), u32(s.height), 1};
        // A failure here leaves this helper, not the test that called it, so the test goes on with
        // a decoder that is not open.
        ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    }
    static std::vector<Bytes> Stream(const StreamRecipe& s) {
        std::vector<Bytes> aus = teststream::Encode(s);
        // One access unit per picture is a condition of these tests: they pair inputs with
        // pictures by index.
        EXPECT_EQ(aus.size(), std::size_t(s.frames)) << "libx264 through libavcodec";
        return aus;
    }
};

// The packed I420 the decoder reports, taken apart.
std::vector<u8> PackedI420(const Picture& ref) {
    // Builds the expected bytes: all luma rows, then the U plane, then the V plane, without
    // padding. At 66x34 luma takes 2244 bytes, U starts at 2244 and V at 2805, 3366 in total.
    std::vector<u8> out;
    const int w = ref.width, h = ref.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(ref.At(0, x, y));
    for (int k = 1; k <= 2; ++k)
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) out.push_back(ref.At(k, x, y));
    return out;
}

// The conversion below can leave the byte range at both ends, and a plain cast would wrap, turning
// 256 into 0.
u8 Clamp(int v) { return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// BT.709 limited range, as the 4:4:4 path converts YUV pictures.
void Bt709(int Y, int U, int V, u8* bgr) {
    // Fixed point with 16 fraction bits. 1220544 is 76284 * 16, the black level; 1187776 is that
    // less 32768, which folds in the rounding half that the green line adds openly. With neutral
    // chroma, Y = 16 gives 0 and Y = 235 gives 255.
    const int y = 76284 * Y;
    bgr[2] = Clamp((y + 117506 * (V - 128) - 1187776) >> 16);
    bgr[1] = Clamp((y - 13959 * (U - 128) - 34996 * (V - 128) - 1220544 + 32768) >> 16);
    bgr[0] = Clamp((y + 138609 * (U - 128) - 1187776) >> 16);
}

TEST_F(FFmpegTest, OpenChecksTheCodecAndSetsTheOutputFormatByChroma) {
    // A supported codec logs nothing expected here, so its line is null. Each refused codec must
    // log exactly one line, with the codec's name in it or Unknown.
    const struct {
        u32 codec, chroma;
        int status;
        u32 format;
        const char* line;
    } cases[] = {
        {VideoCodec::H264, VideoChroma::Yuv420, VideoStatus::Ok, VideoPictureFormat::I420, nullptr},
        {VideoCodec::H264, VideoChroma::Yuv444, VideoStatus::Ok, VideoPictureFormat::Bgrx, nullptr},
        {VideoCodec::H265, VideoChroma::Yuv420, VideoStatus::DecodeFailed, 0, "[DecFFmpeg] not support H265 decoding"},
        {VideoCodec::Raw, VideoChroma::Yuv444, VideoStatus::DecodeFailed, 0, "[DecFFmpeg] not support RAW decoding"},
        {VideoCodec::Rdp, VideoChroma::Yuv420, VideoStatus::DecodeFailed, 0,
         "[DecFFmpeg] not support Unknown decoding"},
    };
    for (const auto& c : cases) {
        log.Clear();
        CVideoDecoderSwFFmpeg d(&owner, &sink);
        const VideoDecoderParams p{c.codec, c.chroma, 1280, 720, 0};
        EXPECT_EQ(d.Open(&p), c.status) << c.codec;
        EXPECT_EQ(d.type, DecoderType::FFmpeg);
        if (c.status == VideoStatus::Ok) {
            EXPECT_EQ(d.outputFormat, c.format);
            EXPECT_EQ(d.width, 1280u);
            EXPECT_EQ(d.height, 720u);
            // Context, packet and frame are created by Open, while the picture buffer waits for
            // the first decoded picture.
            EXPECT_NE(d.avContext, nullptr);
            EXPECT_NE(d.avPacket, nullptr);
            EXPECT_NE(d.avFrame, nullptr);
            EXPECT_EQ(d.outputBuffer, nullptr) << "allocated with the first picture";
        } else {
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0], c.line);
            // A refused open leaves all library objects null, so there is nothing that a later
            // Decode could use.
            EXPECT_EQ(d.avContext, nullptr);
            EXPECT_EQ(d.avDecoder, nullptr);
            EXPECT_EQ(d.avPacket, nullptr);
            EXPECT_EQ(d.avFrame, nullptr);
            const u8 au[4] = {0, 0, 1, 0x65};
            EXPECT_EQ(d.Decode(au, 4), VideoStatus::DecodeFailed) << "closed";
        }
    }
}

TEST_F(FFmpegTest, RefusesPictureSizesBeyondTheLimit) {
    CVideoDecoderSwFFmpeg d(&owner, &sink);
    // One width above 16384 and one height of 0: both ends of the range are refused. The same
    // decoder takes both attempts, so a refused open must leave it in a state to try again.
    for (VideoDecoderParams p : {VideoDecoderParams{VideoCodec::H264, 0, 16385, 16, 1},
                                 VideoDecoderParams{VideoCodec::H264, 0, 16, 0, 1}}) {
        EXPECT_EQ(d.Open(&p), VideoStatus::DecodeFailed);
        EXPECT_EQ(d.avContext, nullptr);
    }
}

TEST_F(FFmpegTest, DecodeBeforeOpenOrWithoutDataFailsQuietly) {
    CVideoDecoderSwFFmpeg d(&owner, &sink);
    // A start code and the header byte of an IDR slice: plausible input, so the refusal comes from
    // the decoder not being open.
    const u8 au[4] = {0, 0, 1, 0x65};
    EXPECT_EQ(d.Decode(au, 4), VideoStatus::DecodeFailed);
    // Only the recipe's default size matters here, as nothing gets encoded.
    Open(d, StreamRecipe{}, VideoChroma::Yuv420);
    EXPECT_EQ(d.Decode(nullptr, 4), VideoStatus::DecodeFailed);
    EXPECT_TRUE(log.Lines().empty());
}

// 4:2:0 streams whose decoded line size exceeds the width (66, 18) or equals it
// (128: the planes go in one block each): packed planes, pitch = width, each
// plane's samples those of libavcodec's own decode.
TEST_F(FFmpegTest, Yuv420StreamsArePackedI420EqualToTheLibrarysDecode) {
    // The three sizes choose the copying path: 66 and 18 have padded library rows, which must be
    // copied row by row, and 128 has none. The last stream is full range, a different pixel format
    // with the same layout.
    for (StreamRecipe s : {StreamRecipe{66, 34, AV_PIX_FMT_YUV420P, 3}, StreamRecipe{128, 16, AV_PIX_FMT_YUV420P, 2},
                         StreamRecipe{18, 8, AV_PIX_FMT_YUVJ420P, 2}}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " format " << s.format);
        const std::vector<Bytes> aus = Stream(s);
        const std::vector<Picture> ref = teststream::DecodeReference(aus);
        ASSERT_EQ(ref.size(), aus.size());
        // Confirms that the library really pads this width. Without the check the test could pass
        // while the row-by-row path went unused.
        if (s.width == 66) {
            EXPECT_GT(teststream::DecoderLineSize(aus), 66);
        }
        if (s.width == 128) {
            EXPECT_EQ(teststream::DecoderLineSize(aus), 128);
        }
        CVideoDecoderSwFFmpeg d(&owner, &sink);
        sink.reports.clear();
        // The decoder reuses one buffer for its pictures, so the sink has to copy this many bytes
        // during each report; comparing through the pointer afterwards would see the last picture
        // alone.
        sink.copyBytes = std::size_t(s.width) * s.height * 3 / 2;
        Open(d, s, VideoChroma::Yuv420);
        for (const Bytes& au : aus) EXPECT_EQ(d.Decode(au.data(), u32(au.size())), VideoStatus::Ok);
        ASSERT_EQ(sink.reports.size(), aus.size());
        EXPECT_EQ(d.outputBufferSize, sink.copyBytes);
        EXPECT_EQ(d.firstFormat, s.format);
        for (std::size_t i = 0; i < ref.size(); ++i) {
            EXPECT_EQ(sink.reports[i].picture, d.outputBuffer) << "one buffer, reused";
            EXPECT_EQ(sink.reports[i].pitch, u32(s.width));
            EXPECT_EQ(sink.reports[i].bytes, PackedI420(ref[i])) << "picture " << i;
        }
        // The log names the layout, so the full-range stream is reported as YUV420 too.
        EXPECT_TRUE(log.Contains("[DecFFmpeg] h264 frame format : YUV420"));
    }
}

TEST_F(FFmpegTest, PlaneOffsetsOf1280x720) {
    const StreamRecipe s{1280, 720, AV_PIX_FMT_YUV420P, 1};
    const std::vector<Bytes> aus = Stream(s);
    const std::vector<Picture> ref = teststream::DecodeReference(aus);
    ASSERT_EQ(ref.size(), 1u);
    CVideoDecoderSwFFmpeg d(&owner, &sink);
    // 1280 * 720 * 3 / 2, the packed size of the whole picture.
    sink.copyBytes = 1382400;
    Open(d, s, VideoChroma::Yuv420);
    ASSERT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), VideoStatus::Ok);
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(d.outputBufferSize, 1382400u);
    EXPECT_EQ(sink.reports[0].pitch, 1280u);
    const std::vector<u8>& got = sink.reports[0].bytes;
    // First and last bytes of each plane, plus row changes. Luma ends at 921600; chroma rows are
    // 640 wide, so 921600 + 641 is row 1, column 1 of U. U takes 230400 bytes, which puts V at
    // 1152000.
    const struct {
        std::size_t offset;
        int plane, x, y;
    } samples[] = {{0, 0, 0, 0},       {1279, 0, 1279, 0},   {1280, 0, 0, 1},     {921599, 0, 1279, 719},
                   {921600, 1, 0, 0},  {921600 + 641, 1, 1, 1}, {1152000, 2, 0, 0}, {1382399, 2, 639, 359}};
    for (const auto& p : samples) EXPECT_EQ(got[p.offset], ref[0].At(p.plane, p.x, p.y)) << p.offset;
}

// 4:4:4 streams: libx264 in YUV (converted with BT.709) and libx264rgb in GBR
// (bytes B, G, R, 0 taken as they are); odd widths included.
TEST_F(FFmpegTest, Yuv444StreamsAreBgrxFromTheLibrarysDecode) {
    // Even and odd sizes for both colour models. Full chroma has a sample for every pixel, so odd
    // sizes need no rounding.
    for (StreamRecipe s : {StreamRecipe{66, 34, AV_PIX_FMT_YUV444P, 2}, StreamRecipe{67, 35, AV_PIX_FMT_YUV444P, 2},
                         StreamRecipe{66, 34, AV_PIX_FMT_GBRP, 2}, StreamRecipe{21, 9, AV_PIX_FMT_GBRP, 2}}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " format " << s.format);
        const std::vector<Bytes> aus = Stream(s);
        const std::vector<Picture> ref = teststream::DecodeReference(aus);
        ASSERT_EQ(ref.size(), aus.size());
        // Makes sure the encoder kept the requested format; otherwise the branch chosen below
        // would not match the stream.
        ASSERT_EQ(ref[0].format, s.format);
        CVideoDecoderSwFFmpeg d(&owner, &sink);
        sink.reports.clear();
        sink.copyBytes = std::size_t(s.width) * s.height * 4;
        Open(d, s, VideoChroma::Yuv444);
        for (const Bytes& au : aus) EXPECT_EQ(d.Decode(au.data(), u32(au.size())), VideoStatus::Ok);
        ASSERT_EQ(sink.reports.size(), aus.size());
        for (std::size_t i = 0; i < ref.size(); ++i) {
            EXPECT_EQ(sink.reports[i].pitch, u32(s.width) * 4);
            std::vector<u8> want(sink.copyBytes);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) {
                    u8* px = &want[(std::size_t(y) * s.width + x) * 4];
                    // The library stores GBRP as planes G, B, R, while the output wants B, G, R.
                    // Blue therefore comes from plane 1, green from plane 0 and red from plane 2.
                    if (s.format == AV_PIX_FMT_GBRP) {
                        px[0] = ref[i].At(1, x, y);
                        px[1] = ref[i].At(0, x, y);
                        px[2] = ref[i].At(2, x, y);
                    } else {
                        Bt709(ref[i].At(0, x, y), ref[i].At(1, x, y), ref[i].At(2, x, y), px);
                    }
                    // The fourth byte is expected to be 0 for both colour models, not an opaque
                    // 255.
                    px[3] = 0;
                }
            EXPECT_EQ(sink.reports[i].bytes, want) << "picture " << i;
        }
        // The log line describes the chroma layout, so GBR streams give the same YUV444 line.
        EXPECT_TRUE(log.Contains("[DecFFmpeg] h264 frame format : YUV444"));
    }
}

TEST_F(FFmpegTest, StreamOfAnotherChromaIsRefusedWithItsFormat) {
    // The line carries the requested chroma first and the library's pixel format second. The last
    // row shows that Open accepts an unknown chroma value and that the refusal comes with the
    // first picture.
    const struct {
        AVPixelFormat stream;
        u32 chroma;
        const char* line;
    } cases[] = {{AV_PIX_FMT_YUV420P, VideoChroma::Yuv444, "[DecFFmpeg] unsupport color format 1 - 0"},
                 {AV_PIX_FMT_YUV444P, VideoChroma::Yuv420, "[DecFFmpeg] unsupport color format 0 - 5"},
                 {AV_PIX_FMT_GBRP, VideoChroma::Yuv420, "[DecFFmpeg] unsupport color format 0 - 71"},
                 {AV_PIX_FMT_YUV420P, 7, "[DecFFmpeg] unsupport color format 7 - 0"}};
    for (const auto& c : cases) {
        const StreamRecipe s{32, 16, c.stream, 1};
        const std::vector<Bytes> aus = Stream(s);
        // Encoding is done by now, so the lines searched below stem from this case's decoder.
        log.Clear();
        sink.reports.clear();
        CVideoDecoderSwFFmpeg d(&owner, &sink);
        Open(d, s, c.chroma);
        EXPECT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), VideoStatus::DecodeFailed);
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
        EXPECT_TRUE(sink.reports.empty());
    }
}

TEST_F(FFmpegTest, SizeChangeIsReportedForEveryLaterPicture) {
    const std::vector<Bytes> first = Stream(StreamRecipe{64, 32, AV_PIX_FMT_YUV420P, 1});
    const std::vector<Bytes> second = Stream(StreamRecipe{48, 16, AV_PIX_FMT_YUV420P, 3});
    CVideoDecoderSwFFmpeg d(&owner, &sink);
    Open(d, StreamRecipe{64, 32}, VideoChroma::Yuv420);
    // Both fields are 0 until a change has been seen, so a caller can tell that none has happened.
    EXPECT_EQ(d.changedWidth | d.changedHeight, 0u);
    ASSERT_EQ(d.Decode(first[0].data(), u32(first[0].size())), VideoStatus::Ok);
    // The first picture logs its format; clearing here lets the last check prove that the size
    // changes themselves are silent.
    log.Clear();
    // All three pictures must give the same answer: the new size is not adopted after the first,
    // and the decoder stays open instead of turning to a plain failure.
    for (const Bytes& au : second) {
        EXPECT_EQ(d.Decode(au.data(), u32(au.size())), VideoStatus::SizeChanged);
        EXPECT_EQ(d.changedWidth, 48u);
        EXPECT_EQ(d.changedHeight, 16u);
        EXPECT_EQ(d.width, 64u) << "the opened size stays";
    }
    EXPECT_EQ(sink.reports.size(), 1u) << "no picture of the new size is reported";
    EXPECT_TRUE(log.Lines().empty());
}

// libavcodec picks a picture's format when it sets up for a stream, so the
// full-range stream comes after a size change that makes it set up again.
TEST_F(FFmpegTest, FormatOfTheFirstPictureHoldsForTheDecodersLife) {
    // Three streams of one picture each: the opened size, another width to force the library to
    // set up anew, and the opened size again in full range.
    const std::vector<Bytes> limited = Stream(StreamRecipe{32, 16, AV_PIX_FMT_YUV420P, 1});
    const std::vector<Bytes> other = Stream(StreamRecipe{48, 16, AV_PIX_FMT_YUV420P, 1});
    const std::vector<Bytes> full = Stream(StreamRecipe{32, 16, AV_PIX_FMT_YUVJ420P, 1});
    CVideoDecoderSwFFmpeg d(&owner, &sink);
    Open(d, StreamRecipe{32, 16}, VideoChroma::Yuv420);
    ASSERT_EQ(d.Decode(limited[0].data(), u32(limited[0].size())), VideoStatus::Ok);
    // The picture of another size is turned away, so the format remembered from the first picture
    // is still the one compared next.
    ASSERT_EQ(d.Decode(other[0].data(), u32(other[0].size())), VideoStatus::SizeChanged);
    // The size fits again and both formats are 4:2:0 with 8 bits, yet the picture is refused
    // because the format number went from 0 to 12.
    EXPECT_EQ(d.Decode(full[0].data(), u32(full[0].size())), VideoStatus::DecodeFailed);
    EXPECT_TRUE(log.Contains("[DecFFmpeg] h264 frame format changed, 0 to 12"));
    EXPECT_EQ(sink.reports.size(), 1u);
    // Open starts over: the full-range stream now fixes the format.
    Open(d, StreamRecipe{32, 16}, VideoChroma::Yuv420);
    // Opening again released the old buffer, and the new one is allocated with the next picture.
    EXPECT_EQ(d.outputBuffer, nullptr);
    EXPECT_EQ(d.Decode(full[0].data(), u32(full[0].size())), VideoStatus::Ok);
    EXPECT_EQ(d.firstFormat, AV_PIX_FMT_YUVJ420P);
}

// Where the slice of an IDR access unit begins (its start code), after the
// parameter sets.
std::size_t SliceStart(const Bytes& idr) {
    // Looks for the bytes 0, 0, 1 followed by a header whose low five bits are 5, the type of an
    // IDR slice. With a four-byte start code the leading zero is included, so a cut at the result
    // leaves no stray byte. Input shorter than four bytes never enters the loop.
    for (std::size_t k = 0; k + 3 < idr.size(); ++k)
        if (idr[k] == 0 && idr[k + 1] == 0 && idr[k + 2] == 1 && (idr[k + 3] & 0x1F) == 5)
            return k > 0 && idr[k - 1] == 0 ? k - 1 : k;
    // 0 means not found, but it is also the answer for a slice at the very start. The tests that
    // cut at the result therefore insist on a value above 0.
    return 0;
}

// Parameter sets alone: the library calls the input invalid; skipped with 0.
TEST_F(FFmpegTest, InputTheLibraryCallsInvalidIsSkipped) {
    const std::vector<Bytes> aus = Stream(StreamRecipe{32, 16, AV_PIX_FMT_YUV420P, 1});
    const std::size_t slice = SliceStart(aus[0]);
    ASSERT_GT(slice, 0u);
    CVideoDecoderSwFFmpeg d(&owner, &sink);
    Open(d, StreamRecipe{32, 16}, VideoChroma::Yuv420);
    // A valid start code with a header and payload that form no picture.
    const u8 garbage[] = {0, 0, 1, 0x80, 0xFF, 0xFF};
    // The length stops just before the slice, so the library receives the parameter sets alone.
    EXPECT_EQ(d.Decode(aus[0].data(), u32(slice)), VideoStatus::Ok);
    EXPECT_EQ(d.Decode(garbage, sizeof garbage), VideoStatus::Ok);
    // Exactly two lines, one for each skipped input. Skipping answers Ok, so the log is the only
    // sign of it.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>(2, "[DecFFmpeg] failed to input data, invalid data")));
    EXPECT_TRUE(sink.reports.empty());
    // The whole access unit follows and decodes, which shows that skipped input leaves the decoder
    // usable.
    EXPECT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), VideoStatus::Ok);
    EXPECT_EQ(sink.reports.size(), 1u);
}

// A predicted picture before any IDR is taken but completes no picture: -300
// with the library's "again" code, and the decoder goes on.
TEST_F(FFmpegTest, InputWithoutPictureFailsAndTheNextAccessUnitDecodes) {
    const std::vector<Bytes> aus = Stream(StreamRecipe{32, 16, AV_PIX_FMT_YUV420P, 2});
    const std::size_t slice = SliceStart(aus[0]);
    ASSERT_GT(slice, 0u);
    // Joins the parameter sets of the first access unit to the second, predicted picture. The
    // library then knows the size and format but lacks the picture that the prediction refers to.
    Bytes predictedFirst(aus[0].begin(), aus[0].begin() + std::ptrdiff_t(slice));
    predictedFirst.insert(predictedFirst.end(), aus[1].begin(), aus[1].end());
    CVideoDecoderSwFFmpeg d(&owner, &sink);
    Open(d, StreamRecipe{32, 16}, VideoChroma::Yuv420);
    EXPECT_EQ(d.Decode(predictedFirst.data(), u32(predictedFirst.size())), VideoStatus::DecodeFailed);
    // 0xFFFFFFF5 is -11 as an unsigned number, the negated EAGAIN.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[DecFFmpeg] failed to output data, 0xFFFFFFF5"}) << "EAGAIN";
    EXPECT_TRUE(sink.reports.empty());
    // The same decoder now takes the stream from its IDR on and reports both pictures, with no new
    // Open in between.
    for (const Bytes& au : aus) EXPECT_EQ(d.Decode(au.data(), u32(au.size())), VideoStatus::Ok);
    EXPECT_EQ(sink.reports.size(), 2u);
}

// Damaged and truncated access units answer a status of the decoder and never
// more than one picture; the next IDR decodes, to the picture that libavcodec's
// own decode of the same damaged stream ends with.
TEST_F(FFmpegTest, DamagedAccessUnitsAnswerADecoderCodeAndTheNextIdrDecodes) {
    // Eight pictures with an IDR every four, so access unit 4 starts afresh after the four that
    // get damaged.
    const StreamRecipe s{48, 32, AV_PIX_FMT_YUV420P, 8, 4};
    const std::vector<Bytes> aus = Stream(s);
    ASSERT_EQ(aus.size(), 8u);
    // A fixed seed makes every run damage the same bytes, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        CVideoDecoderSwFFmpeg d(&owner, &sink);
        sink.copyBytes = 48 * 32 * 3 / 2;
        Open(d, s, VideoChroma::Yuv420);
        std::vector<Bytes> fed;
        // The damaged units are kept in fed, because the reference decoder has to see exactly the
        // same bytes.
        for (int i = 0; i < 4; ++i) {
            // The slice data is damaged; damaged parameter sets would only test
            // how the library takes another stream.
            Bytes damaged = aus[i];
            // Six bytes are more than a start code of three or four bytes plus the one-byte
            // header, so these stay whole and the damage falls behind them. In the first unit the
            // count begins at the slice, which spares the parameter sets.
            const std::size_t from = (i == 0 ? SliceStart(damaged) : 0) + 6;
            ASSERT_LT(from, damaged.size());
            if (round % 3 == 0) {
                // The remainder is less than the bytes that follow from, so at least one byte is
                // cut off and the part before from survives.
                damaged.resize(from + rng() % (damaged.size() - from));  // truncated
            } else {
                // Rounds other than 0, 3, 6 and 9 alter bytes, with more hits as the rounds go on:
                // 2 in round 1, 12 in round 11. The mask runs from 1 to 255, so each hit changes
                // the byte it lands on.
                for (int k = 0; k < 1 + round; ++k)
                    damaged[from + rng() % (damaged.size() - from)] ^= u8(1 + rng() % 255);
            }
            sink.reports.clear();
            const int status = d.Decode(damaged.data(), u32(damaged.size()));
            // A size change is not accepted as an answer, since the parameter sets were left
            // alone.
            EXPECT_TRUE(status == VideoStatus::Ok || status == VideoStatus::DecodeFailed) << status;
            EXPECT_LE(sink.reports.size(), 1u);
            fed.push_back(std::move(damaged));
        }
        // Reports of damaged input are dropped, so the count below belongs to the IDR alone.
        sink.reports.clear();
        ASSERT_EQ(d.Decode(aus[4].data(), u32(aus[4].size())), VideoStatus::Ok);
        ASSERT_EQ(sink.reports.size(), 1u);
        fed.push_back(aus[4]);
        const std::vector<Picture> ref = teststream::DecodeReference(fed);
        ASSERT_FALSE(ref.empty());
        // The last reference picture is the one to compare, because how many pictures the damaged
        // units yield varies from round to round.
        EXPECT_EQ(sink.reports[0].bytes, PackedI420(ref.back()));
    }
}

TEST_F(FFmpegTest, CloseReleasesEverythingAndMayRunTwice) {
    const std::vector<Bytes> aus = Stream(StreamRecipe{32, 16, AV_PIX_FMT_YUV420P, 1});
    // No sink is given, so the picture buffer is checked on the decoder itself.
    CVideoDecoderSwFFmpeg d(&owner, nullptr);
    Open(d, StreamRecipe{32, 16}, VideoChroma::Yuv420);
    EXPECT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), VideoStatus::Ok) << "no sink: still consumed";
    EXPECT_NE(d.outputBuffer, nullptr);
    d.Close();
    // The second call finds everything already released and must leave it so.
    d.Close();
    EXPECT_EQ(d.avContext, nullptr);
    EXPECT_EQ(d.avDecoder, nullptr);
    EXPECT_EQ(d.avPacket, nullptr);
    EXPECT_EQ(d.avFrame, nullptr);
    EXPECT_EQ(d.outputBuffer, nullptr);
    // The size has to return to 0 along with the pointer, so that the two keep agreeing.
    EXPECT_EQ(d.outputBufferSize, 0u);
    EXPECT_EQ(d.Decode(aus[0].data(), u32(aus[0].size())), VideoStatus::DecodeFailed);
}

}  // namespace

namespace {

// The library's own 3840 x 2160 test stream (an IDR in three slices and two
// following pictures), as the engine carries it.
TEST_F(FFmpegTest, TheEmbeddedUhdStreamDecodesToTheLibrarysPictures) {
    std::vector<Bytes> aus;
    // Ids 102 to 104 are the three access units in decoding order; the later two depend on the IDR
    // in 102.
    for (u16 id = 102; id <= 104; ++id) {
        u8* data = nullptr;
        u32 size = 0;
        ASSERT_TRUE(LoadResourceData(id, &data, "H264", &size)) << id;
        // The loader hands over an array that the caller has to free, so the bytes are copied and
        // the array is deleted at once.
        aus.emplace_back(data, data + size);
        delete[] data;
    }
    const std::vector<Picture> ref = teststream::DecodeReference(aus);
    ASSERT_EQ(ref.size(), 3u);
    CVideoDecoderSwFFmpeg d(&owner, &sink);
    // 3840 * 2160 * 3 / 2 is 12441600 bytes, copied for each of the three reports.
    sink.copyBytes = 3840u * 2160u * 3u / 2u;
    Open(d, StreamRecipe{3840, 2160}, VideoChroma::Yuv420);
    // The first input is one access unit with three slices, and it must still produce a single
    // picture; the count below would show slices reported one by one.
    for (const Bytes& au : aus) EXPECT_EQ(d.Decode(au.data(), u32(au.size())), VideoStatus::Ok);
    ASSERT_EQ(sink.reports.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sink.reports[i].pitch, 3840u);
        EXPECT_TRUE(sink.reports[i].bytes == PackedI420(ref[i])) << "picture " << i;
    }
}

}  // namespace
