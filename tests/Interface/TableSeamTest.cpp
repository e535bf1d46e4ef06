// The function table (this program's own copy of the engine) against objects
// of the tests, built through the create entries' factory seam.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "FakeObjects.h"
#include "Interface/FunctionTable.h"
#include "LogCapture.h"
#include "SimMachineTest.h"
#include "Version.h"

// Drives the function table with scripted fake objects: the create entries build them through a
// factory the fixture installs, and the handles they return go back into the other entries. The
// global g_fake is script and record at once: a test sets results or throws in it before a call
// and reads arguments and the destruction count afterwards. SetUp installs the factory before the
// table is built and the log registered under kKey, and TearDown undoes these steps in reverse
// order. A test releases the objects it created itself, while the table still exists.
class TableSeamTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        // g_fake is global, so a script left by an earlier test would otherwise steer this one.
        g_fake = FakeScript{};
        previous_ = SetVideoObjectFactory(FakeFactory());
        vc = VcBuildInterface();
        ASSERT_NE(vc, nullptr);
        vc->VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        // The registration holds the address of log, which dies with the fixture, and the entry is
        // reached through vc, so this comes before the table is freed.
        vc->VcUnregisterCallbacks(kKey);
        vc->VcFreeInterface(vc);
        SetVideoObjectFactory(previous_);
        SimMachineTest::TearDown();
    }
    // Creates through the table and leaves the release to the caller. The zeroed record carries
    // nothing but the adapter id: 0xFFFD leads to an object tagged SourceSw, 0 to one tagged
    // SourceHw. A failed create is recorded without stopping the test, so the result can be null.
    CVideoSource* CreateSource(uint32_t adapterId = 0xFFFD) {
        VideoSourceParams p{};
        p.adapterId = adapterId;
        CVideoSource* s = nullptr;
        EXPECT_EQ(vc->VcCreateSource(kKey, &p, &s), VideoStatus::Ok);
        return s;
    }
    // The player's counterpart, under the same rules; 0xFFFD gives the tag PlayerSw.
    CVideoPlayer* CreatePlayer(uint32_t adapterId = 0xFFFD) {
        VideoPlayerParams p{};
        p.adapterId = adapterId;
        CVideoPlayer* pl = nullptr;
        EXPECT_EQ(vc->VcCreatePlayer(kKey, &p, &pl), VideoStatus::Ok);
        return pl;
    }
    // The shared entries take the base type. Reinterpreting the typed handle is right only while
    // the base sits at the object's own address, which the first test checks for both classes.
    static CVideoObject* Obj(void* handle) { return reinterpret_cast<CVideoObject*>(handle); }

    // Objects are created under the same key as the log callback, which is how their lines arrive
    // in log.
    static constexpr uint32_t kKey = 77;
    VcInterface* vc = nullptr;
    LogCapture log;

private:
    VideoObjectFactory previous_{};
};

TEST_F(TableSeamTest, HooksAreStoredOnlyAfterASuccessfulInit) {
    CVideoSource* source = CreateSource(0);
    ASSERT_NE(source, nullptr);
    // The fake notes during its init whether hooks are already there. False here, together with
    // the stored pointers below, gives the order: init first, hooks after.
    EXPECT_FALSE(g_fake.hooksSetDuringInit);
    EXPECT_EQ(source->dataHook, &FireSourceDataCallback);
    EXPECT_EQ(source->eventHook, &FireSourceEventCallback);
    EXPECT_EQ(source->captorHook, &FireCaptorEventCallback);
    EXPECT_FALSE(source->isSoftware);
    EXPECT_STREQ(source->tag, "SourceHw");
    EXPECT_EQ(source->key, kKey);
    // CreateSource sent a bitrate of 0, so this 10000 cannot have come from the caller's record.
    EXPECT_EQ(source->params.bitrateKbps, 10000u);  // its own copy starts from the standard settings
    EXPECT_EQ(source->captureWidth, 0u);
    EXPECT_TRUE(source->singleThreadMode);
    EXPECT_TRUE(source->slotFree.IsSet());
    EXPECT_FALSE(source->frameReady.IsSet());
    // The handle is the object base: the shared entries take it as it is.
    EXPECT_EQ(static_cast<void*>(static_cast<CVideoObject*>(source)), static_cast<void*>(source));

    CVideoPlayer* player = CreatePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(g_fake.hooksSetDuringInit);
    EXPECT_EQ(player->rawHook, &FirePlayerRawCallback);
    EXPECT_STREQ(player->tag, "PlayerSw");
    // Looks at the last of the 16 targets, so the defaults must have reached the end of the array.
    EXPECT_EQ(player->params.targets[15].range.x1, -1);
    EXPECT_EQ(player->decoder, nullptr);
    EXPECT_FALSE(player->rawEnabled);
    EXPECT_EQ(static_cast<void*>(static_cast<CVideoObject*>(player)), static_cast<void*>(player));

    vc->VcSourceRelease(Obj(source));
    vc->VcPlayerRelease(Obj(player));
    EXPECT_EQ(g_fake.destroyed, 2);
}

TEST_F(TableSeamTest, AFailedInitDestroysTheObjectAndReturnsItsCode) {
    // Two negative codes and a positive 1: init's result comes back unchanged, and failure means
    // any of these nonzero values, not just a negative one.
    for (int code : {-204, -306, 1}) {
        // A fresh script each round makes destroyed and lastParams speak for this round alone.
        g_fake = FakeScript{};
        g_fake.initResult = code;
        log.Clear();
        VideoSourceParams p{};
        p.adapterId = 0xFFFD;
        // Starting from a non-null pointer, the null check below shows that a failed create writes
        // the out-pointer.
        CVideoSource* s = reinterpret_cast<CVideoSource*>(0x10);
        EXPECT_EQ(vc->VcCreateSource(kKey, &p, &s), code);
        EXPECT_EQ(s, nullptr);
        // Init is handed the caller's own record by address, not a copy of it.
        EXPECT_EQ(g_fake.lastParams, &p);
        EXPECT_EQ(g_fake.destroyed, 1);
        const auto lines = log.Lines();
        // The lines are create, the result of init, and release; the middle one is matched in full
        // by the life line test below.
        ASSERT_EQ(lines.size(), 3u);
        const std::regex create(R"(\[SourceSw\] create ([0-9A-F]{8}), v[0-9.]+ ex)");
        const std::regex release(R"(\[SourceSw\] release ([0-9A-F]{8}), v[0-9.]+ ex)");
        std::smatch a, b;
        ASSERT_TRUE(std::regex_match(lines[0], a, create)) << lines[0];
        ASSERT_TRUE(std::regex_match(lines[2], b, release)) << lines[2];
        // Equal addresses in both lines show that the object released is the one just created.
        EXPECT_EQ(a[1], b[1]);
    }
}

// Covers the two places an exception can start. One from init gives Failed, a null handle and a
// destroyed object; one from a later operation gives Failed and leaves the handle to be released
// at the end.
TEST_F(TableSeamTest, NoExceptionReachesTheHost) {
    g_fake.initThrows = true;
    VideoSourceParams sp{};
    sp.adapterId = 2;
    CVideoSource* s = reinterpret_cast<CVideoSource*>(0x10);
    EXPECT_EQ(vc->VcCreateSource(kKey, &sp, &s), VideoStatus::Failed);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(g_fake.destroyed, 1);
    VideoPlayerParams pp{};
    pp.adapterId = 2;
    CVideoPlayer* pl = reinterpret_cast<CVideoPlayer*>(0x10);
    EXPECT_EQ(vc->VcCreatePlayer(kKey, &pp, &pl), VideoStatus::Failed);
    EXPECT_EQ(pl, nullptr);
    // The count runs on from the source above, so 2 means one more destruction, that of the
    // player.
    EXPECT_EQ(g_fake.destroyed, 2);

    // Init has to succeed again first, or there would be no objects whose operations could throw.
    g_fake.initThrows = false;
    CVideoSource* source = CreateSource();
    CVideoPlayer* player = CreatePlayer();
    g_fake.operationThrows = true;
    // The arguments from here on are valid ones. A bad one would be refused with InvalidArgument
    // before the operation runs, and the throw would never be reached.
    const uint8_t data[1] = {0};
    const RenderRange range{0, 0, 2, 2};
    uint32_t u = 0;
    // Every entry that calls an operation of the object answers Failed.
    EXPECT_EQ(vc->VcSourceStart(source), VideoStatus::Failed);
    EXPECT_EQ(vc->VcSourceShowCursor(source, true), VideoStatus::Failed);
    EXPECT_EQ(vc->VcSourceForceKeyFrame(source), VideoStatus::Failed);
    EXPECT_EQ(vc->VcSourceGetPendingFrames(Obj(source), &u), VideoStatus::Failed);
    EXPECT_EQ(vc->VcSourceGetCaptorType(source, &u), VideoStatus::Failed);
    EXPECT_EQ(vc->VcSourceGetEncoderType(source, &u), VideoStatus::Failed);
    EXPECT_EQ(vc->VcPlayerInputFrame(player, data, 1, nullptr), VideoStatus::Failed);
    EXPECT_EQ(vc->VcPlayerResizeRenderers(player), VideoStatus::Failed);
    EXPECT_EQ(vc->VcPlayerGetPendingFrames(Obj(player), &u), VideoStatus::Failed);
    EXPECT_EQ(vc->VcPlayerRotate(player, 1, 90), VideoStatus::Failed);
    EXPECT_EQ(vc->VcPlayerDetachRenderer(player, 1), VideoStatus::Failed);
    EXPECT_EQ(vc->VcPlayerAttachRenderer(player, 1, reinterpret_cast<HWND>(0x10), false), VideoStatus::Failed);
    EXPECT_EQ(vc->VcPlayerSetRenderRange(player, 1, &range), VideoStatus::Failed);
    vc->VcSourceRelease(Obj(source));
    vc->VcPlayerRelease(Obj(player));
}

// The create line names the object by the low 32 bits of its address and the
// module's file version; the release line is the same with "release".
TEST_F(TableSeamTest, LifeLinesShowTheAddressAndTheModuleVersion) {
    // Drops what was logged during SetUp, so that index 0 below is the create line.
    log.Clear();
    CVideoSource* source = CreateSource(0);
    ASSERT_NE(source, nullptr);
    char address[16];
    // The mask fits the address to the unsigned that %08X takes: 0x00007FF612345678 is printed as
    // 12345678.
    std::snprintf(address, sizeof address, "%08X",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(source) & 0xFFFFFFFFu));
    const std::string version = std::to_string(VC_VERSION_MAJOR) + "." + std::to_string(VC_VERSION_MINOR) + "." +
                                std::to_string(VC_VERSION_BUILD) + "." + std::to_string(VC_VERSION_REVISION);
    // The release must come before the lines are read, since it writes the third of them.
    vc->VcSourceRelease(Obj(source));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string("[SourceHw] create ") + address + ", v" + version + " ex");
    EXPECT_EQ(lines[1], "[SourceHw] init 0");
    EXPECT_EQ(lines[2], std::string("[SourceHw] release ") + address + ", v" + version + " ex");
}

// Part of the checks of the table: with a live object, a null out-pointer or a
// window of 16 or more answers -3 and the object's operation is not called.
TEST_F(TableSeamTest, ChecksRefuseBeforeTheObjectIsAsked) {
    CVideoSource* source = CreateSource();
    CVideoPlayer* player = CreatePlayer();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(player, nullptr);
    g_fake.operationThrows = true;  // an operation that runs would answer -1, not -3
    uint32_t u = 0;
    int32_t i = 0;
    const uint8_t data[1] = {0};
    const RenderRange range{0, 0, 2, 2};
    const struct {
        const char* entry;
        // The calls are stored, not made, while the table is built, so the loop can reset the
        // recorded values right before each one.
        std::function<int32_t()> call;
    } cases[] = {
        {"13", [&] { return vc->VcSourceGetCaptureWidth(source, nullptr); }},
        {"14", [&] { return vc->VcSourceGetCaptureHeight(source, nullptr); }},
        {"15", [&] { return vc->VcSourceGetOutputWidth(source, nullptr); }},
        {"16", [&] { return vc->VcSourceGetOutputHeight(source, nullptr); }},
        {"19", [&] { return vc->VcSourceGetPendingFrames(Obj(source), nullptr); }},
        {"20", [&] { return vc->VcSourceGetCaptorType(source, nullptr); }},
        {"21", [&] { return vc->VcSourceGetEncoderType(source, nullptr); }},
        {"24 data", [&] { return vc->VcPlayerInputFrame(player, nullptr, 1, nullptr); }},
        {"24 size", [&] { return vc->VcPlayerInputFrame(player, data, 0, nullptr); }},
        {"27", [&] { return vc->VcPlayerGetPendingFrames(Obj(player), nullptr); }},
        {"28", [&] { return vc->VcPlayerGetDecoderType(player, nullptr); }},
        {"29 value", [&] { return vc->VcPlayerGetRendererType(player, 0, nullptr); }},
        {"29 window", [&] { return vc->VcPlayerGetRendererType(player, 16, &u); }},
        {"30", [&] { return vc->VcPlayerGetVideoWidth(player, nullptr); }},
        {"31", [&] { return vc->VcPlayerGetVideoHeight(player, nullptr); }},
        {"32 value", [&] { return vc->VcPlayerGetRangeWidth(player, 0, nullptr); }},
        {"32 window", [&] { return vc->VcPlayerGetRangeWidth(player, 16, &i); }},
        {"33 value", [&] { return vc->VcPlayerGetRangeHeight(player, 0, nullptr); }},
        {"33 window", [&] { return vc->VcPlayerGetRangeHeight(player, 16, &i); }},
        {"34 window", [&] { return vc->VcPlayerRotate(player, 16, 90); }},
        {"35 degrees", [&] { return vc->VcPlayerGetRotation(player, 0, nullptr); }},
        {"35 window", [&] { return vc->VcPlayerGetRotation(player, 16, &i); }},
        {"36 window", [&] { return vc->VcPlayerDetachRenderer(player, 16); }},
        {"37 window", [&] { return vc->VcPlayerAttachRenderer(player, 0x80000000u, nullptr, false); }},
        {"38 window", [&] { return vc->VcPlayerSetRenderRange(player, 16, &range); }},
        {"38 range", [&] { return vc->VcPlayerSetRenderRange(player, 0, nullptr); }},
        {"39 width", [&] { return vc->VcPlayerGetChangedSize(player, nullptr, &u); }},
        {"39 height", [&] { return vc->VcPlayerGetChangedSize(player, &u, nullptr); }},
    };
    for (const auto& c : cases) {
        // No case passes window 99, so finding it again after the call shows that the fake
        // recorded no window.
        g_fake.lastWindow = 99;
        g_fake.lastData = nullptr;
        EXPECT_EQ(c.call(), VideoStatus::InvalidArgument) << "slot " << c.entry;
        EXPECT_EQ(g_fake.lastWindow, 99u) << "slot " << c.entry;
        EXPECT_EQ(g_fake.lastData, nullptr) << "slot " << c.entry;
    }
    g_fake.operationThrows = false;
    vc->VcSourceRelease(Obj(source));
    vc->VcPlayerRelease(Obj(player));
}

TEST_F(TableSeamTest, SourceEntriesAnswerFromTheSource) {
    CVideoSource* source = CreateSource();
    // Four different numbers are put straight into the fields, so a getter that reads its
    // neighbour's field gives a wrong answer.
    source->captureWidth = 1920;
    source->captureHeight = 1080;
    source->outputWidth = 1280;
    source->outputHeight = 720;
    uint32_t v = 0;
    EXPECT_EQ(vc->VcSourceGetCaptureWidth(source, &v), 0);
    EXPECT_EQ(v, 1920u);
    EXPECT_EQ(vc->VcSourceGetCaptureHeight(source, &v), 0);
    EXPECT_EQ(v, 1080u);
    EXPECT_EQ(vc->VcSourceGetOutputWidth(source, &v), 0);
    EXPECT_EQ(v, 1280u);
    EXPECT_EQ(vc->VcSourceGetOutputHeight(source, &v), 0);
    EXPECT_EQ(v, 720u);
    EXPECT_EQ(vc->VcSourceGetCaptorType(source, &v), 0);
    // This value, the 100 and the 5 below were not set by the test: they are the fake's answers,
    // as these entries call an operation of the object instead of reading a size field.
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(vc->VcSourceGetEncoderType(source, &v), 0);
    EXPECT_EQ(v, 100u);
    EXPECT_EQ(vc->VcSourceGetPendingFrames(Obj(source), &v), 0);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(vc->VcSourceGetCaptureWidth(source, nullptr), VideoStatus::InvalidArgument);
    EXPECT_EQ(vc->VcSourceGetPendingFrames(Obj(source), nullptr), VideoStatus::InvalidArgument);

    // These operations answer true or false, and the entry turns that into Ok or Failed. Running
    // both values catches an entry with a fixed answer.
    for (bool answer : {true, false}) {
        g_fake.flagResult = answer;
        const int32_t expected = answer ? VideoStatus::Ok : VideoStatus::Failed;
        EXPECT_EQ(vc->VcSourceStart(source), expected);
        EXPECT_EQ(vc->VcSourceForceKeyFrame(source), expected);
        // The scripted answer doubles as the argument, so lastShow has to follow it through true
        // and false.
        EXPECT_EQ(vc->VcSourceShowCursor(source, answer), expected);
        EXPECT_EQ(g_fake.lastShow, answer);
    }
    vc->VcSourceRelease(Obj(source));
}

TEST_F(TableSeamTest, SourceHooksReachTheCallbacksOfItsKey) {
    CVideoSource* source = CreateSource();
    // Lives on the stack and is handed over as the callback's context, so no event may be raised
    // for this key after the test returns.
    struct Seen {
        int events = 0;
        int32_t code = 0;
        CVideoSource* source = nullptr;
    } seen;
    // Registered after the source was created, so the key has to be looked up when the event
    // fires. The lambda captures nothing, because only then does it convert to a plain function
    // pointer.
    vc->VcRegisterSourceEventCallback(
        kKey,
        [](CVideoSource* s, int32_t code, void* ctx) {
            auto* seen = static_cast<Seen*>(ctx);
            ++seen->events;
            seen->code = code;
            seen->source = s;
        },
        &seen);
    source->OnEncoderEvent(-202);
    EXPECT_EQ(seen.events, 1);
    EXPECT_EQ(seen.code, -202);
    EXPECT_EQ(seen.source, source);
    EXPECT_FALSE(source->OnCaptorEvent(-100));  // no entry fills that registry
    vc->VcSourceRelease(Obj(source));
}

TEST_F(TableSeamTest, PlayerEntriesPassArgumentsAndResultsThrough) {
    CVideoPlayer* player = CreatePlayer(4);
    const uint8_t data[3] = {1, 2, 3};
    uint64_t decoded = 0;
    // The scripted codes change from call to call, so an entry that keeps or maps a status cannot
    // pass by chance.
    g_fake.statusResult = -303;
    EXPECT_EQ(vc->VcPlayerInputFrame(player, data, 3, &decoded), -303);
    // The pointer is compared, not the content: the entry hands on the caller's buffer without
    // copying it.
    EXPECT_EQ(g_fake.lastData, data);
    EXPECT_EQ(g_fake.lastSize, 3u);
    EXPECT_EQ(g_fake.lastDecodedTime, &decoded);
    // The decoded time is optional. A null pointer for it goes through to the player, while null
    // data is refused.
    EXPECT_EQ(vc->VcPlayerInputFrame(player, data, 3, nullptr), -303);
    g_fake.statusResult = -405;
    EXPECT_EQ(vc->VcPlayerResizeRenderers(player), -405);
    g_fake.statusResult = -403;
    // 15 is the highest window accepted; 16 is refused in the checks test above.
    EXPECT_EQ(vc->VcPlayerRotate(player, 15, 270), -403);
    EXPECT_EQ(g_fake.lastWindow, 15u);
    EXPECT_EQ(g_fake.lastDegrees, 270);
    g_fake.statusResult = -404;
    HWND window = reinterpret_cast<HWND>(0x5678);
    EXPECT_EQ(vc->VcPlayerAttachRenderer(player, 3, window, true), -404);
    EXPECT_EQ(g_fake.lastWindow, 3u);
    EXPECT_EQ(g_fake.lastHwnd, window);
    EXPECT_TRUE(g_fake.lastForceGdi);
    g_fake.statusResult = 0;
    EXPECT_EQ(vc->VcPlayerDetachRenderer(player, 2), 0);
    EXPECT_EQ(g_fake.lastWindow, 2u);
    RenderRange range{0, 2, 640, 480};
    EXPECT_EQ(vc->VcPlayerSetRenderRange(player, 1, &range), 0);
    range.x1 = 1;  // the player got a copy
    EXPECT_EQ(g_fake.lastRange.x1, 640);
    EXPECT_EQ(g_fake.lastRange.y0, 2);
    uint32_t v = 0;
    EXPECT_EQ(vc->VcPlayerGetPendingFrames(Obj(player), &v), 0);
    // The source answers 5 and the player 6, so a mix-up of the two pending-frame entries would
    // show.
    EXPECT_EQ(v, 6u);
    vc->VcPlayerRelease(Obj(player));
}

TEST_F(TableSeamTest, PlayerQueriesReadItsFields) {
    CVideoPlayer* player = CreatePlayer();
    // All start at 1, so that the zeros expected below must have been written.
    uint32_t u = 1, w = 1, h = 1;
    int32_t i = 1;
    // Without a decoder the queries still succeed: the type is 0 and so are both changed sizes.
    EXPECT_EQ(vc->VcPlayerGetDecoderType(player, &u), 0);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(vc->VcPlayerGetChangedSize(player, &w, &h), 0);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    auto* decoder = new FakeDecoder(DecoderType::FFmpeg);
    decoder->changedWidth = 800;
    decoder->changedHeight = 600;
    // The test does not delete the decoder or the renderer; both stay in the player's fields until
    // its release.
    player->decoder = decoder;
    auto* renderer = new FakeRenderer(RendererType::Gdi);
    player->renderers[7] = renderer;
    player->params.width = 1920;
    player->params.height = 1080;
    player->rotations[9] = 180;
    // Windows 5 and 6 get the same range and differ only in the handle, 0x42 against 0, so the
    // handle alone decides between a size and -2.
    player->params.targets[5] = VideoRenderTarget{0x42, RenderRange{10, 20, 110, 70}};
    player->params.targets[6] = VideoRenderTarget{0, RenderRange{10, 20, 110, 70}};

    EXPECT_EQ(vc->VcPlayerGetDecoderType(player, &u), 0);
    // The enumerator is answered as its number: 4 for FFmpeg here and, from a separate enum, 4 for
    // Gdi below.
    EXPECT_EQ(u, 4u);
    EXPECT_EQ(vc->VcPlayerGetChangedSize(player, &w, &h), 0);
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 600u);
    EXPECT_EQ(vc->VcPlayerGetRendererType(player, 7, &u), 0);
    EXPECT_EQ(u, 4u);
    // A window without a renderer is no error: the answer is Ok with type 0.
    EXPECT_EQ(vc->VcPlayerGetRendererType(player, 8, &u), 0);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(vc->VcPlayerGetVideoWidth(player, &u), 0);
    EXPECT_EQ(u, 1920u);
    EXPECT_EQ(vc->VcPlayerGetVideoHeight(player, &u), 0);
    EXPECT_EQ(u, 1080u);
    EXPECT_EQ(vc->VcPlayerGetRotation(player, 9, &i), 0);
    EXPECT_EQ(i, 180);
    EXPECT_EQ(vc->VcPlayerGetRangeWidth(player, 5, &i), 0);
    // The width is x1 - x0 = 110 - 10 = 100, and the height below is y1 - y0 = 70 - 20 = 50.
    EXPECT_EQ(i, 100);
    EXPECT_EQ(vc->VcPlayerGetRangeHeight(player, 5, &i), 0);
    EXPECT_EQ(i, 50);
    // A window without a handle: 0, and -2 written.
    EXPECT_EQ(vc->VcPlayerGetRangeWidth(player, 6, &i), 0);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(vc->VcPlayerGetRangeHeight(player, 6, &i), 0);
    EXPECT_EQ(i, -2);
    // Out-pointers are checked like the handle.
    EXPECT_EQ(vc->VcPlayerGetDecoderType(player, nullptr), VideoStatus::InvalidArgument);
    // One null pointer out of the two is enough for a refusal.
    EXPECT_EQ(vc->VcPlayerGetChangedSize(player, &w, nullptr), VideoStatus::InvalidArgument);
    EXPECT_EQ(vc->VcPlayerGetRangeWidth(player, 5, nullptr), VideoStatus::InvalidArgument);
    vc->VcPlayerRelease(Obj(player));
}

// Modes 1 and 3 are accepted, 2 and 7 refused, and a refusal changes neither field. So after (on,
// 3), the requests (on, 2) and (off, 7) leave on and 3 in place, until (off, 1) replaces both.
TEST_F(TableSeamTest, RawOutputLogsTheRequestAndKeepsOnlySupportedModes) {
    CVideoPlayer* player = CreatePlayer();
    log.Clear();
    EXPECT_EQ(vc->VcPlayerSetRawOutput(player, true, 3), 0);
    EXPECT_TRUE(player->rawEnabled);
    EXPECT_EQ(player->rawMode, 3u);
    EXPECT_EQ(vc->VcPlayerSetRawOutput(player, true, 2), VideoStatus::NotSupported);
    // The mode is checked for a disable as well, so this request does not switch raw output off.
    EXPECT_EQ(vc->VcPlayerSetRawOutput(player, false, 7), VideoStatus::NotSupported);
    EXPECT_TRUE(player->rawEnabled);  // the earlier setting stays
    EXPECT_EQ(player->rawMode, 3u);
    EXPECT_EQ(vc->VcPlayerSetRawOutput(player, false, 1), 0);
    EXPECT_FALSE(player->rawEnabled);
    EXPECT_EQ(player->rawMode, 1u);
    // The refused requests are listed too: the line is written whatever becomes of the request.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[Player] enable callback raw data, 3", "[Player] enable callback raw data, 2",
                               "[Player] disable callback raw data, 7", "[Player] disable callback raw data, 1"}));
    vc->VcPlayerRelease(Obj(player));
}

TEST_F(TableSeamTest, RawHookReachesTheRawCallbackOfTheKey) {
    CVideoPlayer* player = CreatePlayer();
    // The callback fills this by position, so the members must keep the order of its braces. The
    // callback itself receives data before stride, but here data comes last.
    struct Seen {
        int calls = 0;
        uint32_t mode = 0, window = 0, stride = 0, width = 0, height = 0;
        const uint8_t* data = nullptr;
    } seen;
    vc->VcRegisterPlayerRawCallback(
        kKey,
        [](CVideoPlayer*, uint32_t mode, uint32_t window, const uint8_t* data, uint32_t stride, uint32_t width,
           uint32_t height, void* ctx) {
            auto* s = static_cast<Seen*>(ctx);
            *s = Seen{s->calls + 1, mode, window, stride, width, height, data};
        },
        &seen);
    const uint8_t pixels[4] = {};
    // Calls the stored hook directly, with five different numbers so that swapped arguments would
    // show. Raw output was never enabled on this player, and the hook delivers all the same.
    player->rawHook(player, 1, 4, pixels, 64, 32, 16);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.mode, 1u);
    EXPECT_EQ(seen.window, 4u);
    EXPECT_EQ(seen.data, pixels);
    EXPECT_EQ(seen.stride, 64u);
    EXPECT_EQ(seen.width, 32u);
    EXPECT_EQ(seen.height, 16u);
    vc->VcPlayerRelease(Obj(player));
}
