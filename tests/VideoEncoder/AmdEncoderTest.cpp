// The AMD encoder over the simulated AMD media runtime: the settings it makes
// per codec and size, its set-up failures and what they clear, key frames,
// the QP of each output, the submission and collection loops and their
// failures, and that what it delivers is the picture the source drew.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../Helper/D3d11TestDevice.h"
#include "../Runtimes/RuntimeTestSupport.h"
#include "D3d11Texture.h"
#include "DoZevivArerAz.h"
#include "HwCodecTestSupport.h"
#include "EncoderTestSupport.h"
#include "Interface/HostCallbacks.h"
#include "LogCapture.h"
#include "SimCodecRecord.h"
#include "SimCodecScript.h"
#include "SimMachineTest.h"
#include "VideoEncoder/CVideoEncoderHwAmd.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "WinLoader.h"

namespace {

// Runs CVideoEncoderHwAmd against the simulated AMD runtime. Each Encode has the source draw a
// test picture into the encoder's texture, submits it to the runtime and collects the result,
// which reaches the sink as an output, or as an event code on failure. Tests look at the result
// from several sides: the properties the runtime recorded, the calls counted at fault points, the
// encoder's counters and the process-wide usable flags. A failed set-up clears such flags, so a
// test must reset them before it expects a later Init of that codec to reach the runtime.
constexpr u32 H264 = VideoCodec::H264, H265 = VideoCodec::H265;
constexpr u32 Y420 = VideoChroma::Yuv420, Y444 = VideoChroma::Yuv444;
// Places in the usable flags. Cleared() lists H.265 before H.264, and the expected vectors follow
// that order.
constexpr int kAmdH265 = static_cast<int>(HwCodec::AmdEncodeH265);
constexpr int kAmdH264 = static_cast<int>(HwCodec::AmdEncodeH264);

// The source's side: draws picture n of the test pictures into the texture.
class SourceSink : public EncodedOutputSink {
public:
    // Writes straight into the simulated texture behind the D3D11 interface. A nonzero answer
    // stands for a source that failed: it is returned before anything is drawn or recorded.
    i32 GetInputTexture(ID3D11Texture2D* dst, POINTL*, const StopFlag*) override {
        if (answer != 0) return answer;
        SimTexture* t = SimTextureOf(dst);
        if (!t) return VideoStatus::CaptureFailed;
        // The picture number is the count of pictures drawn so far, so clearing drawn starts the
        // sequence again at picture 0.
        const Nv12 n = ToNv12(TestPicture(t->Desc().Width, t->Desc().Height, static_cast<int>(drawn.size())));
        const UINT w = t->Desc().Width, h = t->Desc().Height;
        // Copied row by row through Row(), because the texture's rows need not lie w bytes apart.
        for (UINT r = 0; r < h; ++r) std::memcpy(t->Row(r), &n.y[r * w], w);
        // NV12 chroma has half as many rows, each still w bytes wide because U and V alternate.
        for (UINT r = 0; r < h / 2; ++r) std::memcpy(t->UvRow(r), &n.uv[r * w], w);
        // Keeps the luma only, which is the plane that the decoded output is compared with.
        drawn.push_back(n.y);
        return 0;
    }

    std::vector<std::vector<u8>> drawn;
};

// Whether an access unit holds an IDR slice.
bool HasIdr(u32 codec, const std::vector<u8>& au) {
    // Looks for the start code 00 00 01 and needs one more byte for the NAL header, hence i + 3. A
    // four-byte start code is found through its last three bytes.
    for (std::size_t i = 0; i + 3 < au.size(); ++i) {
        if (au[i] != 0 || au[i + 1] != 0 || au[i + 2] != 1) continue;
        const u8 h = au[i + 3];
        // H.264 keeps the NAL type in the low five bits, where 5 is an IDR slice: 0x65 gives 5.
        // H.265 keeps it in six bits above the lowest one, where 19 and 20 are the IDR types: 0x26
        // gives 19.
        if (codec == H264 ? (h & 0x1F) == 5 : (((h >> 1) & 0x3F) == 19 || ((h >> 1) & 0x3F) == 20)) return true;
    }
    return false;
}

class AmdEncoderTest : public SimMachineTest {
protected:
    static constexpr u32 kKey = 0xA3D1;
    void SetUp() override {
        SimMachineTest::SetUp();
        UseGpuMachine(Machine(), 0x1002);
        // Adapter 1 is also the one whose codec abilities a later test switches off.
        ASSERT_TRUE(gpu.Open(1));
        // A fatal failure inside a helper only leaves the helper; this wrapper makes it end SetUp
        // as well.
        ASSERT_NO_FATAL_FAILURE(LoadAmdRuntime());
        ResetHwCodecUsable();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        // The encoder was built on the device and context of gpu, so it is released before they
        // are.
        encoder.reset();
        gpu = D3d11TestDevice{};
        // The registration points at log, so it must end before the fixture's members are
        // destroyed.
        VcUnregisterCallbacks(kKey);
        ResetHwCodecUsable();
        SimMachineTest::TearDown();
    }
    // The reference points into encoder, so the next Make leaves it dangling. The new encoder is
    // constructed before the old one is destroyed, and both exist for a moment. A null argument
    // means the fixture's sink, so an encoder without a sink cannot be made here.
    CVideoEncoderHwAmd& Make(IVideoEncoderEvent* s = nullptr) {
        encoder = std::make_unique<CVideoEncoderHwAmd>(gpu.device.Get(), gpu.context.Get(), &owner, s ? s : &sink);
        return *encoder;
    }
    CVideoEncoderHwAmd& Ready(u32 codec = H264, u32 w = 64, u32 h = 32) {
        CVideoEncoderHwAmd& e = Make();
        const VideoEncoderParams p = Params(codec, w, h);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method has to
        // return a reference.
        EXPECT_TRUE(e.Init(&p));
        return e;
    }
    static std::vector<int> Cleared() { return ClearedHwCodecs(); }
    static std::vector<std::string> Names(const SimCodecRecord& r) {
        std::vector<std::string> names;
        // Drops the three entries that are not properties. What remains keeps its order and its
        // repeats, so a property set twice shows up twice.
        for (const auto& e : r.Entries())
            if (e.first != "adapter" && e.first != "component" && e.first != "Init") names.push_back(e.first);
        return names;
    }

    D3d11TestDevice gpu;
    CVideoObject owner{kKey};
    LogCapture log;
    SourceSink sink;
    // Declared after gpu, owner and sink, so that it is destroyed before the objects it was given.
    std::unique_ptr<CVideoEncoderHwAmd> encoder;
    StopFlag stop{false};
};

}  // namespace

TEST_F(AmdEncoderTest, RecordsThePropertiesInOrderPerCodecAndSize) {
    const std::vector<std::string> avc = {"Usage", "FullRangeColor", "RateControlMethod", "BPicturesPattern",
                                          "QualityPreset", "TargetBitrate", "PeakBitrate", "FrameSize", "FrameRate",
                                          "QPI", "QPP", "MinQP", "MaxQP", "IDRPeriod", "MaxNumRefFrames"};
    std::vector<std::string> avcLarge = avc;
    // The three names go between QualityPreset and TargetBitrate. BPicturesPattern is then in the
    // list twice, because large pictures set it a second time.
    avcLarge.insert(avcLarge.begin() + 5, {"Profile", "ProfileLevel", "BPicturesPattern"});
    std::vector<std::string> hevc = {"HevcUsage", "HevcRateControlMethod", "HevcQualityPreset", "HevcTargetBitrate",
                                     "HevcPeakBitrate", "HevcFrameSize", "HevcFrameRate", "HevcQP_I", "HevcQP_P",
                                     "HevcMinQP_I", "HevcMinQP_P", "HevcMaxQP_I", "HevcMaxQP_P", "HevcGOPSize",
                                     "HevcGOPSPerIDR", "HevcProfile", "HevcTier", "HevcProfileLevel",
                                     "HevcMaxNumRefFrames"};
    std::vector<std::string> hevcGop = hevc;
    // Position 15 is just after HevcGOPSPerIDR and before HevcProfile.
    hevcGop.insert(hevcGop.begin() + 15, "HevcHeaderInsertionMode");
    std::vector<std::string> hevcLarge = hevcGop;
    // Large pictures set HevcTier again right before HevcMaxNumRefFrames. The later value replaces
    // the first, so the cases below expect 1 instead of 0.
    hevcLarge.insert(hevcLarge.end() - 1, "HevcTier");
    // The limit for the extra settings is the picture's area: 2048 * 1088 is 0x220000 and still
    // counts as small, while 2560 * 1440 = 3,686,400 is above it. The H.265 case at 2048x1088 with
    // a gop of 30 shows that header insertion depends on the gop and the second tier on the size.
    const struct {
        u32 codec, w, h, gop;
        const std::vector<std::string>* names;
        const char* component;
        const char* tier;  // the last "HevcTier"
    } cases[] = {
        {H264, 1920, 1080, 0, &avc, "AMFVideoEncoderVCE_AVC", nullptr},
        {H264, 2048, 1088, 0, &avc, "AMFVideoEncoderVCE_AVC", nullptr},  // 0x220000 exactly: not above
        {H264, 2560, 1440, 120, &avcLarge, "AMFVideoEncoderVCE_AVC", nullptr},
        {H265, 1920, 1080, 0, &hevc, "AMFVideoEncoderHW_HEVC", "0"},
        {H265, 2048, 1088, 30, &hevcGop, "AMFVideoEncoderHW_HEVC", "0"},
        {H265, 2560, 1440, 60, &hevcLarge, "AMFVideoEncoderHW_HEVC", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codec) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        CVideoEncoderHwAmd& e = Make();
        VideoEncoderParams p = Params(c.codec, c.w, c.h);
        p.gop = c.gop;
        p.bitrateKbps = 8000;
        p.peakBitrateKbps = 12000;
        p.frameRate = 30;
        p.qp = 24;
        p.minQp = 12;
        p.maxQp = 44;
        ASSERT_TRUE(e.Init(&p));
        EXPECT_EQ(e.type, 2u);
        // The newest record belongs to the encoder that was just set up.
        auto r = SimCodecRecords::Last("AMD", "encode");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Value("component"), c.component);
        EXPECT_EQ(Names(*r), *c.names);
        EXPECT_EQ(r->Value("Init"), "NV12 " + std::to_string(c.w) + "x" + std::to_string(c.h));
        // The settings both codecs share differ in name only by this prefix, so one set of checks
        // serves both.
        const std::string pre = c.codec == H265 ? "Hevc" : "";
        EXPECT_EQ(r->Value(pre + "Usage"), "2");
        EXPECT_EQ(r->Value(pre + "RateControlMethod"), "2");
        EXPECT_EQ(r->Value(pre + "QualityPreset"), c.codec == H265 ? "10" : "1");
        // Bit rates are given in kilobits and reach the runtime in bits per second: 8000 becomes
        // 8,000,000.
        EXPECT_EQ(r->Value(pre + "TargetBitrate"), "8000000");
        EXPECT_EQ(r->Value(pre + "PeakBitrate"), "12000000");
        EXPECT_EQ(r->Value(pre + "FrameSize"), std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(r->Value(pre + "FrameRate"), "30/1");
        EXPECT_EQ(r->Value(pre + "MaxNumRefFrames"), "1");
        if (c.codec == H264) {
            EXPECT_EQ(r->Value("FullRangeColor"), "true");
            EXPECT_EQ(r->Value("QPI"), "24");
            EXPECT_EQ(r->Value("QPP"), "24");
            EXPECT_EQ(r->Value("MinQP"), "12");
            EXPECT_EQ(r->Value("MaxQP"), "44");
            EXPECT_EQ(r->Value("IDRPeriod"), std::to_string(c.gop));
            // Compares the pointer, not the contents: the case that names this very list is the
            // large H.264 one.
            if (c.names == &avcLarge) {
                EXPECT_EQ(r->Value("Profile"), "100");
                EXPECT_EQ(r->Value("ProfileLevel"), "51");
            }
        } else {
            EXPECT_EQ(r->Value("HevcQP_I"), "24");
            EXPECT_EQ(r->Value("HevcQP_P"), "24");
            EXPECT_EQ(r->Value("HevcMinQP_I"), "12");
            EXPECT_EQ(r->Value("HevcMinQP_P"), "12");
            EXPECT_EQ(r->Value("HevcMaxQP_I"), "44");
            EXPECT_EQ(r->Value("HevcMaxQP_P"), "44");
            EXPECT_EQ(r->Value("HevcGOPSize"), std::to_string(c.gop));
            EXPECT_EQ(r->Value("HevcGOPSPerIDR"), "1");
            EXPECT_EQ(r->Value("HevcProfile"), "1");
            EXPECT_EQ(r->Value("HevcProfileLevel"), "153");
            EXPECT_EQ(r->Value("HevcTier"), c.tier);
            if (c.gop) {
                EXPECT_EQ(r->Value("HevcHeaderInsertionMode"), "1");
            }
        }
        // Released here rather than by the next Make, so that the open count can be checked for
        // this case alone.
        encoder.reset();
        EXPECT_EQ(SimCodecRecords::OpenCount("AMD"), 0u) << "the component is released with the encoder";
    }
    EXPECT_TRUE(Cleared().empty());
}

TEST_F(AmdEncoderTest, RefusesWhatItHasNoConfigurationForAndClearsNothing) {
    const struct {
        u32 codec, chroma;
        const char* line;
    } cases[] = {{H264, Y444, "[EncAmd] not support H264-444"},
                 {H265, Y444, "[EncAmd] not support H265-444"},
                 {5, Y420, "[EncAmd] not support RAW-420"},
                 {7, 3, "[EncAmd] not support Unknown-Unknown"}};
    for (const auto& c : cases) {
        log.Clear();
        const VideoEncoderParams p = Params(c.codec, 64, 32, c.chroma);
        EXPECT_FALSE(Make().Init(&p));
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
    EXPECT_TRUE(Cleared().empty());
    EXPECT_EQ(SimCodecRecords::All().size(), 0u) << "nothing reached the runtime";
    // Missing parameters are refused in the same way, without clearing a flag.
    EXPECT_FALSE(Make().Init(nullptr));
    EXPECT_TRUE(Cleared().empty());
}

TEST_F(AmdEncoderTest, SetUpFailuresLogTheirStepAndClearTheConfiguration) {
    const struct {
        const char* point;
        // For a property failure this names the property, so that only setting that one fails. An
        // empty string leaves the fault open to every call at the point.
        const char* instance;
        u32 codec;
        const char* line;
    } cases[] = {
        {"AMFInit", "", H264, "failed to init amf factory, 0x00000001"},
        {"AMFFactory::CreateContext", "", H264, "failed to init amf context, 0x00000001"},
        {"AMFContext::InitDX11", "", H265, "failed to init amf with d3d11, 0x00000001"},
        {"AMFFactory::CreateComponent", "", H264, "failed to init amf encoder, unsupport h264, 0x00000001"},
        {"AMFFactory::CreateComponent", "", H265, "failed to init amf encoder, unsupport H265, 0x00000001"},
        {"AMFComponent::SetProperty", "FrameSize", H264, "failed to init amf encoder, unsupport resolution, 0x00000001"},
        {"AMFComponent::SetProperty", "HevcFrameSize", H265,
         "failed to init amf encoder, unsupport resolution, 0x00000001"},
        {"AMFComponent::SetProperty", "QPP", H264, "failed to init amf encoder, 0x00000001"},
        {"AMFComponent::SetProperty", "HevcTier", H265, "failed to init amf encoder, 0x00000001"},
        {"AMFComponent::Init", "", H265, "failed to init amf encoder, 0x00000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + c.instance);
        // The case before cleared flags. Without this reset Init would stop at its pre-detect step
        // and the armed fault would never be reached.
        ResetHwCodecUsable();
        log.Clear();
        // AMF_FAIL is 1, which is the 0x00000001 at the end of each expected line.
        SimFault f = SimFault::Code(c.point, AMF_FAIL);
        if (*c.instance) f.On(c.instance);
        SimFaults::Arm(f);
        const VideoEncoderParams p = Params(c.codec, 64, 32);
        CVideoEncoderHwAmd& e = Make();
        EXPECT_FALSE(e.Init(&p));
        EXPECT_TRUE(log.Contains(c.line));
        // Whichever step failed, the parts built before it must be gone again: component, context
        // and the runtime itself.
        EXPECT_EQ(e.amfEncoder, nullptr);
        EXPECT_EQ(e.amfContext, nullptr);
        EXPECT_EQ(e.factoryHelper.GetFactory(), nullptr) << "the runtime is dropped";
        EXPECT_EQ(SimCodecRecords::OpenCount("AMD"), 0u);
        // H.264 takes H.265 with it; H.265 clears only itself.
        const std::vector<int> expected =
            c.codec == H264 ? std::vector<int>{kAmdH265, kAmdH264} : std::vector<int>{kAmdH265};
        EXPECT_EQ(Cleared(), expected);
        // Disarms the fault, in case it would otherwise meet the next case.
        SimFaults::Reset();
    }
}

TEST_F(AmdEncoderTest, TheRuntimesOwnRefusalsFailTheSetUp) {
    // A picture larger than the engine's largest size, and QP bounds crossed.
    VideoEncoderParams big = Params(H264, 8192, 4320);
    // Nothing is armed here. The simulated runtime refuses the frame size itself, and its code 5
    // is passed on into the log.
    EXPECT_FALSE(Make().Init(&big));
    EXPECT_TRUE(log.Contains("failed to init amf encoder, unsupport resolution, 0x00000005"));
    // The H.264 failure also cleared H.265, which the next encoder needs.
    ResetHwCodecUsable();
    VideoEncoderParams crossed = Params(H265, 64, 32);
    // Lower bound 40 above upper bound 20: the encoder hands both on, and it is the runtime that
    // refuses them.
    crossed.minQp = 40;
    crossed.maxQp = 20;
    EXPECT_FALSE(Make().Init(&crossed));
    EXPECT_TRUE(log.Contains("failed to init amf encoder, 0x00000001"));
    EXPECT_EQ(Cleared(), std::vector<int>{kAmdH265});
}

TEST_F(AmdEncoderTest, MachineWithoutTheRuntimeOrWithoutHevc) {
    // Changes the adapter that gpu has open. The missing codec comes to light when the component
    // is created, as the log line shows.
    Machine().gpu.adapters[1].codec.hevc = false;
    const VideoEncoderParams hevc = Params(H265, 64, 32);
    EXPECT_FALSE(Make().Init(&hevc));
    EXPECT_TRUE(log.Contains("failed to init amf encoder, unsupport H265, 0x0000000A"));
    const VideoEncoderParams avc = Params(H264, 64, 32);
    EXPECT_TRUE(Make().Init(&avc)) << "H.264 is unaffected by an H.265 failure";
    encoder.reset();
    Machine().gpu.adapters[1].codec.runtime = false;
    // The H.264 flag is still set, so Init gets as far as loading the runtime and fails there,
    // with the same line as a failing AMFInit.
    EXPECT_FALSE(Make().Init(&avc));
    EXPECT_TRUE(log.Contains("failed to init amf factory, 0x00000001"));
}

TEST_F(AmdEncoderTest, ClearedFlagsAndNullSinkRules) {
    // A null sink fails and clears like any other failure.
    CVideoEncoderHwAmd nullSink(gpu.device.Get(), gpu.context.Get(), &owner, nullptr);
    const VideoEncoderParams h265 = Params(H265, 64, 32), h264 = Params(H264, 64, 32);
    EXPECT_FALSE(nullSink.Init(&h265));
    EXPECT_EQ(Cleared(), std::vector<int>{kAmdH265});
    // This encoder has a proper sink, but the flag cleared by the other one counts for the whole
    // process.
    EXPECT_FALSE(Make().Init(&h265));
    EXPECT_TRUE(log.Contains("[EncAmd] pre-detect, not support H265-420"));
    EXPECT_EQ(SimCodecRecords::All().size(), 0u) << "a cleared flag keeps the runtime untouched";
    EXPECT_TRUE(Make().Init(&h264));
    encoder.reset();
    // Must come after the successful H.264 Init above: this failure clears H.264 as well, and from
    // then on no encoder here can be set up.
    EXPECT_FALSE(nullSink.Init(&h264));
    EXPECT_EQ(Cleared(), (std::vector<int>{kAmdH265, kAmdH264}));
    EXPECT_FALSE(Make().Init(&h264));
    EXPECT_TRUE(log.Contains("[EncAmd] pre-detect, not support H264-420"));
    // The other makers and the decoders keep theirs.
    EXPECT_TRUE(IsHwCodecUsable(HwVendor::Amd, HwDirection::Decode, H264, Y420));
    EXPECT_TRUE(IsHwCodecUsable(HwVendor::Intel, HwDirection::Encode, H264, Y420));
}

TEST_F(AmdEncoderTest, FirstPictureAfterEveryInitAndEachRequestIsIdr) {
    for (u32 codec : {H264, H265}) {
        SCOPED_TRACE(codec);
        sink.outputs.clear();
        CVideoEncoderHwAmd& e = Ready(codec);
        // Equal to the parameters Ready used, so the later Init restarts the encoder without
        // changing its configuration.
        const VideoEncoderParams p = Params(codec, 64, 32);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(e.Encode(&stop));
        e.forceKeyFrame = true;
        ASSERT_TRUE(e.Encode(&stop));
        // The request holds for one picture; Encode takes it back once it is served.
        EXPECT_FALSE(e.forceKeyFrame);
        ASSERT_TRUE(e.Encode(&stop));
        // Called on an encoder that is already running, without building a new one.
        ASSERT_TRUE(e.Init(&p));  // again: the counters start afresh
        EXPECT_EQ(e.framesSubmitted, 0u);
        ASSERT_TRUE(e.Encode(&stop));
        ASSERT_EQ(sink.outputs.size(), 6u);
        // Output 0 is the first picture, 3 is the one asked for and 5 follows the second Init. The
        // others lean on earlier pictures.
        const bool idr[] = {true, false, false, true, false, true};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(HasIdr(codec, sink.outputs[i].bytes), idr[i]) << i;
    }
}

TEST_F(AmdEncoderTest, DeliversThePictureTheSourceDrew) {
    for (u32 codec : {H264, H265}) {
        SCOPED_TRACE(codec);
        sink.outputs.clear();
        // Starts the test pictures again and keeps drawn[i] in step with outputs[i] for the second
        // codec.
        sink.drawn.clear();
        CVideoEncoderHwAmd& e = Ready(codec, 96, 64);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(e.Encode(&stop));
        EXPECT_EQ(e.framesSubmitted, 4u);
        EXPECT_EQ(e.framesOutput, 4u);
        ASSERT_EQ(sink.outputs.size(), 4u);
        // One decoder serves the whole sequence, fed in order, because pictures after the first
        // depend on those before them.
        PlainDecoder decoder(codec == H264 ? SimCodec::H264 : SimCodec::H265);
        for (std::size_t i = 0; i < 4; ++i) {
            const SourceSink::Output& o = sink.outputs[i];
            EXPECT_LE(o.tStart, o.tInput);
            EXPECT_GE(o.qp, 10);
            EXPECT_LE(o.qp, 40);
            Planes444 got;
            int format = 0;
            ASSERT_TRUE(decoder.Decode(o.bytes, &got, &format));
            EXPECT_EQ(got.w, 96u);
            // The encoding loses detail, so the luma is held to a signal-to-noise ratio above 30
            // dB instead of being compared byte by byte.
            EXPECT_GT(Psnr(got.y, sink.drawn[i]), 30.0) << i;
        }
    }
}

TEST_F(AmdEncoderTest, QpComesFromTheStatisticInAnyType) {
    const struct {
        int type;  // the variant the runtime hands out; -1: none
        // True where the result is fixed: -1 when the statistic is missing, 0 when it is empty. A
        // double or a string is converted to a real QP, which is only held to the range 10 to 40.
        bool exact;
        i32 expect;
    } cases[] = {{-1, true, -1}, {AMF_VARIANT_EMPTY, true, 0}, {AMF_VARIANT_DOUBLE, false, 0},
                 {AMF_VARIANT_STRING, false, 0}};
    CVideoEncoderHwAmd& e = Ready();
    ASSERT_TRUE(e.Encode(&stop));
    const i32 plain = sink.outputs.back().qp;  // as a 64-bit integer
    EXPECT_GE(plain, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        e.forceKeyFrame = true;  // the same kind of picture as the first
        // Here the armed value selects the variant type of the statistic; it is not an error code,
        // and Encode still succeeds.
        SimFaults::Arm("AMF frame QP type", 1, c.type);
        ASSERT_TRUE(e.Encode(&stop));
        if (c.exact) {
            EXPECT_EQ(sink.outputs.back().qp, c.expect);
        } else {
            EXPECT_GE(sink.outputs.back().qp, 10);
            EXPECT_LE(sink.outputs.back().qp, 40);
        }
    }
}

TEST_F(AmdEncoderTest, FullInputIsRetriedAndCountsOnce) {
    CVideoEncoderHwAmd& e = Ready();
    // The first three submissions find the input full and the fourth is taken, which makes the 4
    // calls below. Output is asked for three times, since two answers are AMF_REPEAT.
    SimFaults::Arm("AMFComponent::SubmitInput", 1, AMF_INPUT_FULL, 3);
    SimFaults::Arm("AMFComponent::QueryOutput", 1, AMF_REPEAT, 2);
    ASSERT_TRUE(e.Encode(&stop));
    EXPECT_EQ(SimFaults::Calls("AMFComponent::SubmitInput"), 4);
    EXPECT_EQ(SimFaults::Calls("AMFComponent::QueryOutput"), 3);
    // Repeated submissions of one picture count once, and a full input is not reported to the host
    // as a failure.
    EXPECT_EQ(e.framesSubmitted, 1u);
    EXPECT_EQ(sink.outputs.size(), 1u);
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(AmdEncoderTest, EndlessFullInputOrRepeatEndsWhenTheSourceStops) {
    for (const char* point : {"AMFComponent::SubmitInput", "AMFComponent::QueryOutput"}) {
        SCOPED_TRACE(point);
        CVideoEncoderHwAmd& e = Ready();
        // The pass before left the flag set, which would end this Encode at once.
        stop = false;
        SimFaults::Reset();
        // A count of -1 keeps the fault armed for good, so only the stop flag can end the loop.
        SimFaults::Arm(point, 1, std::string(point) == "AMFComponent::SubmitInput" ? AMF_INPUT_FULL : AMF_REPEAT,
                       -1);
        // Waits for three calls before stopping, so that Encode is known to be going round its
        // retry loop and not just entering it. A second thread is needed because Encode does not
        // return until then.
        std::thread stopper([&] {
            while (SimFaults::Calls(point) < 3) std::this_thread::yield();
            stop = true;
        });
        EXPECT_FALSE(e.Encode(&stop));
        // Joined before the next pass, which writes stop and resets the faults that this thread
        // reads.
        stopper.join();
        EXPECT_TRUE(sink.events.empty()) << "stopping is no failure";
        EXPECT_TRUE(sink.outputs.empty());
        SimFaults::Reset();
    }
}

TEST_F(AmdEncoderTest, StepFailuresReachTheHost) {
    const struct {
        const char* point;
        std::int32_t code;
        // The code the host receives: -201 when no surface could be made, -202 when the submission
        // was refused, -200 when the call raised. A 0 means that no event is expected.
        i32 event;
        bool succeeds;
        // Only input the runtime accepted is counted. A failure while collecting comes after that,
        // so the picture stays counted as submitted with no output, and the pending count is 1.
        u64 submitted;
    } cases[] = {
        {"AMFContext::AllocSurface", AMF_OUT_OF_MEMORY, -201, false, 0},
        {"AMFComponent::SubmitInput", AMF_FAIL, -202, false, 0},
        {"AMFComponent::SubmitInput", kSimCodecRaise, -200, false, 0},
        {"AMFComponent::QueryOutput", AMF_FAIL, 0, true, 1},  // no data: the step succeeds without output
        {"AMFComponent::QueryOutput", AMF_EOF, 0, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + std::to_string(c.code));
        sink.events.clear();
        sink.outputs.clear();
        // A new encoder for each case, so that the counters start at 0.
        CVideoEncoderHwAmd& e = Ready();
        SimFaults::Arm(c.point, 1, c.code);
        EXPECT_EQ(e.Encode(&stop), c.succeeds);
        EXPECT_EQ(sink.events, c.event ? std::vector<i32>{c.event} : std::vector<i32>{});
        EXPECT_TRUE(sink.outputs.empty());
        EXPECT_EQ(e.framesSubmitted, c.submitted);
        EXPECT_EQ(e.framesOutput, 0u);
        // The pending count a hardware source reports.
        EXPECT_EQ(static_cast<u32>(e.framesSubmitted - e.framesOutput), static_cast<u32>(c.submitted));
        SimFaults::Reset();
    }
}

TEST_F(AmdEncoderTest, InputFailureReachesTheHostUnlessStopping) {
    CVideoEncoderHwAmd& e = Ready();
    ExpectFailedInputReportedUnlessStopping(e, sink, stop);
    // The source failed before there was a picture to submit, so the counter must not move.
    EXPECT_EQ(e.framesSubmitted, 0u);
}
