// The NVIDIA encoder: its set-up refusals and failures and what they leave in
// the process-wide table of failed configurations, and on a machine with the
// simulated NVIDIA runtime the settings the session is given, the key frames,
// the QP of every packet, the counters behind the pending-frames query and a
// picture whose completion never comes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Helper/AccessUnitProbe.h"
#include "NvTestFixture.h"
#include "SimClock.h"
#include "VideoEncoder/CVideoEncoderHwNv.h"
#include "VideoEncoder/Nv/NvEncodeApi.h"
#include "VideoEncoder/Nv/NvEncoderD3D11.h"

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
    // A new case of a table: no encoder, device or machine, every flag set,
    // nothing logged or handed to the sink.
    void Restart() {
        encoder.reset();
        device.Reset();
        context.Reset();
        SimMachine::Reset();
        ResetHwCodecUsable();
        log.Clear();
        sink = NvRecordingSink{};
    }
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

// Every way a set-up or a step fails, and which flags of the process-wide
// table it leaves cleared: a failed H.264 4:2:0 clears every NVENC flag, a
// failed H.265 4:2:0 both H.265 flags, a failed 4:4:4 only its own; a codec or
// chroma outside the table clears nothing. The decoders' flags never change.
TEST_F(NvEncoderTest, FailuresClearTheFlagsOfTheirConfiguration) {
    using C = HwCodec;
    const std::set<C> all = {C::NvidiaEncodeH264, C::NvidiaEncodeH264Yuv444, C::NvidiaEncodeH265,
                             C::NvidiaEncodeH265Yuv444};
    const std::set<C> h265 = {C::NvidiaEncodeH265, C::NvidiaEncodeH265Yuv444};
    enum class Way {
        NullSink,       // Init without a sink
        NoRuntime,      // the GPU's driver lacks the encode runtime: no session
        InitRefused,    // the driver refuses the encoder's initialisation
        FaultInInit,    // a fault inside the driver during the set-up
        No444,          // the GPU cannot encode 4:4:4
        EncodeRefused,  // the driver refuses a picture
        FaultInEncode,  // a fault inside the driver during a step
    };
    const struct {
        Way way;
        u32 codec, chroma;
        std::set<C> cleared;
        const char* line;  // a log line that must appear, or null for none at all
    } cases[] = {
        {Way::NullSink, H264, Y420, all, nullptr},
        {Way::NullSink, H265, Y420, h265, nullptr},
        {Way::NullSink, H264, Y444, {C::NvidiaEncodeH264Yuv444}, nullptr},
        {Way::NullSink, H265, Y444, {C::NvidiaEncodeH265Yuv444}, nullptr},
        {Way::NoRuntime, H264, Y420, all, "[EncNv] NVENC library file is not found"},
        {Way::NoRuntime, H265, Y420, h265, "[EncNv] NVENC library file is not found"},
        {Way::NoRuntime, H264, Y444, {C::NvidiaEncodeH264Yuv444}, "[EncNv] NVENC library file is not found"},
        {Way::NoRuntime, H265, Y444, {C::NvidiaEncodeH265Yuv444}, "[EncNv] NVENC library file is not found"},
        // Outside the table: refused by name, nothing cleared.
        {Way::NoRuntime, VideoCodec::Raw, Y420, {}, "[EncNv] not support RAW-420"},
        {Way::NoRuntime, H264, 2, {}, "[EncNv] not support H264-Unknown"},
        {Way::NoRuntime, 7, Y444, {}, "[EncNv] not support Unknown-444"},
        {Way::InitRefused, H264, Y420, all, "[EncNv] nvEncInitializeEncoder API failed"},
        {Way::InitRefused, H265, Y444, {C::NvidiaEncodeH265Yuv444}, "[EncNv] nvEncInitializeEncoder API failed"},
        {Way::FaultInInit, H265, Y420, h265, "[EncNv] nv error, got exception"},
        {Way::FaultInInit, H264, Y444, {C::NvidiaEncodeH264Yuv444}, "[EncNv] nv error, got exception"},
        {Way::No444, H264, Y444, {C::NvidiaEncodeH264Yuv444}, "[EncNv] device not support YUV444 encoding"},
        {Way::No444, H265, Y444, {C::NvidiaEncodeH265Yuv444}, "[EncNv] device not support YUV444 encoding"},
        {Way::EncodeRefused, H264, Y420, all, "[EncNv] nvEncEncodePicture API failed"},
        {Way::EncodeRefused, H265, Y420, h265, "[EncNv] nvEncEncodePicture API failed"},
        {Way::FaultInEncode, H264, Y444, {C::NvidiaEncodeH264Yuv444}, "[EncNv] nv error, got exception"},
        {Way::FaultInEncode, H264, Y420, all, "[EncNv] nv error, got exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "way " << int(c.way) << ", " << c.codec << "-" << c.chroma);
        Restart();
        if (c.way == Way::NoRuntime)
            UseNvidiaMachineWithoutRuntime();
        else
            UseNvidiaMachine();
        if (c.way == Way::No444) Machine().gpu.adapters.at(0).codec.encode444 = false;
        OpenDevice();
        if (c.way == Way::InitRefused) SimFaults::Arm("nvEncInitializeEncoder", 1, NV_ENC_ERR_OUT_OF_MEMORY);
        if (c.way == Way::FaultInInit) SimFaults::Arm("nvEncInitializeEncoder", 1, kSimCodecRaise);
        if (c.way == Way::EncodeRefused) SimFaults::Arm("nvEncEncodePicture", 1, NV_ENC_ERR_ENCODER_BUSY);
        if (c.way == Way::FaultInEncode) SimFaults::Arm("nvEncLockBitstream", 1, kSimCodecRaise);

        encoder = Make(c.way == Way::NullSink ? nullptr : &sink);
        const VideoEncoderParams p = Params(c.codec, c.chroma, 640, 360);
        if (c.way == Way::EncodeRefused || c.way == Way::FaultInEncode) {
            ASSERT_TRUE(encoder->Init(&p));
            StopFlag stop{false};
            EXPECT_FALSE(encoder->Encode(&stop));
            EXPECT_EQ(sink.events, std::vector<i32>{VideoStatus::EncoderFailed});
            EXPECT_TRUE(sink.frames.empty());
            EXPECT_NE(encoder->nvEncoder, nullptr) << "the session stays until the next Init";
        } else {
            EXPECT_FALSE(encoder->Init(&p));
            EXPECT_EQ(encoder->nvEncoder, nullptr);
            EXPECT_EQ(encoder->params.width, 1920u) << "a failed Init takes no copy of the record";
        }
        EXPECT_EQ(Cleared(), c.cleared);
        if (c.line)
            EXPECT_TRUE(log.Contains(c.line)) << (log.Lines().empty() ? "no line" : log.Lines().back());
        else
            EXPECT_TRUE(log.Lines().empty());
        encoder.reset();
        EXPECT_EQ(SimCodecRecords::OpenCount("NVIDIA", "encode"), 0u) << "every session ended";
        EXPECT_EQ(SimLoader::LibraryReferences("nvEncodeAPI.dll"), 0);
    }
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

// ---- with the simulated NVIDIA runtime ----

namespace {

std::string Rec(const char* name) {
    const auto record = SimCodecRecords::Last("NVIDIA", "encode");
    if (!record) return "<no session>";
    return record->Value(name).value_or("<unset>");
}

}  // namespace

// What the session is told, per codec, chroma and size: the preset and tuning
// of the chroma, the rate control from the record (VBV of five pictures at the
// average rate), one QP range for every picture type, and the GOP as IDR
// period.
TEST_F(NvEncoderTest, TheSessionIsGivenTheSettingsOfTheRecord) {
    UseNvidiaMachine();
    OpenDevice();
    const struct {
        VideoEncoderParams p;
        const char* codecGuid;
        const char* preset;
        const char* tuning;
        const char* bufferFormat;
        const char* chromaFormat;
        const char* gop;
        const char* vbv;
    } cases[] = {
        {Params(H264, Y420, 1920, 1080), "H264", "P1", "3", "1", "1", "4294967295", "833330"},
        {{H265, Y444, 0xFFFF, 1280, 720, 8000, 12000, 30, 25, 18, 45, 120},
         "HEVC", "P3", "1", "16777216", "3", "120", "1333330"},
        {{H264, Y444, 0xFFFF, 4096, 2160, 10000, 15000, 60, 50, 49, 51, 0},
         "H264", "P3", "1", "16777216", "3", "4294967295", "833330"},
        {{H265, Y420, 0xFFFF, 2560, 1458, 20000, 30000, 144, 21, 10, 40, 1},
         "HEVC", "P1", "3", "1", "1", "1", "694440"},
    };
    for (const auto& c : cases) {
        const VideoEncoderParams& p = c.p;
        SCOPED_TRACE(testing::Message() << p.codec << "-" << p.chroma << " " << p.width << "x" << p.height);
        encoder = Make();
        ASSERT_TRUE(encoder->Init(&p)) << (log.Lines().empty() ? "" : log.Lines().back());
        const std::string w = std::to_string(p.width), h = std::to_string(p.height);
        const std::string codec = p.codec == H264 ? "h264." : "hevc.";
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"encodeGUID", c.codecGuid},
            {"presetGUID", c.preset},
            {"tuningInfo", c.tuning},
            {"encodeWidth", w},
            {"encodeHeight", h},
            {"bufferFormat", c.bufferFormat},
            {"frameRateNum", std::to_string(p.frameRate)},
            {"frameRateDen", "1"},
            {"gopLength", c.gop},
            {"frameIntervalP", "1"},
            {codec + "idrPeriod", c.gop},
            {codec + "chromaFormatIDC", c.chromaFormat},
            {"rcParams.rateControlMode", "1"},
            {"rcParams.averageBitRate", std::to_string(p.bitrateKbps * 1000)},
            {"rcParams.maxBitRate", std::to_string(p.peakBitrateKbps * 1000)},
            {"rcParams.vbvBufferSize", c.vbv},
            {"rcParams.vbvInitialDelay", c.vbv},
            {"rcParams.enableMinQP", "1"},
            {"rcParams.enableMaxQP", "1"},
            {"rcParams.enableInitialRCQP", "1"},
            {"rcParams.enableLookahead", "0"},
        };
        for (const auto& [name, value] : expected) EXPECT_EQ(Rec(name.c_str()), value) << name;
        for (const char* type : {"qpInterP", "qpInterB", "qpIntra"}) {
            EXPECT_EQ(Rec(("rcParams.minQP." + std::string(type)).c_str()), std::to_string(p.minQp)) << type;
            EXPECT_EQ(Rec(("rcParams.maxQP." + std::string(type)).c_str()), std::to_string(p.maxQp)) << type;
            EXPECT_EQ(Rec(("rcParams.initialRCQP." + std::string(type)).c_str()), std::to_string(p.qp)) << type;
        }
        if (p.codec == H264) {
            // The colour description as it stands, matrix coefficients 0 included.
            EXPECT_EQ(Rec("h264.vui.colourDescriptionPresentFlag"), "1");
            EXPECT_EQ(Rec("h264.vui.colourPrimaries"), "2");
            EXPECT_EQ(Rec("h264.vui.transferCharacteristics"), "2");
            EXPECT_EQ(Rec("h264.vui.colourMatrix"), "0");
        }
        EXPECT_EQ(encoder->params.width, p.width);
        EXPECT_EQ(encoder->params.gop, p.gop);
        // The input texture the source is given: the size of the record, in
        // the chroma's format, one the video processor can render into.
        StopFlag stop{false};
        ASSERT_TRUE(encoder->Encode(&stop));
        ASSERT_EQ(sink.textures.size(), 1u);
        D3D11_TEXTURE2D_DESC d{};
        sink.textures[0]->GetDesc(&d);
        EXPECT_EQ(d.Width, p.width);
        EXPECT_EQ(d.Height, p.height);
        EXPECT_EQ(d.Format, p.chroma == Y444 ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_NV12);
        EXPECT_EQ(d.Usage, D3D11_USAGE_DEFAULT);
        EXPECT_TRUE(d.BindFlags & D3D11_BIND_RENDER_TARGET);
        sink.textures.clear();
        sink.frames.clear();
    }
    encoder.reset();
    EXPECT_EQ(SimCodecRecords::OpenCount("NVIDIA", "encode"), 0u) << "every session ended";
}

// Key frames: the first picture of every session, every gop-th picture, and
// the picture after a request, which the step consumes.
TEST_F(NvEncoderTest, KeyFramesComeFirstPeriodicallyAndOnRequest) {
    UseNvidiaMachine();
    OpenDevice();
    const struct {
        u32 codec, chroma, gop;
        int requestBefore;  // step before which a key frame is requested, -1 none
        std::vector<bool> idr;
    } cases[] = {
        {H264, Y420, 0, -1, {true, false, false, false, false, false}},
        {H265, Y420, 0, 3, {true, false, false, true, false, false}},
        {H264, Y444, 3, -1, {true, false, false, true, false, false}},
        // A requested IDR picture starts the next period.
        {H265, Y444, 4, 2, {true, false, true, false, false, false, true}},
    };
    StopFlag stop{false};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codec << "-" << c.chroma << " gop " << c.gop);
        VideoEncoderParams p = Params(c.codec, c.chroma, 640, 360);
        p.gop = c.gop;
        encoder = Make();
        for (int session = 0; session < 2; ++session) {  // a second Init starts over with an IDR picture
            ASSERT_TRUE(encoder->Init(&p));
            sink.frames.clear();
            for (int i = 0; i < static_cast<int>(c.idr.size()); ++i) {
                if (i == c.requestBefore) encoder->forceKeyFrame = true;
                ASSERT_TRUE(encoder->Encode(&stop));
                EXPECT_FALSE(encoder->forceKeyFrame) << "the step consumed the request";
            }
            ASSERT_EQ(sink.frames.size(), c.idr.size());
            for (std::size_t i = 0; i < c.idr.size(); ++i)
                EXPECT_EQ(IsIdr(c.codec, sink.frames[i]), c.idr[i]) << "session " << session << ", picture " << i;
        }
    }
}

// Every packet carries its picture's QP; a closed range pins it.
TEST_F(NvEncoderTest, EveryPacketCarriesTheQpOfItsPicture) {
    UseNvidiaMachine();
    OpenDevice();
    const struct {
        u32 codec, chroma, width, height, qp, minQp, maxQp;
    } cases[] = {
        {H264, Y420, 640, 360, 30, 30, 30},
        {H265, Y420, 640, 360, 34, 34, 34},
        {H264, Y444, 4096, 2160, 50, 49, 51},  // the 4K test's settings
        {H265, Y444, 4096, 2160, 50, 49, 51},
    };
    StopFlag stop{false};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codec << "-" << c.chroma << " " << c.width << "x" << c.height);
        VideoEncoderParams p = Params(c.codec, c.chroma, c.width, c.height);
        p.qp = c.qp;
        p.minQp = c.minQp;
        p.maxQp = c.maxQp;
        encoder = Make();
        ASSERT_TRUE(encoder->Init(&p));
        sink.frames.clear();
        Steps(3, &stop);
        ASSERT_EQ(sink.frames.size(), 3u);
        for (const NvFrame& f : sink.frames) {
            EXPECT_GE(f.qp, static_cast<i32>(c.minQp));
            EXPECT_LE(f.qp, static_cast<i32>(c.maxQp));
            EXPECT_FALSE(f.bytes.empty());
            EXPECT_LE(f.tStart, f.tInput) << "the start of the step comes before its input";
            EXPECT_GT(f.tStart, 0u);
        }
    }
}

// The counters behind the source's pending-frames query: one picture in, one
// packet out per step; a step whose input fails submits nothing.
TEST_F(NvEncoderTest, CountersCountPicturesInAndPacketsOut) {
    UseNvidiaMachine();
    OpenDevice();
    encoder = Make();
    const VideoEncoderParams p = Params(H264, Y420, 640, 360);
    ASSERT_TRUE(encoder->Init(&p));
    StopFlag stop{false};
    for (u64 i = 1; i <= 4; ++i) {
        ASSERT_TRUE(encoder->Encode(&stop));
        EXPECT_EQ(encoder->framesSubmitted, i);
        EXPECT_EQ(encoder->framesOutput, i);
        EXPECT_EQ(static_cast<u32>(encoder->framesSubmitted - encoder->framesOutput), 0u);
    }
    // With one slot in the ring every step is given the same texture.
    EXPECT_EQ(std::set<ID3D11Texture2D*>(sink.textures.begin(), sink.textures.end()).size(), 1u);

    sink.answer = VideoStatus::CaptureFailed;
    EXPECT_FALSE(encoder->Encode(&stop));
    EXPECT_EQ(sink.events, std::vector<i32>{VideoStatus::CaptureFailed});
    stop = true;
    EXPECT_FALSE(encoder->Encode(&stop));
    EXPECT_EQ(sink.events.size(), 1u) << "no event while the source is stopping";
    EXPECT_EQ(encoder->framesSubmitted, 4u);
    EXPECT_EQ(encoder->framesOutput, 4u);
    EXPECT_EQ(sink.frames.size(), 4u);
    EXPECT_TRUE(Cleared().empty()) << "a failed input is not a failure of the configuration";
}

// A failed 4:4:4 configuration costs only itself.
TEST_F(NvEncoderTest, AfterA444FailureTheOtherConfigurationsStillWork) {
    UseNvidiaMachine();
    Machine().gpu.adapters.at(0).codec.encode444 = false;
    OpenDevice();
    encoder = Make();
    VideoEncoderParams p = Params(H264, Y444);
    EXPECT_FALSE(encoder->Init(&p));
    EXPECT_TRUE(log.Contains("[EncNv] device not support YUV444 encoding"));
    for (const auto& [codec, chroma] : {std::pair{H264, Y420}, std::pair{H265, Y420}}) {
        p = Params(codec, chroma);
        EXPECT_TRUE(encoder->Init(&p)) << codec << "-" << chroma;
    }
    EXPECT_EQ(Cleared(), std::set<HwCodec>{HwCodec::NvidiaEncodeH264Yuv444});
    // H.265 4:4:4 still reaches the device (and fails there on this GPU).
    log.Clear();
    p = Params(H265, Y444);
    EXPECT_FALSE(encoder->Init(&p));
    EXPECT_TRUE(log.Contains("[EncNv] device not support YUV444 encoding"));
}

// A second Init ends the first session before it builds the next; a failed
// one leaves no session and the record of the last success.
TEST_F(NvEncoderTest, ASecondInitReplacesTheSession) {
    UseNvidiaMachine();
    OpenDevice();
    encoder = Make();
    StopFlag stop{false};
    VideoEncoderParams first = Params(H264, Y420, 640, 360);
    ASSERT_TRUE(encoder->Init(&first));
    ASSERT_TRUE(encoder->Encode(&stop));
    VideoEncoderParams second = Params(H265, Y444, 1280, 720);
    second.frameRate = 30;
    ASSERT_TRUE(encoder->Init(&second));
    ASSERT_TRUE(encoder->Encode(&stop));
    const auto records = SimCodecRecords::All();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0]->Closed()) << "the first session ended";
    EXPECT_FALSE(records[1]->Closed());
    EXPECT_EQ(SimCodecRecords::OpenCount("NVIDIA", "encode"), 1u);
    ASSERT_EQ(sink.textures.size(), 2u);
    D3D11_TEXTURE2D_DESC d{};
    sink.textures[1]->GetDesc(&d);
    EXPECT_EQ(d.Width, 1280u);
    EXPECT_EQ(d.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(encoder->params.codec, H265);

    SimFaults::Arm("nvEncInitializeEncoder", 1, NV_ENC_ERR_OUT_OF_MEMORY);
    VideoEncoderParams third = Params(H264, Y444, 800, 600);
    EXPECT_FALSE(encoder->Init(&third));
    EXPECT_EQ(encoder->nvEncoder, nullptr);
    EXPECT_EQ(encoder->params.codec, H265) << "the record of the last successful Init";
    EXPECT_EQ(encoder->params.width, 1280u);
    EXPECT_EQ(encoder->params.frameRate, 30u);
    EXPECT_EQ(SimCodecRecords::OpenCount("NVIDIA", "encode"), 0u);
    EXPECT_FALSE(encoder->Encode(&stop)) << "no session to encode with";
    EXPECT_EQ(SimLoader::LibraryReferences("nvEncodeAPI.dll"), 0);
}

// The source's host thread sets the request while the encode thread steps:
// each request is served by the step that sees it, and a request made after
// the last step stays for the next one.
TEST_F(NvEncoderTest, KeyFrameRequestsFromTheHostThreadAreNotLost) {
    UseNvidiaMachine();
    OpenDevice();
    encoder = Make();
    const VideoEncoderParams p = Params(H264, Y420, 320, 192);
    ASSERT_TRUE(encoder->Init(&p));
    StopFlag stop{false};
    std::atomic<bool> done{false};
    std::thread host([&] {
        while (!done.load()) encoder->forceKeyFrame = true;
    });
    Steps(8, &stop);
    done = true;
    host.join();
    encoder->forceKeyFrame = true;
    ASSERT_TRUE(encoder->Encode(&stop));
    EXPECT_FALSE(encoder->forceKeyFrame);
    ASSERT_EQ(sink.frames.size(), 9u);
    EXPECT_TRUE(IsIdr(H264, sink.frames.back())) << "the request after the last step made an IDR picture";
}

// On a GPU with the asynchronous mode, a picture whose completion is never
// signalled ends its step after 20,000 ms on the clock as an exception of the
// step: its text in the log, EncoderFailed to the host, the configuration's
// flags cleared, no packet; the session stays until the next Init.
TEST_F(NvEncoderTest, APictureThatNeverCompletesFailsTheStep) {
    using C = HwCodec;
    const struct {
        u32 codec, chroma;
        std::set<C> cleared;
    } cases[] = {
        {H264, Y420, {C::NvidiaEncodeH264, C::NvidiaEncodeH264Yuv444, C::NvidiaEncodeH265, C::NvidiaEncodeH265Yuv444}},
        {H265, Y444, {C::NvidiaEncodeH265Yuv444}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codec << "-" << c.chroma);
        Restart();
        UseNvidiaMachine();
        OpenDevice();
        encoder = Make();
        const VideoEncoderParams p = Params(c.codec, c.chroma, 640, 360);
        ASSERT_TRUE(encoder->Init(&p));
        ASSERT_TRUE(encoder->nvEncoder->IsAsync()) << "the example GPU has the asynchronous mode";
        StopFlag stop{false};
        ASSERT_TRUE(encoder->Encode(&stop));
        ASSERT_EQ(sink.frames.size(), 1u);

        SimClock::UseManualClock(true);
        SimFaults::Arm(kSimNvencCompletion, 1, 0);
        std::atomic<int> result{-1};
        std::thread step([&] { result = encoder->Encode(&stop) ? 1 : 0; });
        ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
        SimClock::Advance(19999 * SimClock::kTicksPerMillisecond);
        EXPECT_EQ(SimClock::BlockedThreads(), 1);
        EXPECT_EQ(result, -1) << "still waiting";
        SimClock::Advance(SimClock::kTicksPerMillisecond);
        step.join();
        SimClock::Reset();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(sink.frames.size(), 1u);
        EXPECT_EQ(sink.events, std::vector<i32>{VideoStatus::EncoderFailed});
        EXPECT_TRUE(log.Contains("[EncNv] Failed to encode frame")) << (log.Lines().empty() ? "" : log.Lines().back());
        EXPECT_EQ(Cleared(), c.cleared);
        EXPECT_EQ(encoder->framesSubmitted.load(), 1u) << "the failed step submitted nothing that counts";
        EXPECT_NE(encoder->nvEncoder, nullptr);
        encoder.reset();
        EXPECT_EQ(SimCodecRecords::OpenCount("NVIDIA", "encode"), 0u);
    }
}
