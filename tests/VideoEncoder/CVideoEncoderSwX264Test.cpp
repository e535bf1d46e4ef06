// The x264-wrapper encoder against the library itself: the record and planes
// it receives, loading and its failures, key-frame requests, and the encoded
// output decoded with libavcodec.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "SimFaults.h"
#include "SwEncoderTestSupport.h"
#include "VideoEncoder/CVideoEncoderSwX264.h"

namespace {

// SimLoader counts references by this name, so it must be the one the encoder loads.
constexpr const char* kFile = "rev264aduvizavev.dll";

class X264Test : public SwEncoderTest {};

// What an Init must have handed the library: the record of the wrapper's
// layout, filled from the twelve values.
Qvx264Config ExpectedRecord(const VideoEncoderParams& p) {
    // Starts from zero because the result is compared byte by byte: a field not set below is
    // expected to be zero in the library's copy too.
    Qvx264Config c{};
    c.colorSpace = p.chroma == VideoChroma::Yuv444 ? 15 : 2;
    c.width = p.width;
    c.height = p.height;
    c.qp = float(p.qp);
    // Integer halving: 3001 gives 1500.
    c.vbvBufferKbit = i32(p.bitrateKbps / 2);
    c.vbvMaxRateKbps = p.bitrateKbps;
    // Threads and slice size are constants of the encoder and do not depend on the record.
    c.threads = 1;
    c.sliceMaxSize = 10000;
    c.gop = p.gop;
    c.minQp = p.minQp;
    c.maxQp = p.maxQp;
    c.frameRate = p.frameRate;
    return c;
}

}  // namespace

TEST_F(X264Test, TheLibraryReceivesTheRecordAndTheInputPlanes) {
    VideoEncoderParams a = Params(VideoChroma::Yuv420, 64, 48);
    a.bitrateKbps = 3001;
    a.peakBitrateKbps = 7777;  // not used by this encoder
    a.frameRate = 30;
    a.qp = 23;
    a.minQp = 12;
    a.maxQp = 45;
    VideoEncoderParams b = Params(VideoChroma::Yuv444, 80, 32);
    b.bitrateKbps = 5000;
    b.frameRate = 60;
    b.qp = 18;
    b.minQp = 5;
    b.maxQp = 40;
    b.gop = 120;
    // The two records differ in chroma, size, rates and QP limits, so a value left from the first
    // pass would show in the second.
    for (const VideoEncoderParams& p : {a, b}) {
        SCOPED_TRACE(p.chroma);
        const bool is444 = p.chroma == VideoChroma::Yuv444;
        DesktopSink sink(p.width, p.height, is444);
        CVideoEncoderSwX264 e(&owner, &sink);
        EXPECT_EQ(e.type, u32{EncoderType::X264});
        // The library counts record calls across encoders, so the test looks for a growth of one
        // rather than a fixed number.
        const u32 inits = X264State().inits;
        ASSERT_TRUE(e.Init(&p));
        const Qvx264TestState s = X264State();
        EXPECT_EQ(s.inits, inits + 1);
        const Qvx264Config want = ExpectedRecord(p);
        // Covers the fields that have no check of their own. The single checks after it tell which
        // value is off, and those on settings show what the library made of the record.
        EXPECT_EQ(std::memcmp(&s.config, &want, sizeof want), 0) << "the 68-byte record";
        EXPECT_EQ(s.config.colorSpace, is444 ? 15u : 2u);
        EXPECT_EQ(s.config.vbvBufferKbit, i32(p.bitrateKbps / 2));
        EXPECT_EQ(s.settings.width, i32(p.width));
        EXPECT_EQ(s.settings.height, i32(p.height));
        EXPECT_EQ(s.settings.vbvMaxRateKbps, i32(p.bitrateKbps));
        EXPECT_EQ(s.settings.bFrames, 0);
        EXPECT_EQ(s.liveBuffers, 1u) << "the input buffer comes from the library";
        EXPECT_EQ(std::memcmp(&e.params, &p, sizeof p), 0);
        EXPECT_EQ(e.allocFlag, 0u);
        EXPECT_EQ(SimLoader::LibraryReferences(kFile), 1);

        // The planes the library reads are the buffer the sink fills.
        const u64 pixels = u64{p.width} * p.height;
        // Init must have given the library its buffer already, before any picture is encoded.
        ASSERT_NE(e.inputBuffer, nullptr);
        EXPECT_EQ(e.x264GetPlaneAddr(e.x264Handle, 0), e.inputBuffer);
        // For 64x48 there are 3072 pixels, so U starts at offset 3072 and V at 3072 + 768 = 3840.
        // 4:4:4 is packed into plane 0, so planes 1 and 2 are null.
        EXPECT_EQ(e.x264GetPlaneAddr(e.x264Handle, 1), is444 ? nullptr : e.inputBuffer + pixels);
        EXPECT_EQ(e.x264GetPlaneAddr(e.x264Handle, 2), is444 ? nullptr : e.inputBuffer + pixels + pixels / 4);
        StopFlag stop{false};
        ASSERT_TRUE(e.Encode(&stop));
        ASSERT_EQ(sink.inputs.size(), 1u);
        // The buffer still holds the picture the sink wrote, so the input is neither moved nor
        // converted on its way to the library.
        EXPECT_TRUE(std::equal(sink.inputs[0].begin(), sink.inputs[0].end(), e.inputBuffer));
        // This encoder leaves the base's frame counters alone, even after a finished picture.
        EXPECT_EQ(e.framesSubmitted, 0u);
        EXPECT_EQ(e.framesOutput, 0u);
    }
    // Read after the loop, when the destructors of both encoders have run.
    EXPECT_EQ(X264State().liveBuffers, 0u) << "freed with the encoder";
    EXPECT_EQ(X264State().counters.live, 0u);
}

// 4:2:0 and 4:4:4 output decodes to the desktop the sink handed over, the
// first picture and every requested one an IDR picture, each once.
TEST_F(X264Test, OutputDecodesToTheDesktopWithKeyFramesWhereAsked) {
    for (u32 chroma : {u32{VideoChroma::Yuv420}, u32{VideoChroma::Yuv444}}) {
        SCOPED_TRACE(chroma);
        const bool is444 = chroma == VideoChroma::Yuv444;
        DesktopSink sink(96, 64, is444);
        CVideoEncoderSwX264 e(&owner, &sink);
        VideoEncoderParams p = Params(chroma, 96, 64);
        p.qp = 12;
        ASSERT_TRUE(e.Init(&p));
        StopFlag stop{false};
        // Counters are compared between two snapshots, so the pictures of the other chroma do not
        // count.
        const Qvx264TestState before = X264State();
        for (int i = 0; i < 8; ++i) {
            // The request is set ahead of Encode, which must clear it. If it stayed set, picture 6
            // would be a key picture as well.
            if (i == 5) e.forceKeyFrame = true;
            ASSERT_TRUE(e.Encode(&stop));
            // Picture 0 is not requested as a key picture and becomes one because the stream
            // starts there. That is why one request goes with two IDR pictures.
            EXPECT_EQ(X264State().lastPictureType, i == 5 ? 1u : 0u) << i;
            EXPECT_FALSE(e.forceKeyFrame) << "consumed";
        }
        const Qvx264TestState after = X264State();
        EXPECT_EQ(after.counters.keyRequests - before.counters.keyRequests, 1u) << "one request, one key picture";
        ASSERT_EQ(sink.outputs.size(), 8u);
        for (std::size_t i = 0; i < sink.outputs.size(); ++i) {
            const DesktopSink::Output& o = sink.outputs[i];
            const std::vector<int> types = swtest::NalTypes(o.data.data(), o.data.size());
            EXPECT_EQ(swtest::HasNal(types, swtest::kNalIdr), i == 0 || i == 5) << i;
            EXPECT_LE(o.tStart, o.tInput);
            // The QP comes from the library and must lie within the record's limits, whereas the
            // di264 encoder reports 0 for each picture.
            EXPECT_GE(o.qp, i32(p.minQp)) << "the library's QP";
            EXPECT_LE(o.qp, i32(p.maxQp));
            EXPECT_EQ(o.stop, &stop);
        }
        swtest::ExpectDecodesToMovingPicture(sink.Units(), 96, 64, is444, 30.0);
    }
}

TEST_F(X264Test, RefusesWhatItCannotEncodeBeforeLoadingAnything) {
    // Codec and chroma are both checked, and the line names both. An unknown chroma such as 2 is
    // refused even with H264, while the di264 encoder takes it as 4:2:0.
    const struct {
        u32 codec, chroma;
        const char* line;
    } cases[] = {
        {VideoCodec::H265, VideoChroma::Yuv420, "[EncX264] not support H265-420"},
        {VideoCodec::H265, VideoChroma::Yuv444, "[EncX264] not support H265-444"},
        {VideoCodec::Raw, VideoChroma::Yuv420, "[EncX264] not support RAW-420"},
        {VideoCodec::H264, 2, "[EncX264] not support H264-Unknown"},
        {7, 9, "[EncX264] not support Unknown-Unknown"},
    };
    DesktopSink sink(64, 48, false);
    const u32 inits = X264State().inits;
    for (const auto& c : cases) {
        // Cleared for each case, so that the comparison proves exactly one line for each refusal.
        log.Clear();
        CVideoEncoderSwX264 e(&owner, &sink);
        VideoEncoderParams p = Params(c.chroma, 64, 48);
        p.codec = c.codec;
        EXPECT_FALSE(e.Init(&p)) << c.line;
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0);
        // The record is stored on success alone, so a refused one leaves the 1920 set by the base.
        EXPECT_EQ(e.params.width, 1920u) << "the defaults stay";
    }
    CVideoEncoderSwX264 noSink(&owner, nullptr);
    const VideoEncoderParams p = Params(VideoChroma::Yuv420, 64, 48);
    EXPECT_FALSE(noSink.Init(&p));
    CVideoEncoderSwX264 e(&owner, &sink);
    EXPECT_FALSE(e.Init(nullptr));
    // This is the line of the last case above; the two Inits since then added none.
    EXPECT_EQ(log.Lines().size(), 1u) << "null record and null sink log nothing";
    EXPECT_EQ(X264State().inits, inits) << "the library never saw a record";
}

// Every failure of Init leaves the encoder torn down: no library, instance
// or buffer. Only a failed load is logged.
TEST_F(X264Test, LoadFailuresAndMissingEntryPoints) {
    DesktopSink sink(64, 48, false);
    const VideoEncoderParams p = Params(VideoChroma::Yuv420, 64, 48);
    // Each of the ten lookups.
    for (const LoadFault& c : LoadFaults("[EncX264] failed to load x264 dll", 10)) {
        SCOPED_TRACE(testing::Message() << c.fault << " " << c.call);
        CVideoEncoderSwX264 e(&owner, &sink);
        ExpectInitFailsUnder(c, e, p);
        EXPECT_EQ(e.x264Module, nullptr);
        // An entry point kept after the unload would point into a library that is gone, so the
        // looked-up functions are reset together with the module.
        EXPECT_EQ(e.x264Init, nullptr);
        EXPECT_EQ(e.outputBuffer, nullptr);
    }
    // A size the library refuses: no instance, nothing kept.
    CVideoEncoderSwX264 e(&owner, &sink);
    // A width of 0 gets past the codec and chroma check, so the library is loaded first and must
    // be released again after the refusal.
    const VideoEncoderParams odd = Params(VideoChroma::Yuv420, 0, 48);
    EXPECT_FALSE(e.Init(&odd));
    EXPECT_EQ(e.x264Handle, nullptr);
    EXPECT_EQ(X264State().liveBuffers, 0u);
    EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0);
}

// A second Init unloads and reloads; a failed one leaves nothing and keeps
// the last good record.
TEST_F(X264Test, InitAgainStartsOverAndAFailureKeepsTheLastRecord) {
    DesktopSink sink(64, 48, false);
    CVideoEncoderSwX264 e(&owner, &sink);
    const VideoEncoderParams first = Params(VideoChroma::Yuv420, 64, 48);
    VideoEncoderParams second = Params(VideoChroma::Yuv444, 32, 32);
    ASSERT_TRUE(e.Init(&first));
    // Counts instances opened so far, so that the second Init can be seen to open a new one
    // instead of reusing the first.
    const u32 opened = X264State().counters.opened;
    ASSERT_TRUE(e.Init(&second));
    EXPECT_EQ(X264State().counters.opened, opened + 1);
    EXPECT_EQ(X264State().counters.live, 1u) << "the first instance is gone";
    // One buffer, not two: the 4:2:0 buffer was given back before the one for 4:4:4 was made.
    EXPECT_EQ(X264State().liveBuffers, 1u);
    EXPECT_EQ(SimLoader::LibraryReferences(kFile), 1) << "unloaded and loaded again";
    EXPECT_EQ(e.params.width, 32u);
    // Only the codec changes. The refusal still takes down the running 4:4:4 instance, as the
    // checks for zero show.
    second.codec = VideoCodec::H265;
    EXPECT_FALSE(e.Init(&second));
    EXPECT_EQ(X264State().counters.live, 0u);
    EXPECT_EQ(X264State().liveBuffers, 0u);
    EXPECT_EQ(SimLoader::LibraryReferences(kFile), 0);
    EXPECT_EQ(e.params.width, 32u);
    // The codec tells the stored record from the refused one; the width is 32 in both.
    EXPECT_EQ(e.params.codec, u32{VideoCodec::H264});
}

TEST_F(X264Test, AFailedInputEndsTheStepAndReachesTheHostUnlessStopping) {
    DesktopSink sink(64, 48, false);
    CVideoEncoderSwX264 e(&owner, &sink);
    const VideoEncoderParams p = Params(VideoChroma::Yuv420, 64, 48);
    ASSERT_TRUE(e.Init(&p));
    // Remembered to prove that a failed input stops the step before the library is asked to
    // encode.
    const u32 pictures = X264State().counters.pictures;
    StopFlag stop{false};
    sink.inputAnswer = VideoStatus::CaptureFailed;
    EXPECT_FALSE(e.Encode(&stop));
    EXPECT_EQ(sink.events, std::vector<i32>{VideoStatus::CaptureFailed});
    stop = true;
    EXPECT_FALSE(e.Encode(&stop));
    // The second failure adds no event, because the stop flag is set: the host is already ending
    // the source.
    EXPECT_EQ(sink.events.size(), 1u);
    EXPECT_TRUE(sink.outputs.empty());
    EXPECT_EQ(X264State().counters.pictures, pictures) << "nothing encoded";
}

// An encoded picture larger than width x height bytes (headers and a noisy
// key picture of a tiny size) arrives whole, in a grown buffer.
TEST_F(X264Test, APictureLargerThanTheOutputBufferArrivesWhole) {
    // Replaces the desktop with noise, which hardly compresses, so that even a 16x16 picture
    // exceeds its 256-byte output buffer.
    struct NoisySink : DesktopSink {
        NoisySink() : DesktopSink(16, 16, true) {}
        i32 GetInputFrame(u8* dst, const StopFlag*) override {
            // The seed grows with the number of pictures handed out (12345, 12346, 12347). Each
            // picture therefore differs from the one before and gives prediction little to reuse,
            // yet every run gets the same data.
            u32 seed = 12345 + u32(inputs.size());
            // A linear congruential generator; the unsigned product wraps modulo 2^32. Bits 16 to
            // 23 are used because the low bits of such a generator repeat after short periods.
            for (u32 i = 0; i < 16 * 16 * 4; ++i) dst[i] = u8((seed = seed * 1103515245 + 12345) >> 16);
            inputs.emplace_back(dst, dst + 16 * 16 * 4);
            return 0;
        }
    } sink;
    CVideoEncoderSwX264 e(&owner, &sink);
    VideoEncoderParams p = Params(VideoChroma::Yuv444, 16, 16);
    p.qp = 0;
    // The lower limit goes to 0 with the QP, so that it cannot raise the QP and shrink the output.
    p.minQp = 0;
    ASSERT_TRUE(e.Init(&p));
    // The buffer starts with width x height bytes, 16 x 16 = 256, whatever the chroma.
    EXPECT_EQ(e.outputBufferSize, 256u);
    StopFlag stop{false};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(e.Encode(&stop));
    ASSERT_EQ(sink.outputs.size(), 3u);
    EXPECT_GT(sink.outputs[0].data.size(), 256u) << "the case this test is about";
    std::size_t largest = 0;
    for (const auto& o : sink.outputs) largest = std::max(largest, o.data.size());
    // The buffer grows to exactly the size needed, without reserve, and does not shrink for a
    // smaller picture later.
    EXPECT_EQ(e.outputBufferSize, largest);
    swtest::H264Decoder decoder;
    for (const auto& o : sink.outputs) EXPECT_TRUE(decoder.Send(o.data.data(), o.data.size()));
    // A decoder can hold pictures back until it is told that the stream has ended, so the count is
    // read after the flush.
    decoder.Flush();
    EXPECT_EQ(decoder.Pictures().size(), 3u) << "every picture whole";
}

// The library's failed encode holds no picture: nothing is delivered, once
// logged, and the next picture goes through.
TEST_F(X264Test, AFailedEncodeIsNotDeliveredAsAFrame) {
    DesktopSink sink(64, 48, false);
    CVideoEncoderSwX264 e(&owner, &sink);
    const VideoEncoderParams p = Params(VideoChroma::Yuv420, 64, 48);
    ASSERT_TRUE(e.Init(&p));
    StopFlag stop{false};
    ASSERT_TRUE(e.Encode(&stop));
    // Keeps the address of the V plane so that it can be put back; the memory stays with its
    // owner.
    u8* const chroma = e.x264GetPlaneAddr(e.x264Handle, 2);
    e.x264SetPlaneBuffer(e.x264Handle, 2, nullptr);  // the library refuses to encode
    log.Clear();
    // True although nothing was encoded: the loop goes on after a failed picture. The di264
    // encoder returns false here and ends the loop.
    EXPECT_TRUE(e.Encode(&stop));
    // The second failure in a row must not add another log line.
    EXPECT_TRUE(e.Encode(&stop));
    EXPECT_EQ(sink.outputs.size(), 1u) << "no frame of the failed encodes";
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[EncX264] failed to encode frame, -1"});
    // With the plane back, the same instance encodes again; no new Init is needed.
    e.x264SetPlaneBuffer(e.x264Handle, 2, chroma);
    EXPECT_TRUE(e.Encode(&stop));
    ASSERT_EQ(sink.outputs.size(), 2u);
    EXPECT_FALSE(sink.outputs[1].data.empty());
}

// Two software sources of one process set their x264 encoders up on two
// threads at the same moment: each encodes with its own settings (its chroma,
// its size, its fixed QP), never with the other's. The two Inits go in step
// through the entry-point lookups (each lookup waits until both encoders are
// at it), so both reach the library's set-up calls together.
TEST_F(X264Test, EncodersSetUpOnTwoThreadsAtOnceKeepTheirOwnSettings) {
    struct Side {
        u32 chroma, width, height, qp;
    };
    // The sides differ in chroma, size and QP, so a setting taken from the other encoder shows in
    // the profile, the decoded size or the reported QP.
    const Side sides[2] = {{VideoChroma::Yuv420, 96, 64, 20}, {VideoChroma::Yuv444, 64, 48, 33}};
    // Has to cover every lookup of an Init. With fewer releases, both threads would stay held and
    // the joins below would not return.
    constexpr int kLookups = 10;
    constexpr int kPictures = 3;
    // Repeated because a clash between the threads depends on timing and may not show in a single
    // round.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<DesktopSink::Output> outputs[2];
        // Each thread writes its own element of ready and outputs, and the main thread reads them
        // after the joins, so they need no lock.
        bool ready[2] = {};
        std::atomic<int> finished{0};
        SimFaults::Reset();
        // Armed before the threads start, so that the very first lookup is already held.
        SimFaults::Arm(SimFault::Hold("GetProcAddress").Times(-1));
        std::thread threads[2];
        // The index is captured by value, since the loop changes it while the threads run. The
        // rest is captured by reference and outlives the threads, which are joined in this round.
        for (int t = 0; t < 2; ++t)
            threads[t] = std::thread([&, t] {
                const Side& side = sides[t];
                VideoEncoderParams p = Params(side.chroma, side.width, side.height);
                // Equal limits pin the QP, so every output must report exactly this value: 20 on
                // one side and 33 on the other.
                p.qp = p.minQp = p.maxQp = side.qp;
                DesktopSink sink(side.width, side.height, side.chroma == VideoChroma::Yuv444);
                CVideoEncoderSwX264 e(&owner, &sink);
                ready[t] = e.Init(&p);
                StopFlag stop{false};
                for (int i = 0; i < kPictures && ready[t]; ++i) ready[t] = e.Encode(&stop);
                // Copied out because the sink ends with the thread's function.
                outputs[t] = sink.outputs;
                // Counted last, also when Init failed. Then fewer lookups are made, and this count
                // is what lets the main thread stop waiting for them.
                ++finished;
            });
        // Lookup n of both: 2n calls made, both waiting in the last two.
        for (int n = 1; n <= kLookups; ++n) {
            while (SimFaults::Calls("GetProcAddress") < 2 * n && finished.load() == 0) std::this_thread::yield();
            SimFaults::ReleaseHeld();
        }
        for (std::thread& t : threads) t.join();
        SimFaults::Reset();
        for (int t = 0; t < 2; ++t) {
            SCOPED_TRACE(testing::Message() << "thread " << t);
            const Side& side = sides[t];
            const bool is444 = side.chroma == VideoChroma::Yuv444;
            ASSERT_TRUE(ready[t]);
            ASSERT_EQ(outputs[t].size(), std::size_t{kPictures});
            ASSERT_FALSE(outputs[t][0].data.empty());
            const int profile = swtest::SpsProfile(outputs[t][0].data.data(), outputs[t][0].data.size());
            // 244 is the High 4:4:4 Predictive profile of H.264. The comparison works both ways:
            // the 4:4:4 side must have it and the 4:2:0 side must not.
            EXPECT_EQ(profile == 244, is444) << "profile " << profile;
            std::vector<std::vector<u8>> units;
            for (const DesktopSink::Output& o : outputs[t]) {
                EXPECT_EQ(o.qp, i32(side.qp));
                units.push_back(o.data);
            }
            swtest::ExpectDecodesToMovingPicture(units, int(side.width), int(side.height), is444, 30.0);
        }
    }
}
