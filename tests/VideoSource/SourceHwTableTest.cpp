// The hardware source as a host meets it: created, started and released
// through the function table on each maker's example machine; what reaches
// the data callback decodes to the captured desktop.
#include <chrono>
#include <mutex>
#include <thread>

#include "DesktopPictures.h"
#include "ShippedLibrary.h"
#include "SourceHwSupport.h"

namespace {

using desktoppictures::Luma;

// The callbacks can run on another thread than the test's, so lock guards both vectors. Count
// takes it itself and must not be called by a thread that already holds it.
struct Received {
    std::mutex lock;
    std::vector<std::vector<u8>> frames;
    std::vector<i32> events;
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return frames.size();
    }
};

// The bytes are copied into a vector of their own, so nothing here depends on data after the
// return.
void OnData(CVideoSource*, const uint8_t* data, uint32_t size, uint64_t, uint64_t, int32_t, void* ctx) {
    auto* r = static_cast<Received*>(ctx);
    std::lock_guard<std::mutex> hold(r->lock);
    r->frames.emplace_back(data, data + size);
}

void OnEvent(CVideoSource*, int32_t code, void* ctx) {
    auto* r = static_cast<Received*>(ctx);
    std::lock_guard<std::mutex> hold(r->lock);
    r->events.push_back(code);
}

}  // namespace

// Sources are made and driven through the table vc, with the callbacks registered under kKey, the
// key each VcCreateSource call passes.
class SourceHwTableTest : public SourceHwTest {
protected:
    void SetUp() override {
        SourceHwTest::SetUp();
        vc = ShippedLibrary::NewTable();
        ASSERT_NE(vc, nullptr);
        vc->VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
        vc->VcRegisterSourceDataCallback(kKey, &OnData, &received);
        vc->VcRegisterSourceEventCallback(kKey, &OnEvent, &received);
    }
    // This also runs when the ASSERT in SetUp ended it early, hence the null check. The callbacks
    // go first because that call still needs the table.
    void TearDown() override {
        if (vc) {
            vc->VcUnregisterCallbacks(kKey);
            vc->VcFreeInterface(vc);
        }
        SourceHwTest::TearDown();
    }

    VcInterface* vc = nullptr;
    Received received;
};

TEST_F(SourceHwTableTest, EachMakersAdapterPassesOrFailsTheFourKTest) {
    // Rows that expect a failure leave encoder and width at 0; the loop moves on before comparing
    // them.
    struct Case {
        const char* machine;
        u32 chroma;
        i32 status;
        u32 encoder = 0;  // of a source that passed
        u32 width = 0;    // its output width
    };
    const Case cases[] = {
        {"nvidia.json", VideoChroma::Yuv420, VideoStatus::Ok, EncoderType::Nvidia, 2560},
        {"nvidia.json", VideoChroma::Yuv444, VideoStatus::Ok, EncoderType::Nvidia, 2560},
        {"amd.json", VideoChroma::Yuv420, VideoStatus::Ok, EncoderType::Amd, 1920},
        {"amd.json", VideoChroma::Yuv444, VideoStatus::Encode4KUnsupported},     // the device encodes no 4:4:4
        {"intel.json", VideoChroma::Yuv420, VideoStatus::Encode4KUnsupported},   // the Intel runtime does not start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " chroma " + std::to_string(c.chroma));
        SimMachine::Reset();
        Load(c.machine);
        VideoSourceParams p = Params(0);
        p.test4K = 1;
        p.chroma = c.chroma;
        // Not null to begin with, so the nullptr check after a failed create shows that the call
        // itself cleared it.
        CVideoSource* source = reinterpret_cast<CVideoSource*>(0x1);
        EXPECT_EQ(vc->VcCreateSource(kKey, &p, &source), c.status) << AllLines();
        if (c.status != VideoStatus::Ok) {
            EXPECT_EQ(source, nullptr);
            continue;
        }
        ASSERT_NE(source, nullptr);
        u32 value = 0;
        EXPECT_EQ(vc->VcSourceGetEncoderType(source, &value), VideoStatus::Ok);
        EXPECT_EQ(value, c.encoder);
        EXPECT_EQ(vc->VcSourceGetOutputWidth(source, &value), VideoStatus::Ok);
        EXPECT_EQ(value, c.width);
        vc->VcSourceRelease(reinterpret_cast<CVideoObject*>(source));
    }
    // No source here is started and received is not cleared between cases, so a frame from any
    // case would show in this count.
    EXPECT_EQ(received.Count(), 0u) << "the 4K test's pictures never reach the host";
}

// Two outputs of the NVIDIA adapter and one of a second adapter, encoded as
// H.264 and as H.265: every decoded picture shows each output's test picture
// at its place, at a frame number never older than the one before.
TEST_F(SourceHwTableTest, DecodedFramesShowTheCapturedDesktops) {
    // The place is the desktop position less the range's corner: DISPLAY3 at (-320, 40) lands at
    // (0, 40), DISPLAY1 at (0, 0) lands at (320, 0).
    struct Region {
        int adapter, output;
        u32 x, y, width, height;
    };
    // Captured range (-320, 0) to (640, 240).
    const Region regions[] = {{0, 0, 320, 0, 320, 240}, {0, 1, 640, 0, 320, 180}, {1, 0, 0, 40, 320, 200}};
    for (u32 codec : {VideoCodec::H264, VideoCodec::H265}) {
        SCOPED_TRACE(codec == VideoCodec::H264 ? "H.264" : "H.265");
        SimMachine::Reset();
        Load("nvidia.json");
        auto& gpu = Machine().gpu;
        gpu.adapters[0].outputs = {SimOutput{u"\\\\.\\DISPLAY1", 0, 0, 320, 240, 0, 60, true},
                                   SimOutput{u"\\\\.\\DISPLAY2", 320, 0, 320, 180, 0, 60, true}};
        SimAdapter second = gpu.adapters[0];
        second.description = u"Intel(R) UHD Graphics 630";
        second.vendorId = 0x8086;
        second.outputs = {SimOutput{u"\\\\.\\DISPLAY3", -320, 40, 320, 200, 0, 30, true}};
        gpu.adapters.push_back(second);
        {
            // Frames left from the H.264 pass would otherwise be counted and decoded with the
            // H.265 ones.
            std::lock_guard<std::mutex> hold(received.lock);
            received.frames.clear();
        }

        VideoSourceParams p = Params(0, {{0, 0}, {0, 1}, {1, 0}});
        p.codec = codec;
        p.bitrateKbps = 20000;
        p.peakBitrateKbps = 30000;
        CVideoSource* source = nullptr;
        ASSERT_EQ(vc->VcCreateSource(kKey, &p, &source), VideoStatus::Ok) << AllLines();
        ASSERT_EQ(vc->VcSourceStart(source), VideoStatus::Ok);
        // A guard against a hang, not a measure of speed.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Count holds the lock only while it reads the size, so OnData can append during the
        // sleep. After a timeout the ASSERT_GE below reports the shortage.
        while (received.Count() < 12 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Released ahead of the checks, since a failing ASSERT returns from the test and would
        // skip it. Decode reads received.frames without the lock, so no data callback may run once
        // this returns.
        vc->VcSourceRelease(reinterpret_cast<CVideoObject*>(source));
        {
            std::lock_guard<std::mutex> hold(received.lock);
            EXPECT_TRUE(received.events.empty()) << "the encode thread reported " << received.events.front();
        }
        ASSERT_GE(received.Count(), 12u) << AllLines();

        const std::vector<Luma> pictures = desktoppictures::Decode(
            codec == VideoCodec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264, received.frames);
        ASSERT_GE(pictures.size(), 12u);
        std::uint32_t last[3] = {0, 0, 0};
        bool advanced[3] = {false, false, false};
        for (size_t i = 0; i < pictures.size(); ++i) {
            const Luma& l = pictures[i];
            ASSERT_EQ(l.width, 960u);
            // The regions end at row 240 at the latest (40 + 200 for the third), so the two
            // further rows of an H.265 picture are not compared.
            ASSERT_EQ(l.height, codec == VideoCodec::H265 ? 242u : 240u);
            for (size_t k = 0; k < 3; ++k) {
                const Region& r = regions[k];
                // Cuts the output's region out of the packed 960-byte rows: row 0 of the third
                // output starts at byte 40 * 960 + 0 = 38400.
                Luma region{r.width, r.height, l.fullRange, std::vector<u8>(static_cast<size_t>(r.width) * r.height)};
                for (u32 row = 0; row < r.height; ++row)
                    std::memcpy(region.y.data() + static_cast<size_t>(row) * r.width,
                                l.y.data() + static_cast<size_t>(r.y + row) * l.width + r.x, r.width);
                std::uint32_t number = 0;
                ASSERT_TRUE(desktoppictures::FrameNumberOf(region, r.width, r.height, &number))
                    << "picture " << i << ", output " << k << ": no frame number";
                EXPECT_GE(number, last[k]) << "picture " << i << ", output " << k << ": frames out of order";
                // last starts at 0, so the first picture's number would always look like an
                // advance and is left out. With numbers 5, 5, 6 the repeat is accepted and the
                // third picture sets the flag.
                if (i > 0 && number > last[k]) advanced[k] = true;
                last[k] = number;
                // The reference is drawn for the number read from this same picture, so the moment
                // of capture does not matter. Encoding is lossy, hence a threshold instead of
                // equality.
                const double psnr = desktoppictures::PsnrAgainstDesktop(
                    region, SimDesktopLookOf(r.adapter, r.output), number, r.width, r.height);
                EXPECT_GT(psnr, 30.0) << "picture " << i << ", output " << k << ", frame " << number;
            }
        }
        // An output frozen on one frame would pass the order and PSNR checks above, so each must
        // also have changed.
        for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(advanced[k]) << "output " << k << " never showed a new frame";
    }
}
