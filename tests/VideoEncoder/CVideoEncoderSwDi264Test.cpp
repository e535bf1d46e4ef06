// The di264 encoder against the library itself: the configuration and option
// string it receives, loading and its failures, the samples it is given, key
// frames, and the encoded output decoded with libavcodec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SwEncoderTestSupport.h"
#include "VideoEncoder/CVideoEncoderSwDi264.h"

namespace {

// The reference count is looked up under this name, so it has to match the name the encoder loads.
// The tests expect a count of 1 after a good Init, and still 1 after a second one.
constexpr const char* kFile = "di264.dll";
// Init's option string is compared as a whole with this text, so the order and spelling of the
// options count as much as their values. The two %u take minQp and then maxQp: 12 and 45 give
// "qpmin=12:qpmax=45".
constexpr const char* kCommon =
    "bframes=0:rc-lookahead=0:sync-lookahead=0:sliced-threads=0:qpmin=%u:qpmax=%u:partitions=i8x8,i4x4:"
    "slice-max-size=10000:cabac=0:scenecut=40:8x8dct=1:boost-qpoffset=0:rc-needcost=0:ratetol=10:"
    "fast-decide-pskip=0";

// Builds the option string expected for one case. A chroma above 1 expects no options at all,
// 4:2:0 the common text, and 4:4:4 the same text with the chroma offset appended at the end. The
// common text is far below 1024 bytes, so snprintf never cuts it.
std::string Options(u32 chroma, u32 minQp, u32 maxQp) {
    if (chroma > 1) return "";
    char text[1024];
    std::snprintf(text, sizeof text, kCommon, minQp, maxQp);
    return std::string(text) + (chroma == 1 ? ":chroma-qp-offset=2" : "");
}

class Di264Test : public SwEncoderTest {};

}  // namespace

TEST_F(Di264Test, TheLibraryReceivesTheConfigurationAndOptionString) {
    const struct {
        u32 chroma, width, height, peak, fps, qp, minQp, maxQp;
        // 2 goes with 4:2:0 and 15 with 4:4:4. The last row shows that an unknown chroma is passed
        // on as 2 rather than refused.
        i32 colorSpace;
    } cases[] = {
        {VideoChroma::Yuv420, 64, 48, 7001, 30, 23, 12, 45, 2},
        {VideoChroma::Yuv444, 80, 32, 15000, 60, 21, 10, 40, 15},
        {7, 48, 32, 3000, 25, 30, 20, 50, 2},  // chroma not checked: 4:2:0 without options
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chroma);
        // The sink is 4:4:4 for chroma 1 and otherwise 4:2:0, which matches how the encoder treats
        // chroma 7.
        DesktopSink sink(c.width, c.height, c.chroma == 1);
        CVideoEncoderSwDi264 e(&owner, &sink);
        EXPECT_EQ(e.type, u32{EncoderType::Di264});
        VideoEncoderParams p = Params(c.chroma, c.width, c.height);
        p.bitrateKbps = 999;  // not used by this encoder
        p.peakBitrateKbps = c.peak;
        p.frameRate = c.fps;
        p.qp = c.qp;
        p.minQp = c.minQp;
        p.maxQp = c.maxQp;
        p.gop = 17;  // not used either
        ASSERT_TRUE(e.Init(&p));
        // A snapshot taken after Init, so the checks below all look at the same call.
        const Di264TestState s = Di264State();
        EXPECT_STREQ(s.preset, "ultrafast");
        EXPECT_STREQ(s.tune, "zerolatency,screen");
        EXPECT_EQ(std::string(s.options), Options(c.chroma, c.minQp, c.maxQp));
        EXPECT_EQ(s.lastError, 0);
        const Di264Config& k = s.config;
        EXPECT_EQ(k.colorSpace, c.colorSpace);
        EXPECT_EQ(k.width, i32(c.width));
        EXPECT_EQ(k.height, i32(c.height));
        EXPECT_EQ(k.threads, 1);
        EXPECT_EQ(k.fpsNum, i32(c.fps));
        EXPECT_EQ(k.fpsDen, 1);
        EXPECT_EQ(k.timebaseNum, 1);
        // The timebase is one frame long, 1/30 s at 30 fps, which is why the sample's pts can
        // simply count pictures.
        EXPECT_EQ(k.timebaseDen, i32(c.fps));
        EXPECT_EQ(k.annexB, 1);
        // The requested QP travels as the rate factor; the limits minQp and maxQp travel in the
        // option string.
        EXPECT_EQ(k.rateFactor, float(c.qp));
        EXPECT_EQ(k.vbvMaxRateKbps, i32(c.peak));
        // Half a second of the peak rate, halved as an integer: 7001 gives 3500. The value 999 in
        // bitrateKbps would give 499, so taking the wrong rate shows up here.
        EXPECT_EQ(k.vbvBufferKbit, i32(c.peak / 2));
        EXPECT_EQ(k.keyIntMax, 0x4FFFFFFF);
        // What x264 settled on from it.
        if (c.chroma <= 1) {
            EXPECT_EQ(s.settings.qpMin, i32(c.minQp));
            EXPECT_EQ(s.settings.qpMax, i32(c.maxQp));
            EXPECT_EQ(s.settings.bFrames, 0);
            EXPECT_EQ(s.settings.chromaQpOffset, c.chroma == 1 ? 2 : 0);
        }
        // Init also prepares the input sample, in the same format and size as the open encoder;
        // the library refuses a sample that differs from it.
        ASSERT_NE(e.di264Sample, nullptr);
        EXPECT_EQ(e.di264Sample->colorSpace, c.colorSpace);
        EXPECT_EQ(e.di264Sample->width, i32(c.width));
        EXPECT_EQ(e.di264Sample->height, i32(c.height));
        // The whole record is kept, including the bitrate and gop that this encoder does not use.
        EXPECT_EQ(std::memcmp(&e.params, &p, sizeof p), 0);
        EXPECT_EQ(SimLoader::LibraryReferences(kFile), 1);
    }
    // Each pass destroys its encoder at the end of the loop body, so no instance may be left by
    // now.
    EXPECT_EQ(Di264State().counters.live, 0u) << "every instance closed";
}

// The picture reaches the library's sample as the exact planes the source
// wrote; the stream decodes to the desktop, IDR first and where asked, each
// output with QP 0 and a new picture counter.
TEST_F(Di264Test, SamplesCarryTheExactPlanesAndTheOutputDecodes) {
    for (u32 chroma : {u32{VideoChroma::Yuv420}, u32{VideoChroma::Yuv444}}) {
        SCOPED_TRACE(chroma);
        const bool is444 = chroma == VideoChroma::Yuv444;
        const u32 W = 96, H = 64;
        DesktopSink sink(W, H, is444);
        CVideoEncoderSwDi264 e(&owner, &sink);
        VideoEncoderParams p = Params(chroma, W, H);
        p.qp = 12;
        ASSERT_TRUE(e.Init(&p));
        StopFlag stop{false};
        // The counter is compared as a difference, so requests made before this point do not
        // matter.
        const u32 keyRequests = Di264State().counters.keyRequests;
        // Widened before the multiplication. Here it is 96 x 64 = 6144, the unit for the plane
        // offsets below.
        const u64 pixels = u64{W} * H;
        for (int i = 0; i < 8; ++i) {
            if (i == 5) e.forceKeyFrame = true;
            ASSERT_TRUE(e.Encode(&stop));
            EXPECT_FALSE(e.forceKeyFrame) << "consumed";
            // Type 1 marks the requested picture. Picture 0 has type 0 and still comes out as an
            // IDR picture, because a stream starts with one. So two IDR pictures are expected
            // below, but a single key request.
            EXPECT_EQ(Di264State().lastInputType, i == 5 ? 1 : 0) << i;
            // The pts starts at 1 and grows by one for each picture.
            EXPECT_EQ(e.di264Sample->pts, i + 1);
            const std::vector<u8>& in = sink.inputs.back();
            if (is444) {
                // 4:4:4 is one packed plane with four bytes a pixel, so all 24576 bytes are in
                // plane 0.
                EXPECT_EQ(std::memcmp(e.di264Sample->plane[0], in.data(), pixels * 4), 0) << i;
            } else {
                // Y takes bytes 0 to 6143, U the 1536 bytes from 6144 and V the 1536 bytes from
                // 7680, which is pixels * 5 / 4.
                EXPECT_EQ(std::memcmp(e.di264Sample->plane[0], in.data(), pixels), 0) << "Y " << i;
                EXPECT_EQ(std::memcmp(e.di264Sample->plane[1], in.data() + pixels, pixels / 4), 0) << "U " << i;
                EXPECT_EQ(std::memcmp(e.di264Sample->plane[2], in.data() + pixels * 5 / 4, pixels / 4), 0) << "V " << i;
            }
        }
        EXPECT_EQ(Di264State().counters.keyRequests - keyRequests, 1u);
        ASSERT_EQ(sink.outputs.size(), 8u);
        for (std::size_t i = 0; i < sink.outputs.size(); ++i) {
            const DesktopSink::Output& o = sink.outputs[i];
            EXPECT_EQ(o.qp, 0);
            EXPECT_LE(o.tStart, o.tInput);
            // The caller's own stop flag is handed through, compared by address.
            EXPECT_EQ(o.stop, &stop);
            const std::vector<int> types = swtest::NalTypes(o.data.data(), o.data.size());
            EXPECT_EQ(swtest::HasNal(types, swtest::kNalIdr), i == 0 || i == 5) << i;
        }
        swtest::ExpectDecodesToMovingPicture(sink.Units(), int(W), int(H), is444, 30.0);
    }
}

TEST_F(Di264Test, H265IsRefusedBeforeTheLibraryIsLoaded) {
    DesktopSink sink(64, 48, false);
    const std::string opened = Di264State().options;
    // Neither H265, Raw nor the unnamed value 3 is accepted. The expected line is made of the
    // codec's name and the chroma, which is 4:4:4 in each pass.
    for (u32 codec : {u32{VideoCodec::H265}, u32{VideoCodec::Raw}, 3u}) {
        log.Clear();
        CVideoEncoderSwDi264 e(&owner, &sink);
        VideoEncoderParams p = Params(VideoChroma::Yuv444, 64, 48);
        p.codec = codec;
        EXPECT_FALSE(e.Init(&p));
        const std::string name = codec == VideoCodec::H265 ? "H265" : codec == VideoCodec::Raw ? "RAW" : "Unknown";
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"[EncDi264] not support " + name + "-444"});
        // No library reference exists although Init ran, so the codec is checked before the load.
        EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0);
    }
    CVideoEncoderSwDi264 noSink(&owner, nullptr);
    const VideoEncoderParams p = Params(VideoChroma::Yuv420, 64, 48);
    EXPECT_FALSE(noSink.Init(&p));
    EXPECT_FALSE(noSink.Init(nullptr));
    // The one line counted here is left from the last pass of the loop, as the log is not cleared
    // in between.
    EXPECT_EQ(log.Lines().size(), 1u) << "null record and null sink log nothing";
    EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0);
}

// Every failure leaves nothing behind; only a failed load is logged.
TEST_F(Di264Test, LoadFailuresMissingEntryPointsAndARefusedOpen) {
    DesktopSink sink(64, 48, false);
    const VideoEncoderParams p = Params(VideoChroma::Yuv420, 64, 48);
    for (const LoadFault& c : LoadFaults("[EncDi264] failed to load di264 dll", 6)) {
        SCOPED_TRACE(testing::Message() << c.fault << " " << c.call);
        CVideoEncoderSwDi264 e(&owner, &sink);
        // Init runs with the fault active. The encoder's pointers must be null afterwards, so that
        // nothing points into an unloaded library or at a freed configuration.
        ExpectInitFailsUnder(c, e, p);
        EXPECT_EQ(e.di264Module, nullptr);
        EXPECT_EQ(e.di264Config, nullptr);
    }
    // Drops the lines of the load failures above, so that the empty log checked below speaks for
    // the refused open alone.
    log.Clear();
    const VideoEncoderParams odd = Params(VideoChroma::Yuv420, 63, 48);  // I420 needs even sides
    CVideoEncoderSwDi264 e(&owner, &sink);
    EXPECT_FALSE(e.Init(&odd));
    // A non-zero error shows that the library was loaded and did the refusing, not an earlier
    // check in Init.
    EXPECT_NE(Di264State().lastError, 0);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(e.di264Handle, nullptr);
    EXPECT_EQ(e.di264Config, nullptr);
    EXPECT_EQ(e.di264Sample, nullptr);
    EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0);
}

TEST_F(Di264Test, InitAgainClosesTheFirstInstanceAndAFailureKeepsTheLastRecord) {
    DesktopSink sink(64, 48, false);
    CVideoEncoderSwDi264 e(&owner, &sink);
    const VideoEncoderParams first = Params(VideoChroma::Yuv420, 64, 48);
    VideoEncoderParams second = Params(VideoChroma::Yuv444, 32, 32);
    ASSERT_TRUE(e.Init(&first));
    // Taken between the two Inits, so the difference of one covers just the second call.
    const SwEncoderCounters before = Di264State().counters;
    ASSERT_TRUE(e.Init(&second));
    EXPECT_EQ(Di264State().counters.closed, before.closed + 1);
    EXPECT_EQ(Di264State().counters.live, 1u);
    EXPECT_EQ(SimLoader::LibraryReferences(kFile), 1);
    // The codec is refused, yet the running instance is closed and the library released: Init
    // tears down the old state before it looks at the new record.
    second.codec = VideoCodec::H265;
    EXPECT_FALSE(e.Init(&second));
    EXPECT_EQ(Di264State().counters.live, 0u);
    EXPECT_EQ(SimLoader::LibraryReferences(kFile), 0);
    EXPECT_EQ(e.params.width, 32u);
    EXPECT_EQ(e.params.chroma, u32{VideoChroma::Yuv444});
}

// A failed input is the host's to hear unless the source is stopping; so is a
// failed encode, once, as EncoderFailed, and either ends the loop.
TEST_F(Di264Test, FailedInputsAndEncodesEndTheLoopWithOneEvent) {
    DesktopSink sink(64, 48, false);
    CVideoEncoderSwDi264 e(&owner, &sink);
    const VideoEncoderParams p = Params(VideoChroma::Yuv420, 64, 48);
    ASSERT_TRUE(e.Init(&p));
    StopFlag stop{false};
    // Any non-zero answer is a failed input. Encode returns false and passes this very code to the
    // host.
    sink.inputAnswer = -104;
    EXPECT_FALSE(e.Encode(&stop));
    stop = true;
    EXPECT_FALSE(e.Encode(&stop));
    // One event after two failed steps: the second ran with the stop flag set, so its code was
    // dropped.
    EXPECT_EQ(sink.events, std::vector<i32>{-104});

    sink.inputAnswer = 0;
    sink.events.clear();
    stop = false;
    // The encoder was opened for a width of 64. Input works again, so the step now fails in the
    // encode itself.
    e.di264Sample->width = 62;  // a sample the open encoder refuses
    log.Clear();
    EXPECT_FALSE(e.Encode(&stop));
    EXPECT_EQ(sink.events, std::vector<i32>{VideoStatus::EncoderFailed});
    EXPECT_TRUE(sink.outputs.empty());
    // A refused picture is told to the host and not logged. CVideoEncoderSwX264 does the opposite:
    // it logs the failure and sends no event.
    EXPECT_TRUE(log.Lines().empty());
    stop = true;
    EXPECT_FALSE(e.Encode(&stop));
    EXPECT_EQ(sink.events.size(), 1u) << "not while stopping";
}
