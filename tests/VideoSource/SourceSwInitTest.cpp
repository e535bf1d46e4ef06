/*
 * Checks how a software source sets itself up from the host's record: which records it refuses and
 * with what code, which captor and encoder it settles on, and what picture it then produces. Tests
 * start from a default record, change a few fields, pass it to Init on the fixture's source, and
 * read the outcome from the source's fields and its log lines. The order of those lines matters,
 * because it shows which captor was tried before the fallback. Faults are armed before Init so
 * that they strike while it runs. The last tests go on to GetInputFrame and compare pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../Helper/GpuMachine.h"
#include "Interface/HostCallbacks.h"
#include "Interface/RecordDefaults.h"
#include "LogCapture.h"
#include "Rotate/PictureOps.h"
#include "SimDesktop.h"
#include "SimGdi.h"
#include "SimMachineTest.h"
#include "VideoCaptor/CVideoCaptorSwGdi.h"
#include "VideoSource/CVideoSourceSw.h"

namespace {

class SourceSwInitTest : public SimMachineTest {
protected:
    // The log callback and the source use the same key, which is how the source's lines end up in
    // log.
    static constexpr u32 kKey = 0x53575349;
    void SetUp() override {
        SimMachineTest::SetUp();
        // Two small displays side by side on an Intel GPU.
        UseGpuMachine(Machine(), 0x8086);
        // The second display starts at x = 320, where the first ends, so both together span 640 x
        // 180 with no gap or overlap. The expected sizes and pixel positions below depend on this.
        Machine().gpu.adapters.at(1).outputs = {MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 320, 180),
                                                MakeOutput(u"\\\\.\\DISPLAY2", 320, 0, 320, 180)};
        // The baseline is taken before a test calls Init, so that TearDown can demand exactly this
        // count again.
        gdiObjects_ = SimGdiObjects();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    // The order matters: the source goes first so that its GDI objects are gone before they are
    // counted, and the callback is unregistered while log still exists.
    void TearDown() override {
        source.reset();
        VcUnregisterCallbacks(kKey);
        EXPECT_EQ(SimGdiObjects(), gdiObjects_) << "a GDI object was not deleted";
        SimMachineTest::TearDown();
    }
    // Both displays get outputIndex 0, so only the name tells DISPLAY1 from DISPLAY2. The copy
    // stops one byte short of the field, leaving the last byte as the record had it.
    static void Select(VideoSourceParams* p, int slot, const char* name) {
        p->outputs[slot].adapterIndex = 1;
        p->outputs[slot].outputIndex = 0;
        std::strncpy(p->outputs[slot].deviceName, name, sizeof(p->outputs[slot].deviceName) - 1);
    }
    // With duplication switched off this record leads to the GDI captor, unless a test turns
    // another captor on.
    static VideoSourceParams OneDisplay() {
        VideoSourceParams p = DefaultVideoSourceParams();
        p.useDxgi = 0;
        Select(&p, 0, "\\\\.\\DISPLAY1");
        return p;
    }
    // The index of the first line holding text; npos when none does.
    size_t IndexOf(const std::string& text) const {
        const auto lines = log.Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return i;
        // npos is the largest size_t, so a missing line compares as later than any line found. An
        // EXPECT_LT whose left side is missing therefore fails.
        return std::string::npos;
    }

    // Built together with the fixture, before SetUp runs, and new for each test. Init is what the
    // tests exercise, sometimes several times on this one object.
    std::unique_ptr<CVideoSourceSw> source{new CVideoSourceSw(kKey)};
    LogCapture log;

private:
    int gdiObjects_ = 0;
};

}  // namespace

TEST_F(SourceSwInitTest, RecordsItCannotServeAreRefusedWithTheirCodes) {
    const struct {
        const char* what;
        void (*change)(VideoSourceParams*);
        i32 status;
        const char* line;  // null: no line of the source's own
    } cases[] = {
        {"H.265", [](VideoSourceParams* p) { p->codec = 1; }, VideoStatus::NotSupported,
         "[SourceSw] not support software H265 encoding"},
        {"raw", [](VideoSourceParams* p) { p->codec = 5; }, VideoStatus::NotSupported,
         "[SourceSw] not support software RAW encoding"},
        {"codec 9", [](VideoSourceParams* p) { p->codec = 9; }, VideoStatus::NotSupported,
         "[SourceSw] not support software Unknown encoding"},
        {"capture type", [](VideoSourceParams* p) { p->captureSourceType = 2; }, VideoStatus::Failed,
         "[SourceSw] unsupported capt source type 2"},
        {"min frame rate 0", [](VideoSourceParams* p) { p->minFrameRate = 0; }, VideoStatus::InvalidArgument,
         "[SourceSw] invalid min frame rate, 0"},
        {"unknown display", [](VideoSourceParams* p) { std::strcpy(p->outputs[0].deviceName, "\\\\.\\DISPLAY7"); },
         VideoStatus::InvalidArgument, nullptr},
        {"unused slot", [](VideoSourceParams* p) { p->outputs[0].adapterIndex = 0xFFFF; },
         VideoStatus::InvalidArgument, nullptr},
        {"name filling its field",
         [](VideoSourceParams* p) {
             // A display's name followed by more bytes up to the field's end, no zero.
             std::memset(p->outputs[0].deviceName, 'X', sizeof(p->outputs[0].deviceName));
             std::memcpy(p->outputs[0].deviceName, "\\\\.\\DISPLAY1", 11);
             std::memset(&p->outputs[1], 0, sizeof(p->outputs[1]));  // what follows the field
         },
         VideoStatus::InvalidArgument, nullptr},
    };
    // One source goes through all the cases, so each refusal must leave it fit for another Init.
    // Clearing the log keeps a case from passing on a line that an earlier one wrote.
    for (const auto& c : cases) {
        log.Clear();
        VideoSourceParams p = OneDisplay();
        c.change(&p);
        EXPECT_EQ(source->Init(&p), c.status) << c.what;
        if (c.line) {
            EXPECT_TRUE(log.Contains(c.line)) << c.what;
        }
        EXPECT_TRUE(source->captors.empty()) << c.what;
        EXPECT_EQ(source->encoder, nullptr) << c.what;
        EXPECT_EQ(source->frameBuffer, nullptr) << c.what;
        // The case with rate 0 is the telling one: storing the record before checking it would
        // leave 0 here.
        EXPECT_EQ(source->params.minFrameRate, 5u) << "the defaults stay: " << c.what;
    }
    EXPECT_EQ(source->Init(nullptr), VideoStatus::InvalidArgument);
    EXPECT_TRUE(log.Contains("[SourceSw] no param"));
}

TEST_F(SourceSwInitTest, TheMirrorCaptorFailsAndGdiCaptures) {
    VideoSourceParams p = OneDisplay();
    p.useMirror = 1;
    // Duplication is allowed too, yet it must not be tried: after the mirror captor fails, the
    // source goes straight to GDI.
    p.useDxgi = 1;
    ASSERT_EQ(source->Init(&p), VideoStatus::Ok);
    const size_t mirror = IndexOf("init video captor: mirror driver"), failed = IndexOf("failed to init mirror captor"),
                 gdi = IndexOf("init video captor: gdi");
    // Checking gdi alone is enough. If either of the other lines were missing, its npos would make
    // one of the comparisons below fail.
    ASSERT_NE(gdi, std::string::npos);
    EXPECT_LT(mirror, failed);
    EXPECT_LT(failed, gdi);
    EXPECT_EQ(IndexOf("init video captor: dxgi"), std::string::npos);
    ASSERT_EQ(source->captors.size(), 1u);
    EXPECT_EQ(source->GetCaptorType(), CaptorType::Gdi);
    EXPECT_EQ(source->GetPendingFrames(), 0u);
}

TEST_F(SourceSwInitTest, OneDisplayThatCannotBeDuplicatedSendsBothToGdi) {
    VideoSourceParams p = DefaultVideoSourceParams();
    p.detectBlackScreen = 0;
    Select(&p, 0, "\\\\.\\DISPLAY1");
    Select(&p, 3, "\\\\.\\DISPLAY2");
    // Only DISPLAY2 refuses duplication. DISPLAY1 could still be duplicated, but the source must
    // not mix the two kinds of captor. The 3 in the expected log line matches the slot DISPLAY2
    // was selected in.
    SimFaults::Arm(SimFault::Code("IDXGIOutput1::DuplicateOutput", E_ACCESSDENIED).On("\\\\.\\DISPLAY2"));
    ASSERT_EQ(source->Init(&p), VideoStatus::Ok);
    EXPECT_TRUE(log.Contains("[SourceSw] init video captor: dxgi"));
    EXPECT_TRUE(log.Contains("[SourceSw] failed to init dxgi captor, 3"));
    EXPECT_LT(IndexOf("failed to init dxgi captor, 3"), IndexOf("init video captor: gdi"));
    ASSERT_EQ(source->captors.size(), 1u);
    auto* gdi = dynamic_cast<CVideoCaptorSwGdi*>(source->captors[0]);
    ASSERT_NE(gdi, nullptr);
    EXPECT_EQ(gdi->monitorRects.size(), 2u) << "one GDI captor for both displays";
    EXPECT_TRUE(log.Contains("[SourceSw] capturing range: pos (0, 0), size 640 x 180"));
    EXPECT_TRUE(log.Contains("[SourceSw] source size: 640 x 180, output size: 640 x 180"));
}

TEST_F(SourceSwInitTest, EveryDisplayDuplicatedKeepsOneDuplicationCaptorEach) {
    VideoSourceParams p = DefaultVideoSourceParams();
    p.detectBlackScreen = 0;
    // The slots have gaps and the displays are in reverse order, so unused slots before and
    // between the selected ones must be skipped rather than end the search.
    Select(&p, 2, "\\\\.\\DISPLAY2");
    Select(&p, 9, "\\\\.\\DISPLAY1");
    ASSERT_EQ(source->Init(&p), VideoStatus::Ok);
    ASSERT_EQ(source->captors.size(), 2u);
    EXPECT_EQ(source->GetCaptorType(), CaptorType::Dxgi);
    EXPECT_EQ(IndexOf("init video captor: gdi"), std::string::npos);
    EXPECT_EQ(source->params.detectBlackScreen, 0) << "the host's record is kept";
}

TEST_F(SourceSwInitTest, WithoutMirrorAndDuplicationGdiComesAtOnce) {
    VideoSourceParams p = OneDisplay();
    Select(&p, 5, "\\\\.\\DISPLAY1");  // the same display twice is selected twice
    ASSERT_EQ(source->Init(&p), VideoStatus::Ok);
    EXPECT_EQ(IndexOf("init video captor: dxgi"), std::string::npos);
    EXPECT_EQ(IndexOf("init video captor: mirror driver"), std::string::npos);
    ASSERT_EQ(source->captors.size(), 1u);
    EXPECT_EQ(static_cast<CVideoCaptorSwGdi*>(source->captors[0])->monitorRects.size(), 2u);
    // Two identical rectangles cover the same area, so the range stays 320 wide although the
    // captor holds two of them.
    EXPECT_TRUE(log.Contains("[SourceSw] capturing range: pos (0, 0), size 320 x 180"));
    EXPECT_TRUE(log.Contains("[SourceSw] init video encoder: x264 H264-420 (10000 15000 60 21 10 40 0)"));
    EXPECT_EQ(source->GetEncoderType(), EncoderType::X264);
    EXPECT_EQ(source->outputWidth, 320u);
}

TEST_F(SourceSwInitTest, TheDi264EncoderWhenAskedFor) {
    VideoSourceParams p = OneDisplay();
    p.useDi264 = 1;
    p.chroma = 1;
    p.gop = 30;
    ASSERT_EQ(source->Init(&p), VideoStatus::Ok);
    // Compared with the default line in the previous test, chroma 1 turns 420 into 444 and gop 30
    // replaces the final 0.
    EXPECT_TRUE(log.Contains("[SourceSw] init video encoder: di264 H264-444 (10000 15000 60 21 10 40 30)"));
    EXPECT_EQ(source->GetEncoderType(), EncoderType::Di264);
}

TEST_F(SourceSwInitTest, AGdiCaptorThatFailsLeavesNoCaptor) {
    VideoSourceParams p = OneDisplay();
    SimFaults::Arm("GetDesktopWindow", 1, 0);
    // GDI is the last captor to be tried, so its failure fails Init as a whole, and no frame
    // buffer may be left behind.
    EXPECT_EQ(source->Init(&p), VideoStatus::CaptureFailed);
    EXPECT_TRUE(log.Contains("[SourceSw] failed to init gdi captor"));
    EXPECT_TRUE(log.Contains("[SourceSw] no available captor"));
    EXPECT_EQ(source->frameBuffer, nullptr);
}

TEST_F(SourceSwInitTest, GetInputFrameConvertsTheCapturedDesktop) {
    // 4:4:4 hands the BGRx picture on unchanged; 4:2:0 converts it to I420.
    for (const u32 chroma : {1u, 0u}) {
        VideoSourceParams p = OneDisplay();
        p.chroma = chroma;
        ASSERT_EQ(source->Init(&p), VideoStatus::Ok);
        const u32 w = source->outputWidth, h = source->outputHeight;
        // Sized for BGRx in both passes: 320 x 180 x 4 = 230400 bytes. I420 fills only the first
        // 86400, which is why that branch compares want.size() bytes.
        std::vector<u8> in(static_cast<size_t>(w) * h * 4, 0);
        ASSERT_EQ(source->GetInputFrame(in.data(), nullptr), VideoStatus::Ok);
        if (chroma == 1) {
            EXPECT_EQ(0, std::memcmp(in.data(), source->frameBuffer, in.size()));
        } else {
            std::vector<u8> want(static_cast<size_t>(w) * h * 3 / 2);
            // The expected picture is computed from the source's own captured frame, so this
            // checks the conversion and not what was captured.
            ASSERT_TRUE(BgrxToI420(source->frameBuffer, w * 4, want.data(), w, w, h));
            EXPECT_EQ(0, std::memcmp(in.data(), want.data(), want.size()));
        }
    }
    EXPECT_TRUE(log.Contains("[SourceSw][Color] capt R-"));
    EXPECT_TRUE(log.Contains("[SourceSw][Color] csc Y-"));
}

TEST_F(SourceSwInitTest, DuplicationCaptorsPutEachDisplayAtItsPlaceInThePicture) {
    for (int o = 0; o < 2; ++o) {
        SimDesktop::Script(1, o);
        SimDesktopFrame f = SimDesktopFrame::Painted(40 + o);
        f.wholeOutput = true;
        SimDesktop::Present(1, o, f);
    }
    VideoSourceParams p = DefaultVideoSourceParams();
    p.detectBlackScreen = 0;
    p.chroma = 1;
    // DISPLAY2 is selected first but lies on the right, so placing pictures in slot order instead
    // of by desktop position would swap the halves.
    Select(&p, 0, "\\\\.\\DISPLAY2");
    Select(&p, 1, "\\\\.\\DISPLAY1");
    ASSERT_EQ(source->Init(&p), VideoStatus::Ok);
    ASSERT_EQ(source->GetCaptorType(), CaptorType::Dxgi);
    std::vector<u8> picture(640u * 180 * 4);
    // Every captor is asked in each pass: both pictures come in the first.
    ASSERT_EQ(source->GetInputFrame(picture.data(), nullptr), VideoStatus::Ok);
    int wrong = 0;
    for (u32 y = 0; y < 180; y += 2)
        for (u32 x = 0; x < 640; x += 2) {
            // For example, x = 400, y = 2 belongs to output 1 at its own column 80, and is read
            // from byte (2 * 640 + 400) * 4 = 6720 of the picture.
            const int o = x < 320 ? 0 : 1;
            const u32 want = SimDesktopPixel(SimDesktopLookOf(1, o), 40 + o, 320, 180, x % 320, y) & 0xFFFFFF;
            u32 got;
            std::memcpy(&got, &picture[(static_cast<size_t>(y) * 640 + x) * 4], 4);
            // The mask ignores the fourth byte, which carries no colour. wrong grows only on a
            // mismatch, and only the first three are reported, so a misplaced picture does not
            // flood the output.
            if ((got & 0xFFFFFF) != want && ++wrong <= 3) ADD_FAILURE() << x << ", " << y << std::hex << ": " << got;
        }
}
