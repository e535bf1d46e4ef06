// The RDP graphics decoder against the decoder library beside the program:
// opening and its failures, the committed stream's pictures and size change,
// messages of several pictures or none, and a failing message.
#include <gtest/gtest.h>

#include <algorithm>

#include "DecoderTestSupport.h"
#include "DoZevivArerAz.h"
#include "RdpGfxWriter.h"
#include "RdpStream.h"
#include "SimMachineTest.h"
#include "VideoDecoder/CVideoDecoderSwRdp.h"

namespace {

constexpr const char* kFile = "rdpclientdecoder.dll";

class RdpDecoderTest : public SimMachineTest {
protected:
    static constexpr u32 kKey = 0x4D0C0DE;
    void SetUp() override {
        SimMachineTest::SetUp();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
        referencesBefore_ = SimLoader::OpenLibraryReferences();
    }
    void TearDown() override {
        VcUnregisterCallbacks(kKey);
        EXPECT_EQ(ReferencesAdded(), 0) << "the library is unloaded with each decoder";
        SimMachineTest::TearDown();
    }
    // Library references taken since the test began: the hardware decoders'
    // libraries stay loaded for the process once a test of theirs loaded them.
    int ReferencesAdded() const { return SimLoader::OpenLibraryReferences() - referencesBefore_; }
    static VideoDecoderParams Params(u32 width, u32 height, u32 codec = VideoCodec::Rdp,
                                     u32 chroma = VideoChroma::Yuv420) {
        return VideoDecoderParams{codec, chroma, width, height, 1};
    }
    // A message that sets up a w x h output with one surface mapped on it.
    static void Setup(RdpGfxWriter& w, std::uint16_t surface, std::uint16_t width, std::uint16_t height) {
        w.ResetGraphics(width, height);
        w.CreateSurface(surface, width, height);
        w.MapSurfaceToOutput(surface, 0, 0);
    }
    static void Frame(RdpGfxWriter& w, std::uint32_t id, std::uint16_t surface, RdpGfxColor color,
                      RdpGfxRect rect) {
        w.StartFrame(id);
        w.SolidFill(surface, color, {rect});
        w.EndFrame(id);
    }

    CVideoObject owner{kKey};
    LogCapture log;
    RecordingSink sink;

private:
    int referencesBefore_ = 0;
};

}  // namespace

TEST_F(RdpDecoderTest, OpenRefusesOtherStreamsWithoutLoadingAnything) {
    const VideoDecoderParams cases[] = {
        Params(320, 240, VideoCodec::Rdp, VideoChroma::Yuv444),
        Params(320, 240, VideoCodec::H264),
        Params(320, 240, VideoCodec::Raw, VideoChroma::Yuv444),
    };
    for (const VideoDecoderParams& p : cases) {
        CVideoDecoderSwRdp d(&owner, &sink);
        EXPECT_EQ(d.Open(&p), VideoStatus::DecodeFailed) << p.codec << " " << p.chroma;
        EXPECT_EQ(d.width, 0u);
        EXPECT_EQ(ReferencesAdded(), 0);
    }
    CVideoDecoderSwRdp d(&owner, &sink);
    EXPECT_EQ(d.Open(nullptr), VideoStatus::DecodeFailed);
    CVideoDecoderSwRdp noSink(&owner, nullptr);
    const VideoDecoderParams p = Params(320, 240);
    EXPECT_EQ(noSink.Open(&p), VideoStatus::DecodeFailed);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(ReferencesAdded(), 0);
    const u8 byte = 0;
    EXPECT_EQ(d.Decode(&byte, 1), VideoStatus::DecodeFailed) << "closed";
}

TEST_F(RdpDecoderTest, OpenLoadsTheLibraryAndCreatesOneInstance) {
    {
        CVideoDecoderSwRdp d(&owner, &sink);
        EXPECT_EQ(d.type, u32{DecoderType::Rdp});
        const VideoDecoderParams p = Params(320, 240);
        ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
        EXPECT_EQ(d.width, 320u);
        EXPECT_EQ(d.height, 240u);
        EXPECT_EQ(d.codec, u32{VideoCodec::Rdp});
        EXPECT_EQ(d.chroma, u32{VideoChroma::Yuv420});
        EXPECT_EQ(d.outputFormat, u32{VideoPictureFormat::I420});
        EXPECT_EQ(d.changedWidth | d.changedHeight, 0u);
        EXPECT_NE(d.rdpHandle, nullptr);
        EXPECT_EQ(SimLoader::LibraryReferences(kFile), 1);
        ASSERT_EQ(d.Open(&p), VideoStatus::Ok) << "opened again: the first instance and library go first";
        EXPECT_EQ(SimLoader::LibraryReferences(kFile), 1);
        EXPECT_EQ(d.Decode(nullptr, 4), VideoStatus::DecodeFailed);
        EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_EQ(SimLoader::LibraryReferences(kFile), 0);
}

// Every failure after the checks leaves the decoder closed and the library
// unloaded; the lines are those of a failed load and a refused creation.
TEST_F(RdpDecoderTest, LoadFailuresMissingEntryPointsAndARefusedInstance) {
    struct Case {
        const char* fault;
        int call;
        u32 width;
        const char* line;
    };
    const Case cases[] = {
        {"GetModuleFileNameW", 1, 320, nullptr},
        {"LoadLibrary", 1, 320, "[DecRDP] failed to load rdp decoder dll"},
        {"GetProcAddress", 1, 320, nullptr},
        {"GetProcAddress", 2, 320, nullptr},
        {"GetProcAddress", 3, 320, nullptr},
        {nullptr, 0, 0, "[DecRDP] failed to create RDP decoder"},      // the library takes no empty output
        {nullptr, 0, 16385, "[DecRDP] failed to create RDP decoder"},  // nor one beyond its largest side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fault ? c.fault : "create") << " " << c.call << " " << c.width);
        log.Clear();
        CVideoDecoderSwRdp d(&owner, &sink);
        if (c.fault) SimFaults::Arm(c.fault, c.call, ERROR_MOD_NOT_FOUND);
        const VideoDecoderParams p = Params(c.width, 240);
        EXPECT_EQ(d.Open(&p), VideoStatus::DecodeFailed);
        SimFaults::Reset();
        EXPECT_EQ(log.Lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        EXPECT_EQ(d.rdpHandle, nullptr);
        EXPECT_EQ(d.rdpModule, nullptr);
        EXPECT_EQ(d.width, 0u);
        EXPECT_EQ(ReferencesAdded(), 0);
        const u8 byte = 0;
        EXPECT_EQ(d.Decode(&byte, 1), VideoStatus::DecodeFailed);
    }
}

// The committed stream: eight pictures at 320 x 240, then the size change to
// 240 x 160 (nothing reported), then a picture of the new size. Each picture
// is the library's own picture as I420.
TEST_F(RdpDecoderTest, TheStreamsPicturesAndItsSizeChange) {
    const RdpStream s = RdpStream::Read();
    ASSERT_EQ(s.messages.size(), 10u);
    const std::vector<RdpPicture> pictures = LibraryPictures(s);
    ASSERT_EQ(pictures.size(), 10u);

    CVideoDecoderSwRdp d(&owner, &sink);
    const VideoDecoderParams p = Params(s.width, s.height);
    ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(testing::Message() << "message " << i + 1);
        const RdpPicture& want = pictures[i];
        sink.copyBytes = std::size_t(want.width) * want.height * 3 / 2;
        const std::size_t reports = sink.reports.size();
        const int status = d.Decode(s.messages[i].data(), u32(s.messages[i].size()));
        if (i == 8) {
            EXPECT_EQ(status, VideoStatus::SizeChanged);
            EXPECT_EQ(sink.reports.size(), reports) << "the first picture of the new size is not reported";
            EXPECT_EQ(d.width, 240u);
            EXPECT_EQ(d.height, 160u);
            EXPECT_EQ(d.changedWidth, 240u);
            EXPECT_EQ(d.changedHeight, 160u);
            continue;
        }
        EXPECT_EQ(status, VideoStatus::Ok);
        ASSERT_EQ(sink.reports.size(), reports + 1);
        const RecordingSink::Report& r = sink.reports.back();
        EXPECT_EQ(r.pitch, want.width);
        EXPECT_EQ(r.bytes, EngineI420(want.bgrx, want.width, want.height));
        if (i < 8) {
            EXPECT_EQ(r.picture, sink.reports.front().picture) << "one buffer for the size";
            EXPECT_EQ(d.changedWidth, 0u);
        }
    }
    // The fill of the first surface (B, G, R 0x40, 0x20, 0x10) in BT.601
    // limited range: Y 42.5, U 144.4, V 118.7.
    const RecordingSink::Report& first = sink.reports.front();
    const std::size_t at = 230 * 320 + 310, uv = 320 * 240 + 115 * 160 + 155;
    EXPECT_NEAR(first.bytes[at], 42.5, 1.0);
    EXPECT_NEAR(first.bytes[uv], 144.4, 1.0);
    EXPECT_NEAR(first.bytes[uv + 320 * 240 / 4], 118.7, 1.0);
}

// The sizes of a change as the player meets them: 1920 x 1080 to 1280 x 1024,
// the new picture in a fresh buffer of 1,966,080 bytes.
TEST_F(RdpDecoderTest, ASizeChangeIsAdoptedAndTheNextPictureFillsAFreshBuffer) {
    RdpGfxWriter w;
    ASSERT_TRUE(w.Ok());
    w.CapsConfirm(0x00080004, 0);
    Setup(w, 1, 1920, 1080);
    Frame(w, 1, 1, {0x10, 0x80, 0xF0, 0xFF}, {0, 0, 1920, 1080});
    const std::vector<std::uint8_t> big = w.Finish();
    w.DeleteSurface(1);
    Setup(w, 2, 1280, 1024);
    Frame(w, 2, 2, {0xF0, 0x80, 0x10, 0xFF}, {0, 0, 1280, 1024});
    const std::vector<std::uint8_t> change = w.Finish();
    Frame(w, 3, 2, {0x20, 0x20, 0x20, 0xFF}, {0, 0, 640, 512});
    const std::vector<std::uint8_t> next = w.Finish();

    CVideoDecoderSwRdp d(&owner, &sink);
    const VideoDecoderParams p = Params(1920, 1080);
    ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    sink.copyBytes = 1920 * 1080 * 3 / 2;
    ASSERT_EQ(d.Decode(big.data(), u32(big.size())), VideoStatus::Ok);
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].pitch, 1920u);
    EXPECT_EQ(d.Decode(change.data(), u32(change.size())), VideoStatus::SizeChanged);
    EXPECT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(d.changedWidth, 1280u);
    EXPECT_EQ(d.width, 1280u);
    EXPECT_EQ(d.changedHeight, 1024u);
    EXPECT_EQ(d.height, 1024u);
    EXPECT_EQ(d.i420Buffer, nullptr) << "the old size's buffer is gone";
    sink.copyBytes = 1966080;  // read whole: the buffer is that large
    ASSERT_EQ(d.Decode(next.data(), u32(next.size())), VideoStatus::Ok);
    ASSERT_EQ(sink.reports.size(), 2u);
    EXPECT_EQ(sink.reports[1].pitch, 1280u);
    EXPECT_EQ(sink.reports[1].picture, d.i420Buffer);
    const std::vector<u8>& y = sink.reports[1].bytes;
    EXPECT_NE(y[0], y[1279 + 1023 * 1280]) << "the quarter filled last differs from the rest";
}

TEST_F(RdpDecoderTest, AMessageReportsEveryPictureItCompletesOrNone) {
    RdpGfxWriter w;
    ASSERT_TRUE(w.Ok());
    w.CapsConfirm(0x00080004, 0);
    Setup(w, 1, 64, 48);
    Frame(w, 1, 1, {0x00, 0x00, 0xFF, 0xFF}, {0, 0, 64, 48});
    Frame(w, 2, 1, {0xFF, 0x00, 0x00, 0xFF}, {0, 0, 64, 48});
    const std::vector<std::uint8_t> two = w.Finish();
    w.StartFrame(3);
    w.SolidFill(1, {0x00, 0xFF, 0x00, 0xFF}, {{0, 0, 32, 48}});
    const std::vector<std::uint8_t> none = w.Finish();  // the frame ends in the next message
    w.EndFrame(3);
    const std::vector<std::uint8_t> end = w.Finish();

    CVideoDecoderSwRdp d(&owner, &sink);
    const VideoDecoderParams p = Params(64, 48);
    ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    sink.copyBytes = 64 * 48 * 3 / 2;
    ASSERT_EQ(d.Decode(two.data(), u32(two.size())), VideoStatus::Ok);
    ASSERT_EQ(sink.reports.size(), 2u) << "both, before Decode returns";
    // Red, then blue: V high in the first, U high in the second.
    const std::size_t u = 64 * 48, v = u + u / 4;
    EXPECT_GT(sink.reports[0].bytes[v], 200);
    EXPECT_GT(sink.reports[1].bytes[u], 200);
    EXPECT_EQ(d.Decode(none.data(), u32(none.size())), VideoStatus::Ok);
    EXPECT_EQ(sink.reports.size(), 2u);
    EXPECT_EQ(d.Decode(end.data(), u32(end.size())), VideoStatus::Ok);
    EXPECT_EQ(sink.reports.size(), 3u);
    EXPECT_TRUE(log.Lines().empty());
}

// A message the library refuses is logged with its size and the library's
// code; the instance stays and takes the next message.
TEST_F(RdpDecoderTest, AFailingMessageKeepsTheInstance) {
    const std::vector<std::uint8_t> garbage = {0xE0, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05};
    RdpTestDecoder reference(320, 240);
    ASSERT_TRUE(reference.Ok());
    const std::int32_t code = reference.Feed(garbage);
    ASSERT_NE(code, 0);

    const RdpStream s = RdpStream::Read();
    ASSERT_FALSE(s.messages.empty());
    CVideoDecoderSwRdp d(&owner, &sink);
    const VideoDecoderParams p = Params(320, 240);
    ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    void* const instance = d.rdpHandle;
    EXPECT_EQ(d.Decode(garbage.data(), u32(garbage.size())), VideoStatus::DecodeFailed);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[DecRDP] failed to decode RDP frame, size 7, " +
                                                    std::to_string(code)});
    EXPECT_EQ(d.rdpHandle, instance);
    EXPECT_EQ(d.Decode(s.messages[0].data(), u32(s.messages[0].size())), VideoStatus::Ok);
    EXPECT_EQ(sink.reports.size(), 1u);
}

// Sizes come from the stream: a picture side of 0 or beyond 16384 is never
// adopted (nor a buffer formed from it); the message fails instead.
TEST_F(RdpDecoderTest, APictureSizeBeyondWhatTheEngineHoldsIsRefused) {
    CVideoDecoderSwRdp d(&owner, &sink);
    const VideoDecoderParams p = Params(64, 48);
    ASSERT_EQ(d.Open(&p), VideoStatus::Ok);
    const std::vector<u8> row(4 * 16, 0x80);
    const struct {
        u32 w, h;
    } bad[] = {{16385, 48}, {64, 16385}, {0, 48}, {64, 0}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& c : bad) {
        log.Clear();
        d.frameStatus = 0;
        EXPECT_EQ(CVideoDecoderSwRdp::OnRdpFrame(&d, c.w, c.h, 1, row.data()), 0);
        EXPECT_EQ(d.frameStatus, VideoStatus::DecodeFailed) << c.w << " x " << c.h;
        EXPECT_EQ(d.width, 64u);
        EXPECT_EQ(d.height, 48u);
        EXPECT_EQ(d.changedWidth | d.changedHeight, 0u);
        char line[80];
        std::snprintf(line, sizeof line, "[DecRDP] invalid picture size %u x %u", c.w, c.h);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{line});
    }
    EXPECT_TRUE(sink.reports.empty());
    // The largest side is a size like any other.
    d.frameStatus = 0;
    EXPECT_EQ(CVideoDecoderSwRdp::OnRdpFrame(&d, 16384, 4, 1, row.data()), 0);
    EXPECT_EQ(d.frameStatus, VideoStatus::SizeChanged);
    EXPECT_EQ(d.width, 16384u);
    EXPECT_EQ(d.changedHeight, 4u);
}
