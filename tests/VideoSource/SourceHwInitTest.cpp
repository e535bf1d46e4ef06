// The hardware source's Init: what it refuses and with which code and line,
// the outputs it gathers from several adapters, and the 4K encoding test.
#include <functional>
#include <memory>

#include "ComBase.h"
#include "Helper/D3d11Descs.h"
#include "SimFaults.h"
#include "SourceHwSupport.h"

namespace {

// These tests drive the hardware source's Init on a simulated machine loaded from a file under
// Resources/machines. A test edits the loaded machine and the parameter record, runs Init, then
// judges the returned code, the captured log lines and the source's own members. Encoder settings
// are read back from the simulated NVIDIA sessions. The machine, the log and the codec-usable
// flags outlive a single source, so the table-driven tests put back what they need before each
// row.
struct InitCase {
    const char* name;
    const char* machine;                                   // file of Resources/machines
    // Both hooks are std::function, so a nullptr in a row makes an empty one, and the loop tests
    // each before calling it.
    std::function<void(SimMachineConfig&)> changeMachine;  // may be empty
    std::function<void(VideoSourceParams&)> changeRecord;  // may be empty
    i32 code;
    const char* line;  // a line Init must log; empty: none asked
};

}  // namespace

// Each row breaks one step of Init and names the code and log text expected from it. The same loop
// then checks that the refused source owns nothing, cannot start and leaves no COM object alive.
TEST_F(SourceHwTest, InitRefusesWithTheCodeAndLineOfEachStep) {
    // Some faults appear twice because test4K changes the answer. An unknown vendor id gives
    // Encode4KUnsupported with the test on, but Failed and another line with it off. The missing
    // Intel runtime is paired in the same way.
    const InitCase cases[] = {
        {"windows 8", "nvidia.json", [](SimMachineConfig& m) { m.os = {6, 2, 9200, 2, u"", 0, 0}; }, nullptr,
         VideoStatus::Failed, "os not support hw acceleration, win8.1 and later"},
        {"raw codec", "nvidia.json", nullptr, [](VideoSourceParams& p) { p.codec = VideoCodec::Raw; },
         VideoStatus::NotSupported, "not support hardware RAW encoding"},
        {"unknown codec", "nvidia.json", nullptr, [](VideoSourceParams& p) { p.codec = 7; },
         VideoStatus::NotSupported, "not support hardware Unknown encoding"},
        {"adapter not listed", "nvidia.json", nullptr, [](VideoSourceParams& p) { p.adapterId = 3; },
         VideoStatus::Failed, "invalid video adapter index, 3, 1"},
        {"capture type", "nvidia.json", nullptr, [](VideoSourceParams& p) { p.captureSourceType = 2; },
         VideoStatus::Failed, "unsupported capt source type 2"},
        {"minimum frame rate 0", "nvidia.json", nullptr, [](VideoSourceParams& p) { p.minFrameRate = 0; },
         VideoStatus::InvalidArgument, "min frame rate"},
        {"frame rate 0", "nvidia.json", nullptr, [](VideoSourceParams& p) { p.frameRate = 0; },
         VideoStatus::InvalidArgument, "frame rate, 0"},
        {"no output chosen", "nvidia.json", nullptr,
         [](VideoSourceParams& p) { p.outputs[0].adapterIndex = SpecialAdapterId::EmptyOutput; },
         VideoStatus::InvalidArgument, ""},
        {"a slot without its output", "nvidia.json", nullptr, [](VideoSourceParams& p) { p.outputs[3] = {0, 5, {}}; },
         VideoStatus::Failed, "failed to init captor"},
        {"no device", "nvidia.json", [](SimMachineConfig& m) { m.gpu.adapters[0].canCreateDevice = false; }, nullptr,
         VideoStatus::Failed, "failed to init d3d device"},
        {"other maker, 4K test on", "nvidia.json", [](SimMachineConfig& m) { m.gpu.adapters[0].vendorId = 0x1234; },
         [](VideoSourceParams& p) { p.test4K = 1; }, VideoStatus::Encode4KUnsupported,
         "not support 4K encoding, Unknown-NVIDIA GeForce RTX 3060, H264-420"},
        {"other maker, 4K test off", "nvidia.json", [](SimMachineConfig& m) { m.gpu.adapters[0].vendorId = 0x1234; },
         nullptr, VideoStatus::Failed, "unknown video adapter type"},
        {"4K beyond the engine", "nvidia.json", [](SimMachineConfig& m) { m.gpu.adapters[0].codec.maxWidth = 3840; },
         [](VideoSourceParams& p) {
             // The engine's width limit of 3840 still holds the 2560 wide desktop, but not the
             // 4096 x 2160 picture of the test. The refusal therefore comes from the test and not
             // from the source's own size.
             p.test4K = 1;
             p.codec = VideoCodec::H265;
         },
         VideoStatus::Encode4KUnsupported, "not support 4K encoding, NV-NVIDIA GeForce RTX 3060, H265-420"},
        {"4:4:4 not encoded", "nvidia.json", [](SimMachineConfig& m) { m.gpu.adapters[0].codec.encode444 = false; },
         [](VideoSourceParams& p) {
             // The chroma must be set along with the test, since only 4:4:4 encoding was taken
             // from this adapter. The expected line ends in H264-444 to show that the requested
             // format was the one judged.
             p.test4K = 1;
             p.chroma = VideoChroma::Yuv444;
         },
         VideoStatus::Encode4KUnsupported, "not support 4K encoding, NV-NVIDIA GeForce RTX 3060, H264-444"},
        {"intel runtime missing, 4K test on", "intel.json", nullptr, [](VideoSourceParams& p) { p.test4K = 1; },
         VideoStatus::Encode4KUnsupported, "not support 4K encoding, INTEL-Intel(R) UHD Graphics 630, H264-420"},
        {"intel runtime missing, 4K test off", "intel.json", nullptr, nullptr, VideoStatus::Failed,
         "failed to init encoder"},
        {"amd, 4:4:4 4K test", "amd.json", nullptr,
         [](VideoSourceParams& p) {
             p.test4K = 1;
             p.chroma = VideoChroma::Yuv444;
         },
         VideoStatus::Encode4KUnsupported, "not support 4K encoding, AMD-AMD Radeon RX 6700 XT, H264-444"},
        {"amd runtime missing", "amd.json", [](SimMachineConfig& m) { m.gpu.adapters[0].codec.runtime = false; },
         nullptr, VideoStatus::Failed, "failed to init encoder"},
        {"encoder set-up refused", "nvidia.json", [](SimMachineConfig& m) { m.gpu.adapters[0].codec.runtime = false; },
         nullptr, VideoStatus::Failed, "failed to init encoder"},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimMachine::Reset();
        // A failed 4K test clears usable flags that last for the whole process. Without this
        // reset, a row could be refused because of an earlier row's failure rather than its own
        // fault.
        ResetHwCodecUsable();
        Load(c.machine);
        // The edits reach into gpu.adapters[0] of the loaded machine, so they have to come after
        // Load and before the Init that sees them.
        if (c.changeMachine) c.changeMachine(Machine());
        VideoSourceParams p = Params(0);
        if (c.changeRecord) c.changeRecord(p);
        log.Clear();
        // The baseline is taken after the machine is set up and before the source exists, so any
        // difference at the end of the row belongs to the source.
        const long liveBefore = ComLiveObjects();
        {
            // The inner scope destroys the source before the live objects are counted again. The
            // checks inside it run earlier, so they show that Init itself released everything, not
            // the destructor.
            CVideoSourceHw source(kKey);
            EXPECT_EQ(source.Init(&p), c.code) << AllLines();
            if (*c.line) {
                // Exactly one match is required, so a step that logs its refusal twice fails the
                // row as well as one that stays silent.
                EXPECT_EQ(LinesWith(c.line), 1) << AllLines();
            }
            // A failed Init holds nothing, and keeps the standard settings.
            EXPECT_TRUE(source.captors.empty());
            EXPECT_EQ(source.device, nullptr);
            EXPECT_EQ(source.context, nullptr);
            EXPECT_EQ(source.encoder, nullptr);
            EXPECT_EQ(source.cscProcessor, nullptr);
            EXPECT_EQ(source.scaleProcessor, nullptr);
            // The caller's record is taken over only by an Init that succeeds. Even the row that
            // asks for adapter 3 must leave Unset here.
            EXPECT_EQ(source.params.adapterId, SpecialAdapterId::Unset);
            EXPECT_FALSE(source.Start());
        }
        // Rows that fail late, such as those refused at the encoder, have already created a
        // device. An equal count shows that their error path gave back every reference.
        EXPECT_EQ(ComLiveObjects(), liveBefore);
    }
}

TEST_F(SourceHwTest, InitWithoutRecordSaysSo) {
    CVideoSourceHw source(kKey);
    EXPECT_EQ(source.Init(nullptr), VideoStatus::InvalidArgument);
    EXPECT_EQ(LinesWith("no param"), 1);
}

TEST_F(SourceHwTest, DeviceFailureIsLoggedUnderTheHelperTag) {
    Load("nvidia.json");
    // The literal does not fit a signed 32-bit integer, so the cast keeps its bits and makes it
    // negative, which is how an HRESULT marks failure. The log prints the same bits again as
    // 0x887A0004.
    SimFaults::Arm("D3D11CreateDevice", 1, static_cast<std::int32_t>(0x887A0004));
    CVideoSourceHw source(kKey);
    const VideoSourceParams p = Params(0);
    // One failure gives two lines: the helper logs the HRESULT, and the source logs the step that
    // failed. The caller gets only the general code Failed.
    EXPECT_EQ(source.Init(&p), VideoStatus::Failed);
    EXPECT_EQ(LinesWith("[Helper] failed to create d3d11 device, 0x887A0004"), 1) << AllLines();
    EXPECT_EQ(LinesWith("[SourceHw] failed to init d3d device"), 1) << AllLines();
}

// A captor whose black-screen probe sees a black first frame and nothing new
// after it ends its Init with "nothing new"; the host must see a failure
// code, not +1.
TEST_F(SourceHwTest, CaptorEndingWithNothingNewFailsAsCaptureFailure) {
    Load("nvidia.json");
    SimClock::UseManualClock(true);  // the probes' pauses pass at once
    SimDesktop::Script(0, 0);
    // One black frame is queued and nothing after it, so the probe's later attempts find no new
    // picture. The frame has the 2560 x 1440 size of the desktop in this machine file.
    SimDesktop::Present(0, 0, SimDesktopFrame::Black(2560, 1440, 0xFF));
    CVideoSourceHw source(kKey);
    VideoSourceParams p = Params(0);
    p.detectBlackScreen = 1;
    EXPECT_EQ(source.Init(&p), VideoStatus::CaptureFailed) << AllLines();
    EXPECT_EQ(LinesWith("black screen detected. frame 5"), 1) << AllLines();
    EXPECT_EQ(LinesWith(R"(failed to init captor for \\.\DISPLAY1)"), 1) << AllLines();
    // The text is also part of the DISPLAY1 line checked above. The count of 2 is therefore that
    // line plus the source's own general line.
    EXPECT_EQ(LinesWith("failed to init captor"), 2);
}

TEST_F(SourceHwTest, ReadySourceOnNvidiaAdapter) {
    Load("nvidia.json");
    CVideoSourceHw source(kKey);
    VideoSourceParams p = Params(0);
    // The values 61 and 120 are set here so that they can be recognised in the encoder line below,
    // where they stand fifth from the end and last. The 21, 10 and 40 between them are the
    // starting, minimum and maximum QP.
    p.frameRate = 61;
    p.gop = 120;
    ASSERT_EQ(source.Init(&p), VideoStatus::Ok) << AllLines();
    EXPECT_EQ(source.GetEncoderType(), EncoderType::Nvidia);
    EXPECT_EQ(source.GetCaptorType(), CaptorType::Dxgi);
    EXPECT_EQ(source.captors.size(), 1u);
    EXPECT_EQ(source.captors[0]->device, source.device) << "an output of the encoding adapter shares its device";
    EXPECT_EQ(source.captureWidth, 2560u);
    EXPECT_EQ(source.captureHeight, 1440u);
    EXPECT_EQ(source.outputWidth, 2560u);
    EXPECT_EQ(source.outputHeight, 1440u);
    ASSERT_NE(source.cscProcessor, nullptr);
    EXPECT_TRUE(source.cscProcessor->settings.outputFullRange);
    // The 2560 x 1440 capture is within the output limits, so captured and encoded sizes are equal
    // and no scaler is made.
    EXPECT_EQ(source.scaleProcessor, nullptr);
    EXPECT_EQ(source.params.gop, 120u) << "the record is the source's once Init succeeded";
    EXPECT_EQ(LinesWith("adapter index 0, feature level 11_0"), 1) << AllLines();
    EXPECT_EQ(LinesWith("capturing range: pos (0, 0), size 2560 x 1440"), 1) << AllLines();
    EXPECT_EQ(LinesWith("init video encoder: nvidia H264-420 (10000 15000 61 21 10 40 120)"), 1) << AllLines();
    EXPECT_EQ(LinesWith("enable single thread mode"), 1);
    EXPECT_TRUE(source.singleThreadMode.load());
    EXPECT_EQ(LinesWith("warning! captor and encoder are not on the same device"), 0);
}

// The colour conversion gives limited-range output only on an AMD adapter
// whose description is exactly "AMD Radeon(TM) Graphics", byte by byte; a
// near name, or the same name on another maker's adapter, keeps full range.
// Seen in the processor's settings and in the converted picture of a white
// desktop (Y 255 at full range, 235 at limited; U and V 128 both ways).
TEST_F(SourceHwTest, LimitedRangeConversionOnlyOnTheAmdAdapterOfThatExactName) {
    struct Case {
        const char* machine;
        std::u16string description;
        bool fullRange;
        u32 outputWidth = 0;  // when set, the output's width; above 4096 the picture is scaled too
    };
    const Case cases[] = {
        {"amd.json", u"AMD Radeon(TM) Graphics", false},
        // The scaler's output stays full range on that adapter too.
        {"amd.json", u"AMD Radeon(TM) Graphics", false, 5120},
        {"amd.json", u"AMD Radeon(TM) Graphics ", true},     // a trailing blank
        {"amd.json", u"AMD Radeon(TM) Graphics 610M", true},  // a longer name
        {"amd.json", u"AMD Radeon(TM) Graphic", true},        // the name cut short
        {"amd.json", u" AMD Radeon(TM) Graphics", true},      // a leading blank
        {"amd.json", u"AMD RADEON(TM) GRAPHICS", true},       // another case
        {"amd.json", u"AMD Radeon RX 6700 XT", true},
        {"nvidia.json", u"AMD Radeon(TM) Graphics", true},    // another maker
    };
    for (const Case& c : cases) {
        // The narrowing copy takes one char per UTF-16 unit, which loses nothing because the
        // descriptions in the table are plain ASCII.
        SCOPED_TRACE(testing::Message() << c.machine << " \"" << std::string(c.description.begin(), c.description.end())
                                        << "\" " << c.outputWidth);
        SimMachine::Reset();
        ResetHwCodecUsable();
        Load(c.machine);
        // The reference points into the machine's adapter list, so it is taken anew in each pass,
        // after Reset and Load have set the machine up.
        SimAdapter& adapter = Machine().gpu.adapters[0];
        adapter.description = c.description;
        // A processor that does not convert RGB ranges itself, so the range
        // asked of it is the range it gives.
        adapter.video.deviceCaps = 0x19;
        if (c.outputWidth) adapter.outputs[0].width = c.outputWidth;
        // White is the colour that tells the ranges apart in luma: it converts to Y 255 in full
        // range and to 16 + 219 = 235 in limited range.
        Machine().Get<SimDesktopsSection>().looks[u"\\\\.\\DISPLAY1"] = {SimDesktopLook::Kind::Solid, 0xFFFFFF};
        log.Clear();
        CVideoSourceHw source(kKey);
        const VideoSourceParams p = Params(0);
        ASSERT_EQ(source.Init(&p), VideoStatus::Ok) << AllLines();
        ASSERT_NE(source.cscProcessor, nullptr);
        EXPECT_EQ(source.cscProcessor->settings.outputFullRange, c.fullRange);
        EXPECT_EQ(source.cscProcessor->settings.outputFormat, u32{DXGI_FORMAT_NV12});
        if (c.outputWidth > 4096) {
            ASSERT_NE(source.scaleProcessor, nullptr);
            EXPECT_TRUE(source.scaleProcessor->settings.outputFullRange);
        } else {
            EXPECT_EQ(source.scaleProcessor, nullptr);
        }

        // The target must match the processor's NV12 format and the fitted output size. It also
        // needs the render-target binding, without which Direct3D 11 cannot make a video processor
        // output view of it.
        const D3D11_TEXTURE2D_DESC d = MakeTexture2DDesc(DXGI_FORMAT_NV12, source.outputWidth, source.outputHeight,
                                                         D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
        ComRef<ID3D11Texture2D> dst;
        ASSERT_TRUE(SUCCEEDED(source.device->CreateTexture2D(&d, nullptr, dst.Out())));
        POINTL cursor{};
        StopFlag stop{false};
        ASSERT_EQ(source.GetInputTexture(dst.Get(), &cursor, &stop), VideoStatus::Ok) << AllLines();
        // The digits are Y, U and V in hexadecimal: FF is 255, EB is 235 and 80 is 128. The check
        // reads the converted picture, so a setting that never reached the processor would show
        // here.
        EXPECT_EQ(LinesWith(c.fullRange ? "[Color] csc Y-FF8080" : "[Color] csc Y-EB8080"), 1) << AllLines();
    }
}

// H.265 heights 0 to 16 rows past a multiple of 32 grow by 18; H.264 heights never.
TEST_F(SourceHwTest, H265HeightRule) {
    struct Case {
        u32 codec, width, height, captureHeight, outputHeight;
    };
    // A height in the affected band ends at 18 rows past the multiple of 32 below it. 768 is 24 x
    // 32 and becomes 786; 720 is 22 x 32 + 16 and becomes 704 + 18 = 722. 1080 is 24 rows past a
    // multiple and 1050 is 26, so both stay.
    const Case cases[] = {
        {VideoCodec::H265, 1366, 768, 786, 786},  {VideoCodec::H265, 1920, 1080, 1080, 1080},
        {VideoCodec::H265, 1680, 1050, 1050, 1050}, {VideoCodec::H265, 1280, 720, 722, 722},
        {VideoCodec::H265, 2560, 1440, 1458, 1458}, {VideoCodec::H264, 1366, 768, 768, 768},
        // Fitted: captured 5120 x 1440 is encoded at 4096 x 1152, whose rule alone applies.
        {VideoCodec::H265, 5120, 1440, 1440, 1170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codec) + ": " + std::to_string(c.width) + " x " + std::to_string(c.height));
        SimMachine::Reset();
        Load("nvidia.json");
        // The codec's width limit is put above the widest row, 5120, so that it cannot decide the
        // result of any row.
        Machine().gpu.adapters[0].codec.maxWidth = 8192;
        Machine().gpu.adapters[0].outputs[0].width = c.width;
        Machine().gpu.adapters[0].outputs[0].height = c.height;
        CVideoSourceHw source(kKey);
        VideoSourceParams p = Params(0);
        p.codec = c.codec;
        ASSERT_EQ(source.Init(&p), VideoStatus::Ok) << AllLines();
        // Without scaling, the rule raises the captured and the encoded height together. In the
        // 5120 x 1440 row the capture stays at 1440 although that is 45 x 32, and only the fitted
        // height grows, from 1152 to 1170.
        EXPECT_EQ(source.captureHeight, c.captureHeight);
        EXPECT_EQ(source.outputHeight, c.outputHeight);
    }
}

TEST_F(SourceHwTest, WiderCaptureGetsAScalerInTheEncodersFormat) {
    Load("nvidia.json");
    Machine().gpu.adapters[0].outputs[0].width = 5120;
    for (u32 chroma : {VideoChroma::Yuv420, VideoChroma::Yuv444}) {
        SCOPED_TRACE(chroma);
        CVideoSourceHw source(kKey);
        VideoSourceParams p = Params(0);
        p.chroma = chroma;
        ASSERT_EQ(source.Init(&p), VideoStatus::Ok) << AllLines();
        ASSERT_NE(source.scaleProcessor, nullptr);
        const VideoProcessorSettings& s = source.scaleProcessor->settings;
        EXPECT_EQ(s.inputWidth, 5120u);
        EXPECT_EQ(s.inputHeight, 1440u);
        // The width limit decides the scale: 4096 / 5120 is 0.8, and 1440 x 0.8 gives 1152, so the
        // aspect ratio is kept.
        EXPECT_EQ(s.outputWidth, 4096u);
        EXPECT_EQ(s.outputHeight, 1152u);
        // In the DXGI format list 87 is B8G8R8A8_UNORM and 103 is NV12. The scaler reads and
        // writes the same format, so it changes the size and leaves conversion to the separate
        // processor.
        EXPECT_EQ(s.inputFormat, chroma == VideoChroma::Yuv444 ? 87u : 103u);
        EXPECT_EQ(s.outputFormat, s.inputFormat);
        // A 4:4:4 source gives the encoder BGRA pictures, so it has no conversion processor. Code
        // that uses cscProcessor has to allow for null.
        EXPECT_EQ(source.cscProcessor != nullptr, chroma == VideoChroma::Yuv420);
    }
}

// Two outputs of the encoding adapter are captured on its device; an output of
// a second adapter on a device of its own, with one warning.
TEST_F(SourceHwTest, OutputsOfTwoAdaptersMakeOneCapturedRange) {
    Load("nvidia.json");
    auto& gpu = Machine().gpu;
    gpu.adapters[0].outputs = {SimOutput{u"\\\\.\\DISPLAY1", 0, 0, 640, 360, 0, 60, true},
                               SimOutput{u"\\\\.\\DISPLAY2", 640, -40, 320, 240, 0, 60, true}};
    // The copy is made after the first adapter's outputs are set and inherits everything from it,
    // so the name, the vendor and the outputs are all replaced before it is added as adapter 1.
    SimAdapter second = gpu.adapters[0];
    second.description = u"Intel(R) UHD Graphics 630";
    second.vendorId = 0x8086;
    second.outputs = {SimOutput{u"\\\\.\\DISPLAY3", -320, 100, 320, 200, 0, 60, true}};
    gpu.adapters.push_back(second);

    CVideoSourceHw source(kKey);
    // Each pair is an adapter index and an output index on that adapter. The second adapter's
    // output is put in the middle, so the captors must follow the record's order and not be
    // grouped by adapter.
    const VideoSourceParams p = Params(0, {{0, 0}, {1, 0}, {0, 1}});
    ASSERT_EQ(source.Init(&p), VideoStatus::Ok) << AllLines();
    ASSERT_EQ(source.captors.size(), 3u);
    EXPECT_EQ(source.captors[0]->device, source.device);
    EXPECT_NE(source.captors[1]->device, source.device) << "the second adapter's output has its own device";
    EXPECT_EQ(source.captors[2]->device, source.device);
    EXPECT_EQ(LinesWith("warning! captor and encoder are not on the same device"), 1) << AllLines();
    // The range is the union of the three outputs. Left is -320 from DISPLAY3, top is -40 and
    // right is 640 + 320 = 960 from DISPLAY2, and bottom is 360 from DISPLAY1. That makes 960 +
    // 320 = 1280 by 360 + 40 = 400.
    EXPECT_EQ(LinesWith("capturing range: pos (-320, -40), size 1280 x 400"), 1) << AllLines();
    EXPECT_EQ(source.captureRect.left, -320);
    EXPECT_EQ(source.captureRect.top, -40);
    EXPECT_EQ(source.captureRect.right, 960);
    EXPECT_EQ(source.captureRect.bottom, 360);
    EXPECT_EQ(source.captureWidth, 1280u);
    EXPECT_EQ(source.outputHeight, 400u);
}

TEST_F(SourceHwTest, FourTwoZeroTestOnlySetsTheEncoderUpAt4K) {
    Load("nvidia.json");
    CVideoSourceHw source(kKey);
    VideoSourceParams p = Params(0);
    p.test4K = 1;
    ASSERT_EQ(source.Init(&p), VideoStatus::Ok) << AllLines();
    // The sessions are listed in the order they were opened. The 4K test runs first, within Init,
    // and closes its session, while the source's own stays open for as long as the source lives.
    const auto sessions = NvSessions();
    ASSERT_EQ(sessions.size(), 2u) << "the test's session, then the source's";
    EXPECT_EQ(sessions[0]->Value("encodeWidth"), "4096");
    EXPECT_EQ(sessions[0]->Value("encodeHeight"), "2160");
    EXPECT_EQ(sessions[0]->Value("rcParams.initialRCQP.qpInterP"), "21");
    // For 4:2:0, setting the encoder up at 4096 x 2160 is the whole test. No picture is encoded,
    // unlike in the 4:4:4 test.
    EXPECT_EQ(sessions[0]->Pictures(), 0u);
    EXPECT_TRUE(sessions[0]->Closed());
    EXPECT_EQ(sessions[1]->Value("encodeWidth"), "2560");
    EXPECT_EQ(sessions[1]->Value("encodeHeight"), "1440");
    EXPECT_FALSE(sessions[1]->Closed());
}

// The 4:4:4 test encodes three black pictures with QP 50 (49 to 51) and
// throws their output away; the source's own encoder keeps the record's QPs.
TEST_F(SourceHwTest, FourFourFourTestEncodesThreeBlackPicturesAtItsOwnQps) {
    Load("nvidia.json");
    CVideoSourceHw source(kKey);
    // The hook has to be in place before Init, because the test pictures are encoded inside that
    // call. Any frame that reaches it fails the test.
    source.dataHook = [](CVideoSource*, const u8*, u32, u64, u64, i32) { ADD_FAILURE() << "a test frame reached the host"; };
    VideoSourceParams p = Params(0);
    p.test4K = 1;
    p.chroma = VideoChroma::Yuv444;
    p.codec = VideoCodec::H265;
    ASSERT_EQ(source.Init(&p), VideoStatus::Ok) << AllLines();
    EXPECT_EQ(source.pendingFrame, nullptr) << "the test's frames never enter the slot";
    // The switch must be off again once Init returns. If it stayed on, OnEncodedFrame would throw
    // away the source's real frames too.
    EXPECT_FALSE(source.discardOutput.load());
    const auto sessions = NvSessions();
    ASSERT_EQ(sessions.size(), 2u);
    const auto& test = *sessions[0];
    EXPECT_EQ(test.Value("encodeWidth"), "4096");
    EXPECT_EQ(test.Value("encodeHeight"), "2160");
    // In HEVC a chroma format of 3 means 4:4:4, so the test session really uses the requested
    // sampling and does not fall back to 4:2:0.
    EXPECT_EQ(test.Value("hevc.chromaFormatIDC"), "3");
    EXPECT_EQ(test.Value("rcParams.initialRCQP.qpInterP"), "50");
    EXPECT_EQ(test.Value("rcParams.minQP.qpInterP"), "49");
    EXPECT_EQ(test.Value("rcParams.maxQP.qpInterP"), "51");
    EXPECT_EQ(test.Value("rcParams.initialRCQP.qpIntra"), "50");
    EXPECT_EQ(test.Pictures(), 3u);
    EXPECT_TRUE(test.Closed());
    const auto& own = *sessions[1];
    // The narrow QP range of 49 to 51 belongs to the test session alone. This second session shows
    // that the record's 21, 10 and 40 were neither overwritten nor lost.
    EXPECT_EQ(own.Value("rcParams.initialRCQP.qpInterP"), "21");
    EXPECT_EQ(own.Value("rcParams.minQP.qpInterP"), "10");
    EXPECT_EQ(own.Value("rcParams.maxQP.qpInterP"), "40");
}

// Kept as it is: a failed 4K test clears the maker's flags for the whole
// process, so a later source of the same configuration fails at once.
TEST_F(SourceHwTest, FailedFourKTestClearsTheMakersFlags) {
    Load("nvidia.json");
    // The limit of 2048 rows lies between the desktop's 1440 and the test's 2160. Only the 4K test
    // exceeds it, so the later source, which would fit, is refused because of the flags alone.
    Machine().gpu.adapters[0].codec.maxHeight = 2048;
    {
        CVideoSourceHw source(kKey);
        VideoSourceParams p = Params(0);
        p.test4K = 1;
        EXPECT_EQ(source.Init(&p), VideoStatus::Encode4KUnsupported);
    }
    EXPECT_FALSE(IsHwCodecUsable(HwVendor::Nvidia, HwDirection::Encode, VideoCodec::H264, VideoChroma::Yuv420));
    // The failed test used H264 4:2:0, yet the flag for H265 4:4:4 is cleared as well. One failure
    // rules out more than the configuration that was tried.
    EXPECT_FALSE(IsHwCodecUsable(HwVendor::Nvidia, HwDirection::Encode, VideoCodec::H265, VideoChroma::Yuv444));
    log.Clear();
    CVideoSourceHw later(kKey);
    const VideoSourceParams p = Params(0);
    EXPECT_EQ(later.Init(&p), VideoStatus::Failed);
    // The later source runs no 4K test of its own, so its code is Failed rather than
    // Encode4KUnsupported. The line shows that it stopped at the flag check.
    EXPECT_EQ(LinesWith("pre-detect, not support H264-420"), 1) << AllLines();
}
