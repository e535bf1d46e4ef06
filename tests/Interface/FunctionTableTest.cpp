// The function table of the shipped library, called as a host calls it. The
// sources and players of this library cannot be created yet (their Init
// answers NotSupported), so the entries that need an object are checked for
// their argument checks here and for their effects in TableSeamTest.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>

#include "LogCapture.h"
#include "ShippedLibrary.h"
#include "SimMachineTest.h"

class FunctionTableTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        vc = ShippedLibrary::NewTable();
        ASSERT_NE(vc, nullptr);
    }
    void TearDown() override {
        if (vc) {
            vc->VcUnregisterCallbacks(kKey);
            vc->VcFreeInterface(vc);
        }
        SimMachineTest::TearDown();
    }
    static constexpr uint32_t kKey = 41;
    VcInterface* vc = nullptr;
};

namespace {
void* const* Slots(const VcInterface* t) { return reinterpret_cast<void* const*>(t); }
}  // namespace

TEST_F(FunctionTableTest, EveryCallGivesANewTableWithTheSameEntries) {
    VcInterface* other = ShippedLibrary::NewTable();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, vc);
    for (int i = 0; i < VC_INTERFACE_SLOTS; ++i) {
        EXPECT_NE(Slots(vc)[i], nullptr) << "slot " << i;
        EXPECT_EQ(Slots(vc)[i], Slots(other)[i]) << "slot " << i;
    }
    // Slots 19 and 27 are one function, and so are 22 and 40; the rest differ.
    EXPECT_EQ(Slots(vc)[19], Slots(vc)[27]);
    EXPECT_EQ(Slots(vc)[22], Slots(vc)[40]);
    std::set<void*> distinct(Slots(vc), Slots(vc) + VC_INTERFACE_SLOTS);
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(VC_INTERFACE_SLOTS - 2));

    other->VcFreeInterface(other);  // the first table stays usable
    vc->VcFreeInterface(nullptr);
    uint32_t count = 7;
    EXPECT_EQ(vc->VcEnumAdapters(nullptr, &count), VideoStatus::BufferTooSmall);
}

TEST_F(FunctionTableTest, CreateChoosesTheClassByAdapterId) {
    LogCapture log;
    vc->VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    for (uint32_t id : {0xFFFEu, 0xF000u, 0xFFFFu, 0xFFFCu}) {
        VideoSourceParams sp{};
        sp.adapterId = id;
        CVideoSource* source = reinterpret_cast<CVideoSource*>(&sp);
        EXPECT_EQ(vc->VcCreateSource(kKey, &sp, &source), VideoStatus::Failed) << std::hex << id;
        EXPECT_EQ(source, nullptr);
        VideoPlayerParams pp{};
        pp.adapterId = id;
        CVideoPlayer* player = reinterpret_cast<CVideoPlayer*>(&pp);
        EXPECT_EQ(vc->VcCreatePlayer(kKey, &pp, &player), VideoStatus::Failed) << std::hex << id;
        EXPECT_EQ(player, nullptr);
    }
    EXPECT_TRUE(log.Lines().empty()) << "nothing is built for an unknown adapter id";

    // Null arguments: -3, and the out-pointer is left as it was.
    CVideoSource* source = reinterpret_cast<CVideoSource*>(0x1234);
    EXPECT_EQ(vc->VcCreateSource(kKey, nullptr, &source), VideoStatus::InvalidArgument);
    EXPECT_EQ(source, reinterpret_cast<CVideoSource*>(0x1234));
    VideoSourceParams sp{};
    EXPECT_EQ(vc->VcCreateSource(kKey, &sp, nullptr), VideoStatus::InvalidArgument);
    CVideoPlayer* player = reinterpret_cast<CVideoPlayer*>(0x1234);
    EXPECT_EQ(vc->VcCreatePlayer(kKey, nullptr, &player), VideoStatus::InvalidArgument);
    EXPECT_EQ(player, reinterpret_cast<CVideoPlayer*>(0x1234));
}

// Each class logs its create line, fails Init (a zero-filled record asks for
// nothing it can build), and logs its release line with the same address; the
// host gets null.
TEST_F(FunctionTableTest, ObjectsWhoseInitFailsLogCreateAndReleaseWithOneAddress) {
    struct Case {
        uint32_t adapterId;
        bool source;
        const char* tag;
        // The zero-filled record: the machine lists no GPU for the hardware source,
        // capture source type 0 fails the software source, there is no adapter 3
        // for the hardware player, and the software player refuses a picture
        // without a size.
        int32_t status;
    } cases[] = {{0, true, "SourceHw", VideoStatus::Failed},
                 {0xFFFD, true, "SourceSw", VideoStatus::Failed},
                 {3, false, "PlayerHw", VideoStatus::InvalidArgument},
                 {0xFFFD, false, "PlayerSw", VideoStatus::InvalidArgument}};
    const std::regex lifeLine(R"(\[(\w+)\] (create|release) ([0-9A-F]{8}), v(\d+\.\d+\.\d+\.\d+) ex)");
    for (const Case& c : cases) {
        LogCapture log;
        vc->VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
        int32_t status;
        void* out = reinterpret_cast<void*>(0x1);
        if (c.source) {
            VideoSourceParams p{};
            p.adapterId = c.adapterId;
            status = vc->VcCreateSource(kKey, &p, reinterpret_cast<CVideoSource**>(&out));
        } else {
            VideoPlayerParams p{};
            p.adapterId = c.adapterId;
            status = vc->VcCreatePlayer(kKey, &p, reinterpret_cast<CVideoPlayer**>(&out));
        }
        EXPECT_EQ(status, c.status) << c.tag;
        EXPECT_EQ(out, nullptr) << c.tag;
        const auto lines = log.Lines();
        ASSERT_GE(lines.size(), 3u) << c.tag;
        std::smatch first, last;
        ASSERT_TRUE(std::regex_match(lines.front(), first, lifeLine)) << lines.front();
        ASSERT_TRUE(std::regex_match(lines.back(), last, lifeLine)) << lines.back();
        EXPECT_EQ(first[1], c.tag);
        EXPECT_EQ(first[2], "create");
        EXPECT_EQ(last[1], c.tag);
        EXPECT_EQ(last[2], "release");
        EXPECT_EQ(first[3], last[3]) << "one object, one address";
        EXPECT_EQ(first[4], last[4]);
        EXPECT_EQ(lines[1].rfind(std::string("[") + c.tag + "] ", 0), 0u) << lines[1];  // Init's own line
    }
}

// The argument checks of every entry that takes a handle: -3 before anything happens.
TEST_F(FunctionTableTest, NullHandlesOutPointersAndWindowsAreRefused) {
    alignas(16) unsigned char storage[64] = {};
    // A handle that must never be touched: every call below fails its checks first.
    auto* player = reinterpret_cast<CVideoPlayer*>(storage);
    uint32_t u = 0;
    int32_t i = 0;
    const uint8_t data[4] = {0, 0, 0, 1};
    RenderRange range{};
    const int32_t kBad = VideoStatus::InvalidArgument;

    EXPECT_EQ(vc->VcSourceStart(nullptr), kBad);
    EXPECT_EQ(vc->VcSourceGetCaptureWidth(nullptr, &u), kBad);
    EXPECT_EQ(vc->VcSourceGetCaptureHeight(nullptr, &u), kBad);
    EXPECT_EQ(vc->VcSourceGetOutputWidth(nullptr, &u), kBad);
    EXPECT_EQ(vc->VcSourceGetOutputHeight(nullptr, &u), kBad);
    EXPECT_EQ(vc->VcSourceForceKeyFrame(nullptr), kBad);
    EXPECT_EQ(vc->VcSourceShowCursor(nullptr, true), kBad);
    EXPECT_EQ(vc->VcSourceGetPendingFrames(nullptr, &u), kBad);
    EXPECT_EQ(vc->VcSourceGetCaptorType(nullptr, &u), kBad);
    EXPECT_EQ(vc->VcSourceGetEncoderType(nullptr, &u), kBad);
    vc->VcSourceRelease(nullptr);
    vc->VcPlayerRelease(nullptr);

    EXPECT_EQ(vc->VcPlayerInputFrame(nullptr, data, 4, nullptr), kBad);
    EXPECT_EQ(vc->VcPlayerInputFrame(player, nullptr, 4, nullptr), kBad);
    EXPECT_EQ(vc->VcPlayerInputFrame(player, data, 0, nullptr), kBad);
    EXPECT_EQ(vc->VcPlayerResizeRenderers(nullptr), kBad);
    EXPECT_EQ(vc->VcPlayerSetRawOutput(nullptr, true, 0), kBad);
    EXPECT_EQ(vc->VcPlayerGetPendingFrames(nullptr, &u), kBad);
    EXPECT_EQ(vc->VcPlayerGetDecoderType(nullptr, &u), kBad);
    EXPECT_EQ(vc->VcPlayerGetRendererType(nullptr, 0, &u), kBad);
    EXPECT_EQ(vc->VcPlayerGetRendererType(player, 16, &u), kBad);
    EXPECT_EQ(vc->VcPlayerGetVideoWidth(nullptr, &u), kBad);
    EXPECT_EQ(vc->VcPlayerGetVideoHeight(nullptr, &u), kBad);
    EXPECT_EQ(vc->VcPlayerGetRangeWidth(nullptr, 0, &i), kBad);
    EXPECT_EQ(vc->VcPlayerGetRangeWidth(player, 16, &i), kBad);
    EXPECT_EQ(vc->VcPlayerGetRangeHeight(player, 16, &i), kBad);
    EXPECT_EQ(vc->VcPlayerGetRangeHeight(nullptr, 0, &i), kBad);
    EXPECT_EQ(vc->VcPlayerRotate(nullptr, 0, 90), kBad);
    EXPECT_EQ(vc->VcPlayerRotate(player, 16, 90), kBad);
    EXPECT_EQ(vc->VcPlayerGetRotation(nullptr, 0, &i), kBad);
    EXPECT_EQ(vc->VcPlayerGetRotation(player, 0xFFFFFFFFu, &i), kBad);
    EXPECT_EQ(vc->VcPlayerDetachRenderer(nullptr, 0), kBad);
    EXPECT_EQ(vc->VcPlayerDetachRenderer(player, 16), kBad);
    EXPECT_EQ(vc->VcPlayerAttachRenderer(nullptr, 0, nullptr, false), kBad);
    EXPECT_EQ(vc->VcPlayerAttachRenderer(player, 16, nullptr, false), kBad);
    EXPECT_EQ(vc->VcPlayerSetRenderRange(nullptr, 0, &range), kBad);
    EXPECT_EQ(vc->VcPlayerSetRenderRange(player, 16, &range), kBad);
    EXPECT_EQ(vc->VcPlayerSetRenderRange(player, 0, nullptr), kBad);
    EXPECT_EQ(vc->VcPlayerGetChangedSize(nullptr, &u, &u), kBad);
    for (unsigned char b : storage) EXPECT_EQ(b, 0);
}

TEST_F(FunctionTableTest, SleepRaisesTheTimerResolutionAroundTheSleepOnly) {
    SimClock::UseManualClock(true);
    vc->VcSleep(0);
    EXPECT_EQ(SimClock::ZeroSleeps(), 1);
    EXPECT_EQ(SimClock::SleepCalls(), 1);  // a sleep of 0 and nothing else
    EXPECT_EQ(SimClock::PeriodBegins(), 0);
    EXPECT_EQ(SimClock::PeriodEnds(), 0);
    vc->VcSleep(20);
    EXPECT_EQ(SimClock::SleepCalls(), 2);
    EXPECT_EQ(SimClock::SleptMilliseconds(), 20u);
    EXPECT_EQ(SimClock::SleepsWithRaisedResolution(), 1);
    EXPECT_EQ(SimClock::PeriodBegins(), 1);
    EXPECT_EQ(SimClock::RaisedPeriods(), 0);
}

// When the resolution cannot be raised the sleep still happens, and nothing is
// restored that was not raised.
TEST_F(FunctionTableTest, SleepRestoresOnlyARaisedResolution) {
    SimClock::UseManualClock(true);
    SimFaults::Arm("timeBeginPeriod", 1, 0);
    vc->VcSleep(5);
    EXPECT_EQ(SimClock::SleptMilliseconds(), 5u);
    EXPECT_EQ(SimClock::PeriodEnds(), 0);
    EXPECT_EQ(SimClock::RaisedPeriods(), 0);
}

TEST_F(FunctionTableTest, ServiceEntriesCheckTheirCounts) {
    EXPECT_EQ(vc->VcEnumAdapters(nullptr, nullptr), VideoStatus::InvalidArgument);
    VideoOutputInfo outputs[2];
    EXPECT_EQ(vc->VcEnumOutputs(0, outputs, nullptr), VideoStatus::InvalidArgument);
    AccessUnitInfo info{};
    EXPECT_EQ(vc->VcProbeAccessUnit(0, nullptr, 0, &info), 0);
}
