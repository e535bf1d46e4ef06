// Rev264AduvizaVev.dll driven the way the software source's x264 encoder drives it.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <stdint.h>
#include <x264.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "Rev264AduvizaVev.h"
#include "SwEncoderTestSupport.h"
#include "WinLoader.h"

namespace {

using swtest::LoadedLibrary;

// Two tests read this list. The export test sorts its copy, so the order here is free, but a name
// added to or dropped from the library has to change here too.
const char* const kEntryPoints[] = {"Qvx264Init",        "Qvx264Alloc",         "Qvx264Free",
                                    "Qvx264SetPlaneBuffer", "Qvx264GetPlaneAddr", "Qvx264SetPictureType",
                                    "Qvx264EncodeFrame", "Qvx264MemMalloc",     "Qvx264MemFree",
                                    "Qvx264ResetBitrate"};

// Members are initialised in declaration order, so `library` has to stay first: each `Get` below
// it looks a name up in the library just loaded. It is also destroyed last, after the pointers
// into it have gone.
struct WrapperApi {
    LoadedLibrary library{QVX264_LIBRARY_NAME};
    Qvx264InitFn init = library.Get<Qvx264InitFn>("Qvx264Init");
    Qvx264AllocFn alloc = library.Get<Qvx264AllocFn>("Qvx264Alloc");
    Qvx264FreeFn free = library.Get<Qvx264FreeFn>("Qvx264Free");
    Qvx264SetPlaneBufferFn setPlane = library.Get<Qvx264SetPlaneBufferFn>("Qvx264SetPlaneBuffer");
    Qvx264GetPlaneAddrFn getPlane = library.Get<Qvx264GetPlaneAddrFn>("Qvx264GetPlaneAddr");
    Qvx264SetPictureTypeFn setType = library.Get<Qvx264SetPictureTypeFn>("Qvx264SetPictureType");
    Qvx264EncodeFrameFn encode = library.Get<Qvx264EncodeFrameFn>("Qvx264EncodeFrame");
    Qvx264MemMallocFn memMalloc = library.Get<Qvx264MemMallocFn>("Qvx264MemMalloc");
    Qvx264MemFreeFn memFree = library.Get<Qvx264MemFreeFn>("Qvx264MemFree");
    Qvx264ResetBitrateFn resetBitrate = library.Get<Qvx264ResetBitrateFn>("Qvx264ResetBitrate");
    Qvx264TestStateFn testState = library.Get<Qvx264TestStateFn>("Qvx264GetTestState");

    // Returns a fresh copy per call, so a test can keep one from before an action and compare it
    // with one from after. The record starts out filled with 0xCD, so a field the library leaves
    // unwritten doesn't pass for zero.
    Qvx264TestState State() const { return swtest::ReadState<Qvx264TestState>(testState); }
};

// The library is loaded on the first call and shared by the tests that follow, on whatever thread
// they run. Its counters therefore carry over from test to test, and tests compare differences or
// take a starting count rather than expect absolute values.
const WrapperApi& Api() {
    static WrapperApi api;
    return api;
}

// Defaults give a 4:2:0 picture of 320x240. A gop of 0 asks for no periodic key pictures, so IDR
// pictures then come first in the stream and on request.
struct SourceSettings {
    uint32_t width = 320;
    uint32_t height = 240;
    uint32_t bitrateKbps = 10000;
    uint32_t frameRate = 30;
    uint32_t qp = 21;
    uint32_t minQp = 10;
    uint32_t maxQp = 40;
    uint32_t gop = 0;
    uint32_t chroma = 0;  // 0 4:2:0, 1 4:4:4
};

// Copies the value's bytes instead of writing through a cast pointer, so the offset needs no
// alignment. The caller must leave four bytes after it.
void Put32(uint8_t* record, std::size_t offset, uint32_t value) { std::memcpy(record + offset, &value, 4); }

// The 68-byte record as the engine lays it out, byte by byte.
std::vector<uint8_t> RecordFor(const SourceSettings& s) {
    // The seventeen four-byte writes at offsets 0 to 64 replace each of the 68 filler bytes. A
    // dropped write would leave 0xEE in its field, where a zero could pass unnoticed.
    std::vector<uint8_t> r(68, 0xEE);
    Put32(r.data(), 0, s.chroma == 1 ? 15 : 2);
    Put32(r.data(), 4, s.width);
    Put32(r.data(), 8, s.height);
    Put32(r.data(), 12, 0);
    // The quantiser travels as the bits of a float, not as an integer: 26 is stored as 26.0f,
    // which the settings test expects back as the rate factor.
    const float qp = static_cast<float>(s.qp);
    std::memcpy(&r[16], &qp, 4);
    // Integer division rounds down: 6001 gives 3000 here and stays 6001 in the next field. The
    // settings test expects these as the VBV buffer and the VBV maximum rate.
    Put32(r.data(), 20, s.bitrateKbps / 2);
    Put32(r.data(), 24, s.bitrateKbps);
    for (std::size_t o : {28u, 32u, 36u}) Put32(r.data(), o, 0);
    Put32(r.data(), 40, 1);
    Put32(r.data(), 44, 10000);
    Put32(r.data(), 48, s.gop);
    Put32(r.data(), 52, s.minQp);
    Put32(r.data(), 56, s.maxQp);
    Put32(r.data(), 60, s.frameRate);
    Put32(r.data(), 64, 0);
    return r;
}

// Views the vector's bytes in place without copying, so the vector must outlive the use of the
// pointer.
const Qvx264Config* AsConfig(const std::vector<uint8_t>& record) {
    return reinterpret_cast<const Qvx264Config*>(record.data());
}

// An instance with its input buffer registered as the engine registers it.
struct Instance {
    Qvx264Handle handle = nullptr;
    uint8_t* input = nullptr;
    std::size_t inputSize = 0;

    // The record goes in before `alloc`, which works from the record of the calling thread. A
    // constructor can't use the fatal ASSERT macros, so a failure leaves `handle` or `input` null,
    // and users of the instance have to test for that.
    explicit Instance(const SourceSettings& s) {
        const std::vector<uint8_t> record = RecordFor(s);
        EXPECT_EQ(Api().init(AsConfig(record)), 0);
        handle = Api().alloc(s.width, s.height, 0);
        if (!handle) return;
        const std::size_t wh = static_cast<std::size_t>(s.width) * s.height;
        // At 320x240 this is 307200 bytes for 4:4:4, one packed plane of four bytes per pixel, and
        // 115200 for 4:2:0, a full Y plane plus two quarter-size ones.
        inputSize = s.chroma == 1 ? wh * 4 : wh * 3 / 2;
        input = Api().memMalloc(static_cast<uint32_t>(inputSize));
        if (!input) return;
        Api().setPlane(handle, 0, input);
        // In 4:2:0 the three planes lie back to back in the one buffer: at 320x240 Y starts at 0,
        // U at 76800 and V at 96000. A 4:4:4 instance takes packed pixels, so plane 0 is enough.
        if (s.chroma != 1) {
            Api().setPlane(handle, 1, input + wh);
            Api().setPlane(handle, 2, input + wh + wh / 4);
        }
    }
    // The handle goes first because it still holds addresses inside `input`. Either may be null
    // when the constructor stopped early.
    ~Instance() {
        if (handle) Api().free(handle);
        if (input) Api().memFree(input);
    }
    // A copy would free the same handle and buffer a second time.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
};

// The initial qp and key flag are values the tests don't accept, so a unit that was never filled
// in can't pass for an encoded one.
struct AccessUnit {
    std::vector<uint8_t> bytes;
    std::vector<int> nalTypes;
    int32_t qp = -99;
    uint32_t keyFrame = 9;
};

// One engine step: picture type 0, then 1 on a request; encode; read the
// picture from the record the handle points to.
AccessUnit Step(Instance& in, bool keyRequest) {
    // Going back to automatic before each picture limits a key request to the one picture it was
    // made for. Without this, the pictures after a request could become key pictures as well.
    Api().setType(in.handle, QVX264_TYPE_AUTO);
    if (keyRequest) Api().setType(in.handle, QVX264_TYPE_KEY);
    AccessUnit unit;
    // Zero lies below the default minimum QP of 10, so a call that fails to write the QP is caught
    // by the range check on the decoded stream's units.
    unit.qp = 0;
    Api().encode(in.handle, &unit.qp);
    const uint8_t* record = reinterpret_cast<const uint8_t*>(in.handle);
    uint32_t size = 0;
    // The size and the data pointer are read at fixed byte offsets rather than through the struct,
    // which also checks the layout the engine relies on. The pointer's offset, 12 or 16, depends
    // on the build.
    std::memcpy(&size, record + 4, 4);
    const uint8_t* data = nullptr;
    std::memcpy(&data, record + VC_SWENC_BY_WIDTH(12, 16), sizeof(data));
    // The bytes are copied because the units outlive the instance: `Encode` frees it on return. A
    // size of 0 leaves the unit empty, and so without NAL types.
    if (size > 0 && data) unit.bytes.assign(data, data + size);
    unit.nalTypes = swtest::NalTypes(unit.bytes.data(), unit.bytes.size());
    unit.keyFrame = in.handle->keyFrame;
    return unit;
}

// Encodes `frames` moving pictures with one instance and asks for a key picture at each index in
// `keys`. If setting up fails, it records the failure and returns an empty list, so callers check
// the count before they index.
std::vector<AccessUnit> Encode(const SourceSettings& s, int frames, const std::set<int>& keys) {
    std::vector<AccessUnit> units;
    Instance in(s);
    EXPECT_NE(in.handle, nullptr);
    EXPECT_NE(in.input, nullptr);
    if (!in.handle || !in.input) return units;
    for (int f = 0; f < frames; ++f) {
        const std::vector<uint8_t> bgrx = swtest::MakeBgrx(static_cast<int>(s.width), static_cast<int>(s.height), f);
        if (s.chroma == 1) {
            // For 4:4:4 the test picture already has the layout the instance takes, four bytes per
            // pixel in tight rows, so its size equals `inputSize`.
            std::memcpy(in.input, bgrx.data(), in.inputSize);
        } else {
            // 4:2:0 input is converted first. The tight Y, U, V order matches the plane addresses
            // the instance registered, so one copy fills the three planes.
            const auto i420 = swtest::BgrxToI420(bgrx, static_cast<int>(s.width), static_cast<int>(s.height));
            std::memcpy(in.input, i420.data(), in.inputSize);
        }
        units.push_back(Step(in, keys.count(f) > 0));
    }
    return units;
}

class X264Wrapper : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test calls through pointers
    // looked up in a library that didn't load.
    void SetUp() override { ASSERT_TRUE(Api().library.Loaded()) << Api().library.Error(); }
};

TEST_F(X264Wrapper, ExportsExactlyItsTenEntryPointsAndTheTestHook) {
    // The comparison is for equality, so an extra exported symbol fails it just as a missing one
    // does. `ExportedNames` returns sorted names, hence the sort here.
    std::vector<std::string> expected(std::begin(kEntryPoints), std::end(kEntryPoints));
    expected.push_back("Qvx264GetTestState");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(swtest::ExportedNames(QVX264_LIBRARY_NAME), expected);
}

TEST_F(X264Wrapper, LoadsThroughThePlatformLoaderByFileName) {
    HMODULE module = LoadLibraryA(QVX264_LIBRARY_NAME);
    ASSERT_NE(module, nullptr);
    for (const char* name : kEntryPoints) EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    // A name the library doesn't export has to give null, and so does a library that isn't there.
    // Otherwise the non-null checks above would prove nothing.
    EXPECT_EQ(GetProcAddress(module, "Qvx264Open"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(LoadLibraryA("Rev265AduvizaVev.dll"), nullptr);
}

// What x264 runs with after the engine's record, by chroma and GOP.
struct SettingsCase {
    uint32_t chroma;
    uint32_t gop;
    int keyIntMax;
};
class X264WrapperSettings : public X264Wrapper, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(X264WrapperSettings, TheRecordReachesX264) {
    // Each value set below differs from its default, so a setting that ignores the record shows
    // up. The odd bitrate of 6001 also fixes the rounding of its half to 3000.
    SourceSettings s;
    s.chroma = GetParam().chroma;
    s.gop = GetParam().gop;
    s.width = 352;
    s.height = 288;
    s.bitrateKbps = 6001;
    s.frameRate = 25;
    s.qp = 26;
    s.minQp = 14;
    s.maxQp = 36;
    const std::vector<uint8_t> record = RecordFor(s);
    // Earlier tests have called `init` too, so the test looks for an increase of one rather than a
    // fixed count.
    const uint32_t initsBefore = Api().State().inits;
    ASSERT_EQ(Api().init(AsConfig(record)), 0);
    Qvx264TestState state = Api().State();
    EXPECT_EQ(state.inits, initsBefore + 1);
    // Compares the whole record byte for byte, which also covers the fields that have no check of
    // their own.
    EXPECT_EQ(std::memcmp(&state.config, record.data(), record.size()), 0);

    Qvx264Handle h = Api().alloc(s.width, s.height, 0);
    ASSERT_NE(h, nullptr);
    state = Api().State();
    Api().free(h);
    // CAVLC and one reference picture come from ultrafast.
    swtest::ExpectEngineSettings(state.settings,
                                 {352, 288, s.chroma == 1, 26.0f, 6001, 3000, GetParam().keyIntMax, 14, 36, 25});
}

// A GOP of 0 has to reach x264 as its infinite key interval, while 30 and 120 pass through
// unchanged. Both chroma formats are run with and without a GOP.
INSTANTIATE_TEST_SUITE_P(ChromaAndGop, X264WrapperSettings,
                         ::testing::Values(SettingsCase{0, 0, X264_KEYINT_MAX_INFINITE}, SettingsCase{1, 0, X264_KEYINT_MAX_INFINITE},
                                           SettingsCase{0, 30, 30}, SettingsCase{1, 120, 120}));

TEST_F(X264Wrapper, AnInstanceKeepsTheRecordItWasAllocatedWith) {
    SourceSettings a;
    a.gop = 10;
    SourceSettings b = a;
    b.gop = 20;
    b.chroma = 1;
    const std::vector<uint8_t> ra = RecordFor(a), rb = RecordFor(b);
    ASSERT_EQ(Api().init(AsConfig(ra)), 0);
    Qvx264Handle first = Api().alloc(a.width, a.height, 0);
    ASSERT_NE(first, nullptr);
    // This replaces the thread's record while the first instance is alive. If `first` looked at
    // the current record instead of its own, it would now expect a single packed 4:4:4 plane.
    ASSERT_EQ(Api().init(AsConfig(rb)), 0);
    Qvx264Handle second = Api().alloc(b.width, b.height, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Api().State().settings.keyIntMax, 20);
    // The first still takes three planes of 4:2:0.
    std::vector<uint8_t> picture(a.width * a.height * 3 / 2, 128);
    Api().setPlane(first, 0, picture.data());
    Api().setPlane(first, 1, picture.data() + a.width * a.height);
    // With 320x240, 76800 * 5 / 4 is 96000: the Y plane plus one quarter-size U plane.
    Api().setPlane(first, 2, picture.data() + a.width * a.height * 5 / 4);
    int32_t qp = 0;
    EXPECT_GT(Api().encode(first, &qp), 0);
    EXPECT_TRUE(swtest::HasNal(swtest::NalTypes(first->data, first->size), swtest::kNalIdr));
    Api().free(second);
    Api().free(first);
    // A null record is refused and leaves the one given before in place, as the comparison with
    // `rb` shows.
    EXPECT_EQ(Api().init(nullptr), -1);
    const Qvx264TestState state = Api().State();
    EXPECT_EQ(std::memcmp(&state.config, rb.data(), rb.size()), 0);
}

// The record belongs to the thread that gave it: a thread that gave none gets
// no instance, whatever another thread configured.
TEST_F(X264Wrapper, AnInstanceTakesTheRecordOfItsOwnThread) {
    SourceSettings mine;
    mine.gop = 7;
    const std::vector<uint8_t> record = RecordFor(mine);
    ASSERT_EQ(Api().init(AsConfig(record)), 0);
    // Starts as a non-null dummy, so the null found later has to come from `alloc`. It is never
    // dereferenced.
    Qvx264Handle elsewhere = reinterpret_cast<Qvx264Handle>(1);
    std::thread([&elsewhere, &mine] { elsewhere = Api().alloc(mine.width, mine.height, 0); }).join();
    EXPECT_EQ(elsewhere, nullptr) << "that thread gave no record";

    SourceSettings theirs = mine;
    theirs.gop = 40;
    // A fatal assertion inside the lambda ends only the lambda. Joining at once makes the two
    // threads run one after the other, so this test checks who owns a record, while the two-thread
    // test further down checks simultaneous use.
    std::thread([&theirs] {
        const std::vector<uint8_t> r = RecordFor(theirs);
        ASSERT_EQ(Api().init(AsConfig(r)), 0);
        Qvx264Handle h = Api().alloc(theirs.width, theirs.height, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Api().State().settings.keyIntMax, 40);
        Api().free(h);
    }).join();
    // This thread's record is still its own, though the other thread's came later.
    Qvx264Handle h = Api().alloc(mine.width, mine.height, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Api().State().settings.keyIntMax, 7);
    Api().free(h);
}

TEST_F(X264Wrapper, AllocRefusesSizesX264CannotTake) {
    struct Case {
        uint32_t chroma, width, height;
    };
    // In order: zero width, zero height, odd width and odd height for 4:2:0, whose chroma planes
    // are half as wide and high, a 4:4:4 width of 20000, and a width that turns negative as a
    // signed 32-bit number.
    const Case cases[] = {{0, 0, 240}, {0, 320, 0}, {0, 321, 240}, {0, 320, 239}, {1, 20000, 16}, {0, 0x80000000u, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chroma << " " << c.width << "x" << c.height);
        // The record keeps its valid 320x240, so the refusal has to come from the sizes passed to
        // `alloc`.
        SourceSettings s;
        s.chroma = c.chroma;
        const std::vector<uint8_t> record = RecordFor(s);
        ASSERT_EQ(Api().init(AsConfig(record)), 0);
        // An unchanged count of live instances shows that a refused `alloc` leaves none behind.
        const uint32_t live = Api().State().counters.live;
        EXPECT_EQ(Api().alloc(c.width, c.height, 0), nullptr);
        EXPECT_EQ(Api().State().counters.live, live);
    }
    SourceSettings s;
    std::vector<uint8_t> record = RecordFor(s);
    // `RecordFor` writes 2 or 15 here. `init` accepts the unknown value, and `alloc` is the call
    // that turns it down.
    Put32(record.data(), 0, 3);  // no such colour space
    ASSERT_EQ(Api().init(AsConfig(record)), 0);
    EXPECT_EQ(Api().alloc(320, 240, 0), nullptr);
}

TEST_F(X264Wrapper, PlaneMemoryIsAlignedAndCounted) {
    const uint32_t live = Api().State().liveBuffers;
    uint8_t* a = Api().memMalloc(320 * 240 * 3 / 2);
    uint8_t* b = Api().memMalloc(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    // Writes the whole block, so one shorter than requested can show up under a memory checker.
    std::memset(a, 1, 320 * 240 * 3 / 2);
    EXPECT_EQ(Api().State().liveBuffers, live + 2);
    // A request for no bytes gives null. It must not count as a buffer either, or the final
    // comparison with `live` would be one too high.
    EXPECT_EQ(Api().memMalloc(0), nullptr);
    Api().memFree(a);
    Api().memFree(b);
    Api().memFree(nullptr);
    EXPECT_EQ(Api().State().liveBuffers, live);
}

TEST_F(X264Wrapper, EncodeNeedsEveryPlaneOfItsColourSpace) {
    SourceSettings s;
    Instance in(s);
    ASSERT_NE(in.handle, nullptr);
    // Before the first encode the picture is empty, yet its data pointer is already set, so a
    // caller that copies `size` bytes has a valid source.
    EXPECT_EQ(in.handle->size, 0u);
    EXPECT_NE(in.handle->data, nullptr);
    EXPECT_EQ(Api().getPlane(in.handle, 1), in.input + s.width * s.height);
    EXPECT_EQ(Api().getPlane(in.handle, 3), nullptr);
    // Takes the V plane away again. A 4:2:0 encode needs three planes, so the next call has to
    // fail and leave both the QP and the size as they were.
    Api().setPlane(in.handle, 2, nullptr);
    Api().setPlane(in.handle, 7, in.input);  // no such plane: ignored
    int32_t qp = 55;
    EXPECT_EQ(Api().encode(in.handle, &qp), -1);
    EXPECT_EQ(qp, 55);
    EXPECT_EQ(in.handle->size, 0u);
    // Copying the (empty) picture stays a valid copy.
    EXPECT_NE(in.handle->data, nullptr);
    EXPECT_EQ(Api().encode(nullptr, &qp), -1);
    // Putting V back at 96000 makes the same handle work again: a refused encode doesn't spoil the
    // instance.
    Api().setPlane(in.handle, 2, in.input + s.width * s.height * 5 / 4);
    std::memset(in.input, 100, in.inputSize);
    EXPECT_GT(Api().encode(in.handle, &qp), 0);
    // A null QP pointer is allowed.
    EXPECT_GT(Api().encode(in.handle, nullptr), 0);
    // These calls have no result to check. The test passes if they return with a null handle
    // instead of crashing.
    Api().free(nullptr);
    Api().setType(nullptr, 1);
    Api().setPlane(nullptr, 0, in.input);
}

TEST_F(X264Wrapper, ResetBitrateChangesTheRunningInstance) {
    SourceSettings s;
    Instance in(s);
    ASSERT_NE(in.handle, nullptr);
    // The instance was opened at 10000, so 4000 is a real change. After it the instance still has
    // to produce a picture.
    EXPECT_EQ(Api().resetBitrate(in.handle, 4000), 0);
    EXPECT_EQ(Api().resetBitrate(nullptr, 4000), -1);
    std::memset(in.input, 60, in.inputSize);
    EXPECT_GT(Step(in, false).bytes.size(), 0u);
}

// In dB. For bytes with a peak of 255, 34 dB allows a mean squared error of about 26, or roughly 5
// levels per sample.
constexpr double kMinPsnr = 34.0;

TEST_F(X264Wrapper, FourTwoZeroOutputDecodesToTheInputWithIdrWhereAsked) {
    const Qvx264TestState before = Api().State();
    SourceSettings s;
    const int frames = 8;
    const std::vector<AccessUnit> units = Encode(s, frames, {4});
    ASSERT_EQ(units.size(), static_cast<std::size_t>(frames));
    const Qvx264TestState after = Api().State();
    // The request reached the library once, and the type went back to automatic.
    EXPECT_EQ(after.counters.keyRequests - before.counters.keyRequests, 1u);
    // Two key pictures come out for one request: the first picture of a stream is one without
    // being asked, and picture 4 is the other.
    EXPECT_EQ(after.counters.keyOutputs - before.counters.keyOutputs, 2u);
    EXPECT_EQ(after.lastPictureType, static_cast<uint32_t>(QVX264_TYPE_AUTO));

    std::vector<std::vector<uint8_t>> bytes;
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        const AccessUnit& u = units[static_cast<std::size_t>(f)];
        // With a GOP of 0 no other picture may be IDR. Parameter sets come with each IDR picture,
        // so a decoder can start there.
        const bool idr = f == 0 || f == 4;
        EXPECT_EQ(swtest::HasNal(u.nalTypes, swtest::kNalIdr), idr);
        EXPECT_EQ(swtest::HasNal(u.nalTypes, swtest::kNalSlice), !idr);
        EXPECT_EQ(swtest::HasNal(u.nalTypes, swtest::kNalSps), idr);
        EXPECT_EQ(u.keyFrame, idr ? 1u : 0u);
        EXPECT_GE(u.qp, static_cast<int32_t>(s.minQp));
        EXPECT_LE(u.qp, static_cast<int32_t>(s.maxQp));
        // Each unit's place in the list must equal its frame number, because the decode check
        // compares picture n with the moving picture of frame n.
        bytes.push_back(u.bytes);
    }
    swtest::ExpectDecodesToMovingPicture(bytes, static_cast<int>(s.width), static_cast<int>(s.height), false,
                                         kMinPsnr);
}

TEST_F(X264Wrapper, FourFourFourOutputDecodesToTheInputPixels) {
    SourceSettings s;
    s.chroma = 1;
    s.gop = 3;
    const int frames = 5;
    const std::vector<AccessUnit> units = Encode(s, frames, {});
    ASSERT_EQ(units.size(), static_cast<std::size_t>(frames));
    ASSERT_FALSE(units[0].bytes.empty());
    // 244 is the H.264 profile High 4:4:4 Predictive, so the stream really carries full-size
    // chroma and wasn't reduced to 4:2:0.
    EXPECT_EQ(swtest::SpsProfile(units[0].bytes.data(), units[0].bytes.size()), 244);
    std::vector<std::vector<uint8_t>> bytes;
    for (int f = 0; f < frames; ++f) {
        const AccessUnit& u = units[static_cast<std::size_t>(f)];
        // A GOP of 3 puts an IDR picture at 0 and 3.
        EXPECT_EQ(swtest::HasNal(u.nalTypes, swtest::kNalIdr), f % 3 == 0) << f;
        bytes.push_back(u.bytes);
    }
    swtest::ExpectDecodesToMovingPicture(bytes, static_cast<int>(s.width), static_cast<int>(s.height), true,
                                         kMinPsnr);
}

// Two software sources of one process set their encoders up on two threads at
// the same moment, again and again: each instance encodes with the record its
// own thread gave (4:2:0 on one, 4:4:4 on the other), never with the other's.
TEST_F(X264Wrapper, InstancesOnTwoThreadsEncodeApart) {
    constexpr int kRounds = 6;
    // Each thread writes just its own row, and the rows are read after the joins, so the results
    // need no lock.
    std::vector<AccessUnit> results[2][kRounds];
    std::barrier meet(2);
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&results, &meet, t] {
            SourceSettings s;
            // The thread number doubles as the chroma format: thread 0 encodes 4:2:0 and thread 1
            // encodes 4:4:4.
            s.chroma = static_cast<uint32_t>(t);
            for (int round = 0; round < kRounds; ++round) {
                // Both threads leave the barrier together in each round, so their `init` and
                // `alloc` calls are likely to overlap. `Encode` returns an empty list when setup
                // fails, so a failed round still reaches the next meeting and the other thread
                // isn't left waiting.
                meet.arrive_and_wait();
                results[t][round] = Encode(s, 4, {2});
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 2; ++t)
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(testing::Message() << "thread " << t << " round " << round);
            const std::vector<AccessUnit>& units = results[t][round];
            ASSERT_EQ(units.size(), 4u);
            ASSERT_FALSE(units[0].bytes.empty());
            const int profile = swtest::SpsProfile(units[0].bytes.data(), units[0].bytes.size());
            // The profile shows whose record an instance used: a mix-up would give thread 0
            // profile 244, or thread 1 a different one.
            if (t == 1) {
                EXPECT_EQ(profile, 244) << "4:4:4";
            } else {
                EXPECT_NE(profile, 244) << "4:2:0";
            }
            for (std::size_t f = 0; f < units.size(); ++f)
                EXPECT_EQ(swtest::HasNal(units[f].nalTypes, swtest::kNalIdr), f == 0 || f == 2) << f;
        }
}

TEST_F(X264Wrapper, TheFfmpegToolReadsTheStream) {
    if (!swtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg command-line tool";
    for (uint32_t chroma : {0u, 1u}) {
        SourceSettings s;
        s.chroma = chroma;
        std::vector<uint8_t> stream;
        // Annex B units carry their own start codes, so joining them end to end gives a valid raw
        // stream.
        for (const AccessUnit& u : Encode(s, 6, {2})) stream.insert(stream.end(), u.bytes.begin(), u.bytes.end());
        // Six pictures went in, so six must come out. A decoding error gives -1 and fails as well.
        EXPECT_EQ(swtest::FfmpegPictureCount(stream), 6) << "chroma " << chroma;
    }
}

}  // namespace
