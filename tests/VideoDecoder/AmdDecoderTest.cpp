// The AMD decoder over the simulated AMD media runtime: its set-up and what
// its failures clear, pictures equal to libavcodec's decode of the same
// stream, the pitch and plane offsets the runtime hands out, and its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../Helper/GpuMachine.h"
#include "../Runtimes/RuntimeTestSupport.h"
#include "DoZevivArerAz.h"
#include "HwCodecTestSupport.h"
#include "Interface/HostCallbacks.h"
#include "LogCapture.h"
#include "SimCodecRecord.h"
#include "SimCodecScript.h"
#include "SimEncodeSession.h"
#include "SimMachineTest.h"
#include "VideoDecoder/CVideoDecoderHwAmd.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "WinLoader.h"

namespace {

constexpr u32 H264 = VideoCodec::H264, H265 = VideoCodec::H265;
constexpr u32 Y420 = VideoChroma::Yuv420, Y444 = VideoChroma::Yuv444;
// Expected lists of cleared codecs in these tests name H.265 before H.264, because they are
// compared as whole vectors, order included.
constexpr int kDecH265 = static_cast<int>(HwCodec::AmdDecodeH265);
constexpr int kDecH264 = static_cast<int>(HwCodec::AmdDecodeH264);

// Keeps each picture as the player would read it: NV12 at the reported pitch.
class PictureSink : public IVideoDecoderEvent {
public:
    // Copies the visible bytes out, so a later picture written to the same memory cannot alter an
    // earlier result. The sink's w and h must be set before decoding, since with h at 0 both loops
    // keep nothing.
    void OnDecodedFrame(const u8* picture, u32 pitch) override {
        pitches.push_back(pitch);
        Nv12 n;
        for (u32 r = 0; r < h; ++r) n.y.insert(n.y.end(), picture + r * pitch, picture + r * pitch + w);
        // Chroma starts h full rows of pitch after the luma. At 96x64 with pitch 256 that is byte
        // 16384, followed by 32 rows of which the first 96 bytes, 48 interleaved pairs, are kept.
        for (u32 r = 0; r < h / 2; ++r)
            n.uv.insert(n.uv.end(), picture + (h + r) * pitch, picture + (h + r) * pitch + w);
        pictures.push_back(std::move(n));
    }
    u32 w = 0, h = 0;
    std::vector<u32> pitches;
    std::vector<Nv12> pictures;
};

// A real stream from the shared engine: frames pictures, IDR every gop.
std::vector<std::vector<u8>> Stream(u32 codec, u32 w, u32 h, int frames, u32 gop = 0) {
    SimEncodeConfig c;
    c.codec = codec == H265 ? SimCodec::H265 : SimCodec::H264;
    c.width = w;
    c.height = h;
    c.gop = gop;
    std::string error;
    // A failed open gives null and its reason in error. The check is an EXPECT because ASSERT
    // macros need a function that returns void, and the loop condition then keeps a null session
    // from being used.
    auto s = SimEncodeSession::Open(c, SimCodecLimits{}, &error);
    EXPECT_NE(s, nullptr) << error;
    std::vector<std::vector<u8>> aus;
    for (int i = 0; s && i < frames; ++i) {
        const Nv12 n = ToNv12(TestPicture(w, h, i));
        SimPictureView v;
        v.layout = SimLayout::NV12;
        v.width = w;
        v.height = h;
        v.plane[0] = n.y.data();
        v.plane[1] = n.uv.data();
        v.pitch[0] = v.pitch[1] = w;
        // Packets are gathered per picture and appended in order, so the list stays in decoding
        // order however many packets one call yields.
        std::vector<SimPacket> out;
        EXPECT_TRUE(s->Encode(v, false, &out, &error)) << error;
        for (SimPacket& p : out) aus.push_back(std::move(p.bytes));
    }
    return aus;
}

// libavcodec's decode of the stream, as NV12.
std::vector<Nv12> Reference(u32 codec, const std::vector<std::vector<u8>>& aus) {
    PlainDecoder d(codec == H265 ? SimCodec::H265 : SimCodec::H264);
    std::vector<Nv12> out;
    for (const auto& au : aus) {
        Planes444 p;
        int format = 0;
        // Input that completes no picture adds nothing, so the result can be shorter than the
        // stream. Callers therefore compare the picture counts before they index.
        if (!d.Decode(au, &p, &format)) continue;
        Nv12 n{p.y, std::vector<u8>(p.w * p.h / 2)};
        for (u32 r = 0; r < p.h / 2; ++r)
            for (u32 c = 0; c < p.w / 2; ++c) {
                // Interleaves two half-width planes into rows of the full width. At width 96, row
                // 1 and column 2 read sample 50 of each plane and write U to byte 100 and V to
                // byte 101.
                n.uv[r * p.w + 2 * c] = p.u[r * (p.w / 2) + c];
                n.uv[r * p.w + 2 * c + 1] = p.v[r * (p.w / 2) + c];
            }
        out.push_back(std::move(n));
    }
    return out;
}

// The braces zero the whole structure first, so a field not named here reaches Open as 0.
VideoDecoderParams Params(u32 codec, u32 w, u32 h, u32 chroma = Y420) {
    VideoDecoderParams p{};
    p.codec = codec;
    p.chroma = chroma;
    p.width = w;
    p.height = h;
    return p;
}

// Gives each test a simulated machine, a loaded AMD runtime, fresh codec flags and a captured log.
// Tests obtain a decoder through Opened when the open has to succeed and build their own when it
// has to fail.
class AmdDecoderTest : public SimMachineTest {
protected:
    // The log callback is registered under this key and the owner carries the same one, which is
    // how the decoder's lines reach this fixture's log.
    static constexpr u32 kKey = 0xDA3D;
    void SetUp() override {
        SimMachineTest::SetUp();
        UseGpuMachine(Machine(), 0x1002);
        ASSERT_NO_FATAL_FAILURE(LoadAmdRuntime());
        // The usable flags live outside the decoder, so a failure in one test would make a later
        // open refuse the codec. They are reset here and again in TearDown.
        ResetHwCodecUsable();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        // The decoder goes first, while the log callback and the simulated machine it may still
        // use are in place.
        decoder.reset();
        VcUnregisterCallbacks(kKey);
        ResetHwCodecUsable();
        SimMachineTest::TearDown();
    }
    // Builds a decoder, tells the sink the picture size and opens for 4:2:0. A second call
    // destroys the decoder of the first, so a reference returned earlier must not be used after
    // it.
    CVideoDecoderHwAmd& Opened(u32 codec, u32 w, u32 h) {
        decoder = std::make_unique<CVideoDecoderHwAmd>(&owner, &sink);
        sink.w = w;
        sink.h = h;
        const VideoDecoderParams p = Params(codec, w, h);
        EXPECT_EQ(decoder->Open(&p), 0);
        return *decoder;
    }
    static std::vector<int> Cleared() { return ClearedHwCodecs(); }

    CVideoObject owner{kKey};
    LogCapture log;
    PictureSink sink;
    // Declared after the owner, the log and the sink, so it is destroyed before them; it holds
    // pointers to the owner and the sink.
    std::unique_ptr<CVideoDecoderHwAmd> decoder;
};

}  // namespace

TEST_F(AmdDecoderTest, OpensTheComponentOfTheCodecInLowLatency) {
    for (u32 codec : {H264, H265}) {
        CVideoDecoderHwAmd& d = Opened(codec, 96, 64);
        EXPECT_EQ(d.type, 2u);
        EXPECT_EQ(d.outputFormat, static_cast<u32>(VideoPictureFormat::Nv12));
        EXPECT_EQ(d.width, 96u);
        auto r = SimCodecRecords::Last("AMD", "decode");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Value("component"), codec == H264 ? "AMFVideoDecoderUVD_H264_AVC" : "AMFVideoDecoderHW_H265_HEVC");
        // The whole record is compared, so an extra, missing or reordered set-up step fails the
        // test. The component is copied from the record because the line above has already checked
        // it.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"adapter", "1"}, {"component", *r->Value("component")}, {"ReorderMode", "2"}, {"TimestampMode", "2"},
            {"Init", "NV12 96x64"}};
        EXPECT_EQ(r->Entries(), expected);
    }
    // Both decoders of the loop must be released by now: the first when Opened replaced it, the
    // second by this reset.
    decoder.reset();
    EXPECT_EQ(SimCodecRecords::OpenCount("AMD"), 0u);
}

TEST_F(AmdDecoderTest, DecodedPicturesEqualLibavcodecsDecode) {
    // 72x40 is not a multiple of the 16-sample macroblock, so H.264 codes it as 80x48 with
    // cropping. The picture must still come out at 72x40.
    const struct {
        u32 codec, w, h;
    } cases[] = {{H264, 96, 64}, {H265, 96, 64}, {H264, 72, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codec) + " " + std::to_string(c.w));
        // One sink serves all the cases, so pictures of the previous case would spoil the counts
        // below.
        sink.pictures.clear();
        sink.pitches.clear();
        CVideoDecoderHwAmd& d = Opened(c.codec, c.w, c.h);
        const auto aus = Stream(c.codec, c.w, c.h, 5);
        for (const auto& au : aus) ASSERT_EQ(d.Decode(au.data(), static_cast<u32>(au.size())), 0);
        const auto expected = Reference(c.codec, aus);
        ASSERT_EQ(sink.pictures.size(), expected.size());
        ASSERT_EQ(expected.size(), 5u) << "low latency: every picture comes back from its own input";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(sink.pictures[i].y, expected[i].y) << i;
            EXPECT_EQ(sink.pictures[i].uv, expected[i].uv) << i;
        }
        EXPECT_EQ(d.framesIn, 5u);
        EXPECT_EQ(d.framesOut, 5u);
        for (u32 pitch : sink.pitches) EXPECT_EQ(pitch, 256u) << "the surface's Y pitch, wider than the row";
    }
}

TEST_F(AmdDecoderTest, PitchAndPlaneOffsetsOfTheHostSurface) {
    // Pitch 0 leaves the choice to the runtime. A 96-byte row at offset 32 ends at 128 and fits in
    // 256, but at offset 200 it ends at 296, so the reported pitch is 512.
    const struct {
        std::int32_t pitch, offsetX, offsetY;
        u32 reported;
    } cases[] = {{0, 0, 0, 256}, {0, 0, 6, 256}, {0, 32, 0, 256}, {0, 200, 3, 512}, {1024, 0, 0, 1024},
                 {1024, 16, 2, 1024}};
    // Stream and reference are made once, since the surface layout must not change the samples.
    const auto aus = Stream(H264, 96, 64, 2);
    const auto expected = Reference(H264, aus);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pitch) + " " + std::to_string(c.offsetX) + " " + std::to_string(c.offsetY));
        sink.pictures.clear();
        sink.pitches.clear();
        // The layout is armed before the decoder opens, so it applies to both pictures.
        SimFaults::Arm("AMF host pitch", 1, c.pitch, -1);
        SimFaults::Arm("AMF host offset x", 1, c.offsetX, -1);
        SimFaults::Arm("AMF host offset y", 1, c.offsetY, -1);
        CVideoDecoderHwAmd& d = Opened(H264, 96, 64);
        for (const auto& au : aus) ASSERT_EQ(d.Decode(au.data(), static_cast<u32>(au.size())), 0);
        ASSERT_EQ(sink.pictures.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(sink.pitches[i], c.reported);
            EXPECT_EQ(sink.pictures[i].y, expected[i].y);
            EXPECT_EQ(sink.pictures[i].uv, expected[i].uv);
        }
        // The size follows from pitch and picture height, without the offset rows: 256 * 64 * 3 /
        // 2 is 24576 for vertical offset 6 as for 0, and pitch 512 gives 49152.
        EXPECT_EQ(d.outputBufferSize, c.reported * 64 * 3 / 2);
        // Armed faults are shared state and would otherwise shape the surfaces of the next case.
        SimFaults::Reset();
    }
}

TEST_F(AmdDecoderTest, RefusalsAndWhatTheyClear) {
    // Built by hand, since Opened expects success and these opens must fail.
    decoder = std::make_unique<CVideoDecoderHwAmd>(&owner, &sink);
    VideoDecoderParams p = Params(H265, 64, 32, Y444);
    EXPECT_EQ(decoder->Open(&p), -5);
    EXPECT_TRUE(log.Contains("[DecAmd] not support H265-444"));
    // A request for unsupported chroma, like the null parameters below, is refused without marking
    // the codec unusable for later opens.
    EXPECT_TRUE(Cleared().empty());
    EXPECT_EQ(decoder->Open(nullptr), -5);
    EXPECT_TRUE(Cleared().empty());
    // A failed H.264 open takes H.265 with it; the encoders keep theirs.
    SimFaults::Arm("AMFComponent::Init", 1, AMF_FAIL);
    p = Params(H264, 64, 32);
    EXPECT_EQ(decoder->Open(&p), -5);
    EXPECT_TRUE(log.Contains("[DecAmd] failed to init amf decoder, 0x00000001, 159"));
    EXPECT_EQ(Cleared(), (std::vector<int>{kDecH265, kDecH264}));
    // H.265 was not tried at the runtime here. Its flag fell with the H.264 failure, so the open
    // stops at the flag check, which the pre-detect line shows.
    p = Params(H265, 64, 32);
    EXPECT_EQ(decoder->Open(&p), -5);
    EXPECT_TRUE(log.Contains("[DecAmd] pre-detect, not support H265-420"));
    EXPECT_TRUE(IsHwCodecUsable(HwVendor::Amd, HwDirection::Encode, H264, Y420));
}

TEST_F(AmdDecoderTest, SetUpStepsLogTheirNumbers) {
    // Each row fails one set-up step and names the number its log line must end with. A failure
    // for H.264 clears both decode flags, one for H.265 clears its own alone.
    const struct {
        const char* point;
        const char* instance;
        u32 codec;
        const char* line;
        std::vector<int> cleared;
    } cases[] = {
        {"AMFInit", "", H264, "failed to init amf fac, 0x00000001, 92", {kDecH265, kDecH264}},
        {"AMFFactory::CreateContext", "", H265, "failed to init amf decoder, 0x00000001, 99", {kDecH265}},
        {"AMFContext::InitDX11", "", H264, "failed to init amf decoder, 0x00000001, 106", {kDecH265, kDecH264}},
        {"AMFFactory::CreateComponent", "", H264, "failed to init amf decoder, 0x00000001, 115", {kDecH265, kDecH264}},
        {"AMFFactory::CreateComponent", "", H265, "failed to init amf decoder, 0x00000001, 124", {kDecH265}},
        {"AMFComponent::SetProperty", "ReorderMode", H265, "failed to init amf decoder, 0x00000001, 145", {kDecH265}},
        {"AMFComponent::SetProperty", "TimestampMode", H265, "failed to init amf decoder, 0x00000001, 152",
         {kDecH265}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The previous case cleared flags, and with them down this open would stop before it
        // reached the step under test.
        ResetHwCodecUsable();
        log.Clear();
        SimFault f = SimFault::Code(c.point, AMF_FAIL);
        // Both properties are set through the same call, so the instance name picks which one
        // fails. An empty name leaves the fault unrestricted.
        if (*c.instance) f.On(c.instance);
        SimFaults::Arm(f);
        CVideoDecoderHwAmd d(&owner, &sink);
        const VideoDecoderParams p = Params(c.codec, 64, 32);
        EXPECT_EQ(d.Open(&p), -5);
        EXPECT_TRUE(log.Contains(c.line));
        // A failed open must leave neither a component nor a factory behind, whichever step it
        // stopped at.
        EXPECT_EQ(d.amfDecoder, nullptr);
        EXPECT_EQ(d.factoryHelper.GetFactory(), nullptr);
        EXPECT_EQ(Cleared(), c.cleared);
        SimFaults::Reset();
    }
    // No sink: fails without a line.
    log.Clear();
    CVideoDecoderHwAmd noSink(&owner, nullptr);
    const VideoDecoderParams p = Params(H264, 64, 32);
    EXPECT_EQ(noSink.Open(&p), -5);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(AmdDecoderTest, NeedMoreInputIsNoFailure) {
    CVideoDecoderHwAmd& d = Opened(H264, 96, 64);
    const auto aus = Stream(H264, 96, 64, 1);
    // The fault applies to one call, so the first submit is turned away and the second goes
    // through.
    SimFaults::Arm("AMFComponent::SubmitInput", 1, AMF_NEED_MORE_INPUT);
    EXPECT_EQ(d.Decode(aus[0].data(), static_cast<u32>(aus[0].size())), 0);
    EXPECT_TRUE(log.Contains("[DecAmd] need more input, " + std::to_string(aus[0].size())));
    EXPECT_TRUE(sink.pictures.empty());
    // Input the runtime did not take is not counted.
    EXPECT_EQ(d.framesIn, 0u);
    // The same access unit is handed in again, and its picture arrives, so nothing of it was lost
    // or half consumed by the first attempt.
    EXPECT_EQ(d.Decode(aus[0].data(), static_cast<u32>(aus[0].size())), 0);
    EXPECT_EQ(sink.pictures.size(), 1u);
    EXPECT_TRUE(Cleared().empty());
}

TEST_F(AmdDecoderTest, DecodeFailuresEndTheDecoderAndClear) {
    // The status tells the stages apart: -302 for buffer allocation and for conversion to host
    // memory, -303 for submitting, -304 for querying, and -300 for an exception raised in the
    // runtime.
    const struct {
        const char* point;
        std::int32_t code;
        int status;
        const char* line;
    } cases[] = {
        {"AMFContext::AllocBuffer", AMF_OUT_OF_MEMORY, -302, "failed to alloc buffer, 0x00000006"},
        {"AMFComponent::SubmitInput", AMF_FAIL, -303, "failed to submit input, "},
        {"AMFComponent::QueryOutput", AMF_FAIL, -304, "failed to query output, 0x00000001"},
        {"AMFData::Convert", AMF_FAIL, -302, "failed to convert video from gpu to host, 0x00000001"},
        {"AMFComponent::SubmitInput", kSimCodecRaise, -300, "failed to decode, exception in the runtime"},
    };
    const auto aus = Stream(H265, 96, 64, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + std::to_string(c.code));
        ResetHwCodecUsable();
        log.Clear();
        CVideoDecoderHwAmd& d = Opened(H265, 96, 64);
        // Armed after the open, so that set-up succeeds and the fault strikes in the first Decode.
        SimFaults::Arm(c.point, 1, c.code);
        EXPECT_EQ(d.Decode(aus[0].data(), static_cast<u32>(aus[0].size())), c.status);
        EXPECT_TRUE(log.Contains(c.line));
        EXPECT_EQ(d.amfDecoder, nullptr);
        EXPECT_EQ(Cleared(), std::vector<int>{kDecH265});
        // The later answer is -300 whatever the first status was, because the component is already
        // gone.
        EXPECT_EQ(d.Decode(aus[1].data(), static_cast<u32>(aus[1].size())), -300) << "dead from now on";
        SimFaults::Reset();
    }
    // The flags need no reset here: the last case cleared H.265 alone, so H.264 can still be
    // opened.
    CVideoDecoderHwAmd& d = Opened(H264, 96, 64);
    EXPECT_EQ(d.Decode(nullptr, 10), -300);
}

TEST_F(AmdDecoderTest, ASizeChangeReportsTheNewSize) {
    CVideoDecoderHwAmd& d = Opened(H264, 96, 64);
    EXPECT_EQ(d.changedWidth, 0u);
    // The stream is 64x32 while the decoder was opened for 96x64, so its first access unit already
    // reveals the change.
    const auto aus = Stream(H264, 64, 32, 2);
    EXPECT_EQ(d.Decode(aus[0].data(), static_cast<u32>(aus[0].size())), -305);
    EXPECT_EQ(d.changedWidth, 64u);
    EXPECT_EQ(d.changedHeight, 32u);
    EXPECT_TRUE(sink.pictures.empty());
    // Unlike the libavcodec decoder, which keeps answering with the size change, this one ends
    // with it, and both decode flags fall as after any H.264 failure here.
    EXPECT_EQ(d.Decode(aus[1].data(), static_cast<u32>(aus[1].size())), -300);
    EXPECT_EQ(Cleared(), (std::vector<int>{kDecH265, kDecH264}));
}

TEST_F(AmdDecoderTest, CorruptedAccessUnitAnswersADecoderCodeAndANewDecoderTakesTheNextIdr) {
    const auto aus = Stream(H264, 96, 64, 6, 3);  // IDR pictures at 0 and 3
    CVideoDecoderHwAmd& d = Opened(H264, 96, 64);
    ASSERT_EQ(d.Decode(aus[0].data(), static_cast<u32>(aus[0].size())), 0);
    // A slice whose header is garbage.
    std::vector<u8> bad = {0, 0, 0, 1, 0x65, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const int status = d.Decode(bad.data(), static_cast<u32>(bad.size()));
    // Any code from -305 to -300 is accepted, since which stage stumbles over the garbage is left
    // to the runtime; success is not.
    EXPECT_LE(status, -300);
    EXPECT_GE(status, -305);
    // The player opens a new decoder after a failure (once the flags allow it again).
    ResetHwCodecUsable();
    sink.pictures.clear();
    // This replaces the first decoder, so d must not be used from here on.
    CVideoDecoderHwAmd& next = Opened(H264, 96, 64);
    // Decoding resumes at picture 3, an IDR that needs no earlier picture. Pictures 4 and 5 build
    // on it, which makes three in all.
    for (std::size_t i = 3; i < aus.size(); ++i)
        EXPECT_EQ(next.Decode(aus[i].data(), static_cast<u32>(aus[i].size())), 0) << i;
    EXPECT_EQ(sink.pictures.size(), 3u);
}
