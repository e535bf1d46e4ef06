// di264.dll driven the way the software source's di264 encoder drives it.
#include <gtest/gtest.h>

#include <cstdio>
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

#include "SwEncoderTestSupport.h"
#include "WinLoader.h"
#include "di264.h"

namespace {

using swtest::LoadedLibrary;

// Loads the encoder library once, drives it through its exported functions and checks both the
// settings x264 ends up with and the pictures that come out. ConfigFor and OptionsFor turn a
// SourceSettings into the record and option string for open, and Encode takes generated pictures
// through open, encode and close, giving one AccessUnit for each. Tests read the library's inner
// state through State(). Its counters cover the whole library, so tests compare values from before
// and after. A handle or sample made by a test is also closed or freed by it.
struct Di264Api {
    // Has to stay the first member: members are initialised in the order of declaration, and the
    // pointers below are looked up through this one.
    LoadedLibrary library{DI264_LIBRARY_NAME};
    Di264ConfigDefaultFn configDefault = library.Get<Di264ConfigDefaultFn>("di264encoder_config_default");
    Di264OpenFn open = library.Get<Di264OpenFn>("di264encoder_open_1201");
    Di264EncodeFrameFn encode = library.Get<Di264EncodeFrameFn>("di264encoder_encode_frame");
    Di264CloseFn close = library.Get<Di264CloseFn>("di264encoder_close");
    Di264SampleAllocFn sampleAlloc = library.Get<Di264SampleAllocFn>("di264_video_sample_alloc");
    Di264SampleFreeFn sampleFree = library.Get<Di264SampleFreeFn>("di264_video_sample_free");
    Di264TestStateFn testState = library.Get<Di264TestStateFn>("di264_test_state");

    Di264TestState State() const { return swtest::ReadState<Di264TestState>(testState); }
};

// The library is loaded on first use and stays loaded until the program ends. Initialisation of a
// local static is thread-safe, which matters for the test that encodes on two threads.
const Di264Api& Api() {
    static Di264Api api;
    return api;
}

// The two option strings the engine opens the encoder with.
const char* const kOptions420 =
    "bframes=0:rc-lookahead=0:sync-lookahead=0:sliced-threads=0:qpmin=%u:qpmax=%u:partitions=i8x8,i4x4:"
    "slice-max-size=10000:cabac=0:scenecut=40:8x8dct=1:boost-qpoffset=0:rc-needcost=0:ratetol=10:"
    "fast-decide-pskip=0";
// The 4:2:0 string with chroma-qp-offset=2 added at the end. Both strings have two %u, lowest qp
// first, and OptionsFor passes its arguments in that order.
const char* const kOptions444 =
    "bframes=0:rc-lookahead=0:sync-lookahead=0:sliced-threads=0:qpmin=%u:qpmax=%u:partitions=i8x8,i4x4:"
    "slice-max-size=10000:cabac=0:scenecut=40:8x8dct=1:boost-qpoffset=0:rc-needcost=0:ratetol=10:"
    "fast-decide-pskip=0:chroma-qp-offset=2";

// The qp values and the peak rate equal the engine's defaults checked in RecordsTest.cpp; the
// frame rate is 30 here, not 60.
struct SourceSettings {
    int width = 320;
    int height = 240;
    unsigned frameRate = 30;
    unsigned qp = 21;
    unsigned minQp = 10;
    unsigned maxQp = 40;
    unsigned peakKbps = 15000;
    int chroma = 0;  // 0 4:2:0, 1 4:4:4
};

std::string OptionsFor(const SourceSettings& s) {
    char text[1024];
    // Any chroma other than 1 is treated as 4:2:0, here and in ConfigFor alike, so string and
    // colour space stay in step.
    std::snprintf(text, sizeof(text), s.chroma == 1 ? kOptions444 : kOptions420, s.minQp, s.maxQp);
    return text;
}

// The record as the engine fills it after the library's defaults.
Di264Config ConfigFor(const SourceSettings& s) {
    Di264Config c;
    // With this filler, a field that configDefault forgets holds a nonsense value instead of a
    // lucky zero.
    std::memset(&c, 0xEE, sizeof(c));
    Api().configDefault(&c);
    c.preset = "ultrafast";
    c.tune = "zerolatency,screen";
    c.width = s.width;
    c.height = s.height;
    // 4:4:4 pictures are handed over as packed BGRX pixels, 4:2:0 ones as three planes.
    c.colorSpace = s.chroma == 1 ? DI264_CSP_BGRX : DI264_CSP_I420;
    c.annexB = 1;
    c.rateFactor = static_cast<float>(s.qp);
    c.vbvMaxRateKbps = static_cast<int32_t>(s.peakKbps);
    // Half the peak rate, which is half a second of data: 8000 kbit/s gives a buffer of 4000 kbit,
    // the number the settings test expects.
    c.vbvBufferKbit = static_cast<int32_t>(s.peakKbps / 2);
    c.fpsNum = static_cast<int32_t>(s.frameRate);
    c.fpsDen = 1;
    c.timebaseNum = 1;
    // One tick is the length of one picture, which is why Encode raises pts by 1 each time.
    c.timebaseDen = static_cast<int32_t>(s.frameRate);
    // Lies above X264_KEYINT_MAX_INFINITE, which is 1 << 30, and reaches x264 as that value. Key
    // frames then do not come at a fixed interval.
    c.keyIntMax = 0x4FFFFFFF;
    c.threads = 1;
    return c;
}

// One encoded picture. When encode yields nothing, bytes and nalTypes stay empty but the entry is
// still added, so an index always equals the picture number.
struct AccessUnit {
    std::vector<uint8_t> bytes;
    std::vector<int> nalTypes;
    int32_t outputType = -1;
};

// Opens, encodes `frames` moving pictures (a key-frame request before the
// pictures in `keys`), closes; what came out, one entry per picture.
std::vector<AccessUnit> Encode(const SourceSettings& s, int frames, const std::set<int>& keys) {
    std::vector<AccessUnit> units;
    const Di264Api& api = Api();
    const Di264Config config = ConfigFor(s);
    const std::string options = OptionsFor(s);
    // Any start value other than DI264_OK will do: the check below must see that open wrote it.
    int32_t error = -7;
    Di264Handle handle = api.open(&config, options.c_str(), &error);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(error, DI264_OK);
    // The ASSERT macros need a function returning void, so a failed open is recorded by the checks
    // above and left by hand, with no units.
    if (!handle) return units;
    Di264Sample sample{};
    // One sample serves all pictures: its planes are allocated once, overwritten in each round and
    // freed at the end.
    api.sampleAlloc(&sample, config.colorSpace, s.width, s.height);
    const std::size_t wh = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
    for (int f = 0; f < frames; ++f) {
        const std::vector<uint8_t> bgrx = swtest::MakeBgrx(s.width, s.height, f);
        // Set in each round because the sample is reused; otherwise one key request would stick to
        // all later pictures.
        sample.type = keys.count(f) ? DI264_TYPE_KEY : DI264_TYPE_AUTO;
        if (config.colorSpace == DI264_CSP_BGRX) {
            // A single copy is enough because the stride is exactly four bytes per pixel, 1280 for
            // a width of 320.
            std::memcpy(sample.plane[0], bgrx.data(), wh * 4);
        } else {
            const std::vector<uint8_t> i420 = swtest::BgrxToI420(bgrx, s.width, s.height);
            // 320 x 240 gives 76800 luma bytes and 19200 for each chroma plane. The plain copies
            // and wh / 4 rely on even sides and on strides without padding.
            std::memcpy(sample.plane[0], i420.data(), wh);
            std::memcpy(sample.plane[1], i420.data() + wh, wh / 4);
            std::memcpy(sample.plane[2], i420.data() + wh + wh / 4, wh / 4);
        }
        Di264Sample out;
        std::memset(&out, 0, sizeof(out));
        // Raised before the call, so the first picture has pts 1 and the times keep rising.
        ++sample.pts;
        Di264Nal* nals = nullptr;
        int32_t count = 0;
        const int32_t size = api.encode(handle, &nals, &count, &sample, &out);
        EXPECT_GT(size, 0) << "picture " << f;
        AccessUnit unit;
        if (size > 0 && nals && count > 0) {
            // The units of one picture follow each other from the first payload on.
            int32_t sum = 0;
            for (int32_t i = 0; i < count; ++i) {
                // Each unit must begin where the previous one ended; this is what allows a single
                // assign to take the whole picture below.
                EXPECT_EQ(nals[i].payload, nals[0].payload + sum) << "unit " << i;
                sum += nals[i].payloadSize;
            }
            EXPECT_EQ(sum, size);
            // The bytes are copied out because the handle is closed before the caller sees the
            // units.
            unit.bytes.assign(nals[0].payload, nals[0].payload + size);
            unit.nalTypes = swtest::NalTypes(unit.bytes.data(), unit.bytes.size());
            // NalTypes finds the units in the bytes themselves, so this holds the library's count
            // against the actual stream.
            EXPECT_EQ(static_cast<int32_t>(unit.nalTypes.size()), count);
        }
        unit.outputType = out.type;
        units.push_back(std::move(unit));
    }
    api.sampleFree(&sample);
    api.close(handle);
    return units;
}

// A fatal failure in SetUp skips the test body, so no test calls a null entry point when the
// library did not load; the loader's message says why.
class Di264Library : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Api().library.Loaded()) << Api().library.Error(); }
};

TEST_F(Di264Library, ExportsExactlyItsEntryPointsAndTheTestHook) {
    const std::vector<std::string> expected = {
        "di264_test_state",          "di264_video_sample_alloc",  "di264_video_sample_free",
        "di264encoder_close",        "di264encoder_config_default", "di264encoder_encode_frame",
        "di264encoder_open_1201"};
    // The complete list is compared, so an additional export fails just like a missing one.
    EXPECT_EQ(swtest::ExportedNames(DI264_LIBRARY_NAME), expected);
}

TEST_F(Di264Library, LoadsThroughThePlatformLoaderByFileName) {
    HMODULE module = LoadLibraryA(DI264_LIBRARY_NAME);
    ASSERT_NE(module, nullptr);
    for (const char* name : {"di264encoder_config_default", "di264encoder_open_1201", "di264encoder_encode_frame",
                             "di264encoder_close", "di264_video_sample_alloc", "di264_video_sample_free"})
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    // Open is exported only under its versioned name.
    EXPECT_EQ(GetProcAddress(module, "di264encoder_open"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(LoadLibraryA("di265.dll"), nullptr);
}

TEST_F(Di264Library, DefaultsLeaveAnOpenableRecordOnceSizeIsSet) {
    Di264Config c;
    // The filler is nonzero, so the nulls and zeros expected below have to be written by
    // configDefault.
    std::memset(&c, 0x5A, sizeof(c));
    Api().configDefault(&c);
    EXPECT_EQ(c.preset, nullptr);
    EXPECT_EQ(c.tune, nullptr);
    EXPECT_EQ(c.colorSpace, DI264_CSP_I420);
    EXPECT_EQ(c.annexB, 1);
    for (int32_t r : c.reserved6) EXPECT_EQ(r, 0);
    c.width = 64;
    c.height = 48;
    int32_t error = -1;
    // Preset, tune and option string are all null here, and the open must still succeed.
    Di264Handle h = Api().open(&c, nullptr, &error);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(error, DI264_OK);
    Api().close(h);
}

// What x264 runs with after the engine's record and option string.
class Di264Settings : public Di264Library, public ::testing::WithParamInterface<int> {};

TEST_P(Di264Settings, RecordAndOptionStringReachX264) {
    SourceSettings s;
    s.chroma = GetParam();
    // These values all differ from the SourceSettings defaults, so one that got lost on the way to
    // x264 would be noticed.
    s.width = 352;
    s.height = 288;
    s.frameRate = 24;
    s.qp = 27;
    s.minQp = 12;
    s.maxQp = 38;
    s.peakKbps = 8000;
    const Di264Config config = ConfigFor(s);
    const std::string options = OptionsFor(s);
    int32_t error = -1;
    Di264Handle h = Api().open(&config, options.c_str(), &error);
    ASSERT_NE(h, nullptr);
    // The state is returned by value and taken while the encoder is open, so the checks can follow
    // after the close.
    const Di264TestState state = Api().State();
    Api().close(h);

    EXPECT_STREQ(state.options, options.c_str());
    EXPECT_STREQ(state.preset, "ultrafast");
    EXPECT_STREQ(state.tune, "zerolatency,screen");
    EXPECT_EQ(state.config.width, 352);
    EXPECT_EQ(state.config.keyIntMax, 0x4FFFFFFF);
    // "screen" is no x264 tuning; three of the options are no x264 options.
    EXPECT_STREQ(state.ignored, "screen:boost-qpoffset:rc-needcost:fast-decide-pskip");
    // Unknown names are listed as ignored but are no error.
    EXPECT_EQ(state.lastError, DI264_OK);

    const SwEncoderSettings& x = state.settings;
    swtest::ExpectEngineSettings(x, {352, 288, s.chroma == 1, 27.0f, 8000, 4000, X264_KEYINT_MAX_INFINITE, 12, 38, 24});
    EXPECT_EQ(x.scenecut, 40);
    EXPECT_EQ(x.transform8x8, 1);
    EXPECT_EQ(x.partitions, static_cast<uint32_t>(X264_ANALYSE_I8x8 | X264_ANALYSE_I4x4));
    EXPECT_FLOAT_EQ(x.rateTolerance, 10.0f);
    // Only the 4:4:4 option string sets the offset; with the other one it stays at 0.
    EXPECT_EQ(x.chromaQpOffset, s.chroma == 1 ? 2 : 0);
    // The preset's choices stand where nothing overrides them (and one
    // reference picture, checked above).
    EXPECT_EQ(x.mbTree, 0);
}

// The parameter is the chroma mode, so both option strings and both colour spaces are run.
INSTANTIATE_TEST_SUITE_P(Chroma, Di264Settings, ::testing::Values(0, 1));

TEST_F(Di264Library, NamesX264DoesNotKnowAreIgnoredAndValuesItRefusesFailTheOpen) {
    struct Case {
        const char* preset;
        const char* tune;
        const char* options;
        bool opens;
        const char* ignored;
    };
    // Unknown names are collected, joined by colons, and empty pieces between colons are skipped.
    // Values are judged strictly: unknown-a=1:threads=many first notes unknown-a and then fails on
    // many.
    const Case cases[] = {
        {"ultrafast", "zerolatency", "", true, ""},
        {"ultrafast", "zerolatency", nullptr, true, ""},
        {"nosuchpreset", "zerolatency", "bframes=0", true, "nosuchpreset"},
        {"ultrafast", "screen,zerolatency,nosuchtune,fastdecode", "", true, "screen:nosuchtune"},
        {"ultrafast", "", "::no-such-thing=1::bframes=0:", true, "no-such-thing"},
        {"ultrafast", nullptr, "cabac", true, ""},
        {"ultrafast", nullptr, "qpmin=abc", false, ""},
        {"ultrafast", nullptr, "unknown-a=1:threads=many", false, "unknown-a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options ? c.options : "(null)");
        SourceSettings s;
        s.width = 64;
        s.height = 64;
        Di264Config config = ConfigFor(s);
        config.preset = c.preset;
        config.tune = c.tune;
        // Other encoders could be counted here too, so the check uses the difference: one more
        // after a successful open, none after a failed one.
        const uint32_t liveBefore = Api().State().counters.live;
        int32_t error = -1;
        Di264Handle h = Api().open(&config, c.options, &error);
        const Di264TestState state = Api().State();
        EXPECT_EQ(h != nullptr, c.opens);
        EXPECT_EQ(error, c.opens ? DI264_OK : DI264_ERROR_OPTION_VALUE);
        EXPECT_STREQ(state.ignored, c.ignored);
        EXPECT_EQ(state.counters.live, liveBefore + (c.opens ? 1u : 0u));
        if (h) Api().close(h);
    }
    // A switch given by name alone turns it on.
    SourceSettings s;
    Di264Config config = ConfigFor(s);
    // The ultrafast preset turns CABAC off, so the 1 below must come from the bare name. The null
    // error pointer is allowed.
    Di264Handle h = Api().open(&config, "cabac", nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Api().State().settings.cabac, 1);
    Api().close(h);
}

TEST_F(Di264Library, OpenRefusesRecordsItCannotEncode) {
    struct Case {
        const char* what;
        int32_t colorSpace;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {"zero width", DI264_CSP_I420, 0, 240},  {"negative height", DI264_CSP_I420, 320, -2},
        {"odd 4:2:0 width", DI264_CSP_I420, 321, 240}, {"odd 4:2:0 height", DI264_CSP_I420, 320, 241},
        {"unknown colour space", 3, 320, 240},   {"beyond x264's sides", DI264_CSP_BGRX, 20000, 16},
    };
    // Each round starts from a record that opens and changes only colour space and size. The
    // refusal has its own code, different from the one for a bad option value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Di264Config config = ConfigFor(SourceSettings{});
        config.colorSpace = c.colorSpace;
        config.width = c.width;
        config.height = c.height;
        int32_t error = -1;
        EXPECT_EQ(Api().open(&config, "", &error), nullptr);
        EXPECT_EQ(error, DI264_ERROR_CONFIG);
    }
    int32_t error = -1;
    EXPECT_EQ(Api().open(nullptr, "", &error), nullptr);
    EXPECT_EQ(error, DI264_ERROR_CONFIG);
    // With no place for the error code, open must still just answer null.
    EXPECT_EQ(Api().open(nullptr, "", nullptr), nullptr);
    // 4:4:4 takes odd sizes.
    Di264Config config = ConfigFor(SourceSettings{});
    // Each pixel carries its own colour here, so 33 x 17 needs no halving and is accepted.
    config.colorSpace = DI264_CSP_BGRX;
    config.width = 33;
    config.height = 17;
    Di264Handle h = Api().open(&config, "", &error);
    EXPECT_NE(h, nullptr);
    Api().close(h);
}

TEST_F(Di264Library, SampleAllocationFitsThePictureOfEachColourSpace) {
    struct Case {
        int32_t colorSpace;
        int32_t width, height;
        int planes;
        int32_t stride[3];
    };
    // Halved sides round up: 33 x 17 gives chroma strides of (33 + 1) / 2 = 17 and (17 + 1) / 2 =
    // 9 rows. Allocation takes odd 4:2:0 sizes although open refuses them. BGRX needs four bytes
    // per pixel in one plane, so 320 gives 1280.
    const Case cases[] = {
        {DI264_CSP_I420, 320, 240, 3, {320, 160, 160}},
        {DI264_CSP_I420, 33, 17, 3, {33, 17, 17}},
        {DI264_CSP_BGRX, 320, 240, 1, {1280, 0, 0}},
        {DI264_CSP_BGRX, 1, 1, 1, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colorSpace << " " << c.width << "x" << c.height);
        Di264Sample sample{};
        ASSERT_EQ(Api().sampleAlloc(&sample, c.colorSpace, c.width, c.height), 0);
        EXPECT_EQ(sample.colorSpace, c.colorSpace);
        EXPECT_EQ(sample.width, c.width);
        EXPECT_EQ(sample.height, c.height);
        for (int p = 0; p < 3; ++p) {
            // A plane the colour space does not use has stride 0 and a null pointer.
            EXPECT_EQ(sample.stride[p], c.stride[p]);
            EXPECT_EQ(sample.plane[p] != nullptr, p < c.planes);
        }
        // Every byte of each plane is writable (the sanitizer build checks).
        const int rows[3] = {c.height, (c.height + 1) / 2, (c.height + 1) / 2};
        for (int p = 0; p < c.planes; ++p)
            std::memset(sample.plane[p], 0x80, static_cast<std::size_t>(sample.stride[p]) * rows[p]);
        Api().sampleFree(&sample);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(sample.plane[p], nullptr);
        Api().sampleFree(&sample);  // a second free finds nothing to free
    }
    for (int32_t colorSpace : {0, 3, 16}) {
        Di264Sample sample{};
        EXPECT_LT(Api().sampleAlloc(&sample, colorSpace, 64, 64), 0);
        // A refused allocation leaves no memory behind, so there is nothing to free.
        EXPECT_EQ(sample.plane[0], nullptr);
    }
    Di264Sample sample{};
    EXPECT_LT(Api().sampleAlloc(&sample, DI264_CSP_I420, 0, 64), 0);
    EXPECT_LT(Api().sampleAlloc(nullptr, DI264_CSP_I420, 64, 64), 0);
}

TEST_F(Di264Library, EncodeRefusesArgumentsThatDoNotFitTheEncoder) {
    Di264Config config = ConfigFor(SourceSettings{});
    Di264Handle h = Api().open(&config, "", nullptr);
    ASSERT_NE(h, nullptr);
    // The encoder takes 320 x 240 in I420. This sample has the right colour space and the wrong
    // size, the next one the right size and the wrong colour space.
    Di264Sample small{};
    ASSERT_EQ(Api().sampleAlloc(&small, DI264_CSP_I420, 160, 120), 0);
    Di264Sample bgrx{};
    ASSERT_EQ(Api().sampleAlloc(&bgrx, DI264_CSP_BGRX, 320, 240), 0);
    Di264Sample out{};
    // A non-null pointer and the count of 9 are there to be overwritten: a refused picture must
    // leave null and 0.
    Di264Nal* nals = reinterpret_cast<Di264Nal*>(&out);
    int32_t count = 9;
    EXPECT_LT(Api().encode(h, &nals, &count, &small, &out), 0);
    EXPECT_EQ(nals, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_LT(Api().encode(h, &nals, &count, &bgrx, &out), 0);
    EXPECT_LT(Api().encode(nullptr, &nals, &count, &small, &out), 0);
    EXPECT_LT(Api().encode(h, nullptr, &count, &small, &out), 0);
    EXPECT_LT(Api().encode(h, &nals, &count, nullptr, &out), 0);
    // The null output needs a sample that fits; with either of the others the call would fail for
    // the sample's sake.
    Di264Sample fits{};
    ASSERT_EQ(Api().sampleAlloc(&fits, DI264_CSP_I420, 320, 240), 0);
    EXPECT_LT(Api().encode(h, &nals, &count, &fits, nullptr), 0);
    Api().sampleFree(&fits);
    Api().sampleFree(&bgrx);
    Api().sampleFree(&small);
    Api().close(h);
    // Closing a null handle is allowed.
    Api().close(nullptr);
}

// The bound a 320 x 240 moving picture at rate factor 21 clears with room.
constexpr double kMinPsnr = 34.0;

TEST_F(Di264Library, FourTwoZeroOutputDecodesToTheInputWithIdrWhereAsked) {
    // The counters carry on from earlier tests, so only their growth is compared.
    const Di264TestState before = Api().State();
    SourceSettings s;
    const int frames = 8;
    const std::vector<AccessUnit> units = Encode(s, frames, {5});
    ASSERT_EQ(units.size(), static_cast<std::size_t>(frames));
    const Di264TestState after = Api().State();
    EXPECT_EQ(after.counters.keyRequests - before.counters.keyRequests, 1u);
    EXPECT_EQ(after.counters.pictures - before.counters.pictures, static_cast<uint32_t>(frames));
    // One request but two key pictures: the first picture is a key picture unasked, and picture 5
    // is the requested one.
    EXPECT_EQ(after.counters.keyOutputs - before.counters.keyOutputs, 2u);

    std::vector<std::vector<uint8_t>> bytes;
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        const AccessUnit& u = units[static_cast<std::size_t>(f)];
        const bool idr = f == 0 || f == 5;
        EXPECT_EQ(swtest::HasNal(u.nalTypes, swtest::kNalIdr), idr);
        EXPECT_EQ(swtest::HasNal(u.nalTypes, swtest::kNalSlice), !idr);
        // The parameter sets come with each IDR picture and with no other, so a decoder can start
        // at either one.
        EXPECT_EQ(swtest::HasNal(u.nalTypes, swtest::kNalSps), idr);
        EXPECT_EQ(swtest::HasNal(u.nalTypes, swtest::kNalPps), idr);
        EXPECT_EQ(u.outputType, idr ? DI264_TYPE_KEY : DI264_TYPE_AUTO);
        bytes.push_back(u.bytes);
    }
    swtest::ExpectDecodesToMovingPicture(bytes, s.width, s.height, false, kMinPsnr);
}

TEST_F(Di264Library, FourFourFourOutputDecodesToTheInputPixels) {
    SourceSettings s;
    s.chroma = 1;
    const int frames = 4;
    const std::vector<AccessUnit> units = Encode(s, frames, {});
    ASSERT_EQ(units.size(), static_cast<std::size_t>(frames));
    // Stops here if the first picture is empty, since its bytes are parsed for the profile next.
    ASSERT_FALSE(units[0].bytes.empty());
    // High 4:4:4 Predictive.
    EXPECT_EQ(swtest::SpsProfile(units[0].bytes.data(), units[0].bytes.size()), 244);
    std::vector<std::vector<uint8_t>> bytes;
    for (int f = 0; f < frames; ++f) {
        const AccessUnit& u = units[static_cast<std::size_t>(f)];
        EXPECT_EQ(swtest::HasNal(u.nalTypes, swtest::kNalIdr), f == 0) << f;
        bytes.push_back(u.bytes);
    }
    swtest::ExpectDecodesToMovingPicture(bytes, s.width, s.height, true, kMinPsnr);
}

TEST_F(Di264Library, EncodersOnTwoThreadsEncodeApart) {
    // Two software sources of one process each run an encode thread.
    std::vector<AccessUnit> results[2];
    // Each thread writes only to its own element of results, so no lock is needed. The index is
    // captured by value because the loop goes on changing it.
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&results, t] {
            SourceSettings s;
            // One thread encodes 4:2:0 and the other 4:4:4, so the two encoders run with different
            // settings at the same time.
            s.chroma = t;
            results[t] = Encode(s, 4, {1});
        });
    // Both threads must have ended before results is read.
    for (std::thread& t : threads) t.join();
    for (const std::vector<AccessUnit>& units : results) {
        ASSERT_EQ(units.size(), 4u);
        // Picture 0 is a key picture as the first one and picture 1 by request, hence f <= 1.
        for (std::size_t f = 0; f < units.size(); ++f)
            EXPECT_EQ(swtest::HasNal(units[f].nalTypes, swtest::kNalIdr), f <= 1) << f;
    }
}

TEST_F(Di264Library, TheFfmpegToolReadsTheStream) {
    // The tool is optional: without it the test counts as skipped, not as failed.
    if (!swtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg command-line tool";
    for (int chroma : {0, 1}) {
        SourceSettings s;
        s.chroma = chroma;
        std::vector<uint8_t> stream;
        // The units can simply be put one after another, because Annex B start codes mark where
        // each begins.
        for (const AccessUnit& u : Encode(s, 6, {3})) stream.insert(stream.end(), u.bytes.begin(), u.bytes.end());
        EXPECT_EQ(swtest::FfmpegPictureCount(stream), 6) << "chroma " << chroma;
    }
}

}  // namespace
