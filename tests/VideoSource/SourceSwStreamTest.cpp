// A software source created through the function table on the default
// machine's desktop, with the real x264-wrapper encoder: what it delivers is
// H.264 that libavcodec decodes to the desktop's test picture.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "../Libraries/SwEncoderTestSupport.cpp"
#include "Convert/PixConvert.h"
#include "Interface/RecordDefaults.h"
#include "LogCapture.h"
#include "Rotate/PictureOps.h"
#include "ShippedLibrary.h"
#include "SimDesktop.h"
#include "SimGdi.h"
#include "SimMachineTest.h"

namespace {

class SourceSwStreamTest : public SimMachineTest {
protected:
    static constexpr u32 kKey = 0x53575354;
    static constexpr u32 kWidth = 640, kHeight = 360;

    void SetUp() override {
        SimMachineTest::SetUp();
        Machine().gpu.adapters.at(0).outputs.at(0).width = kWidth;
        Machine().gpu.adapters.at(0).outputs.at(0).height = kHeight;
        vc = ShippedLibrary::NewTable();
        ASSERT_NE(vc, nullptr);
        gdiObjects_ = SimGdiObjects();
        vc->VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
        vc->VcRegisterSourceDataCallback(kKey, &OnData, this);
    }
    void TearDown() override {
        if (vc) {
            vc->VcUnregisterCallbacks(kKey);
            vc->VcFreeInterface(vc);
        }
        EXPECT_EQ(SimGdiObjects(), gdiObjects_) << "a GDI object was not deleted";
        SimMachineTest::TearDown();
    }

    static void OnData(CVideoSource*, const uint8_t* data, uint32_t size, uint64_t, uint64_t, int32_t, void* ctx) {
        auto* self = static_cast<SourceSwStreamTest*>(ctx);
        std::lock_guard<std::mutex> hold(self->lock);
        self->units.emplace_back(data, data + size);
        self->arrived.notify_all();
    }
    // Waits until n units have come; false when they have not within a
    // generous real-time bound (a guard against a hanging test, not a measure).
    bool WaitForUnits(size_t n) {
        std::unique_lock<std::mutex> hold(lock);
        return arrived.wait_for(hold, std::chrono::seconds(60), [&] { return units.size() >= n; });
    }

    // The number of the desktop frame a decoded picture shows.
    static bool FrameNumber(const swtest::DecodedPicture& pic, std::uint32_t* number) {
        if (pic.width != static_cast<int>(kWidth) || pic.height != static_cast<int>(kHeight)) {
            ADD_FAILURE() << "picture of " << pic.width << " x " << pic.height;
            return false;
        }
        std::vector<u8> bgrx(static_cast<size_t>(kWidth) * kHeight * 4);
        const u8* planes[3] = {pic.planes[0].data(), pic.planes[1].data(), pic.planes[2].data()};
        const i32 steps[3] = {pic.planeWidth[0], pic.planeWidth[1], pic.planeWidth[2]};
        return PixI420ToBgra(planes, steps, bgrx.data(), kWidth * 4, kWidth, kHeight, 0xFF) == PixStatus::Ok &&
               SimReadFrameNumber(bgrx.data(), kWidth * 4, kWidth, kHeight, number);
    }

    static VideoSourceParams Params() {
        VideoSourceParams p = DefaultVideoSourceParams();
        p.adapterId = 0xFFFD;
        p.outputs[0].adapterIndex = 0;
        std::strcpy(p.outputs[0].deviceName, "\\\\.\\DISPLAY1");
        p.bitrateKbps = 4000;
        return p;
    }

    VcInterface* vc = nullptr;
    LogCapture log;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::vector<u8>> units;

private:
    int gdiObjects_ = 0;
};

}  // namespace

TEST_F(SourceSwStreamTest, TheDesktopArrivesAsH264InOrderWithKeyFramesWhereAskedFor) {
    VideoSourceParams p = Params();
    CVideoSource* source = nullptr;
    ASSERT_EQ(vc->VcCreateSource(kKey, &p, &source), VideoStatus::Ok);
    ASSERT_NE(source, nullptr);
    u32 value = 0;
    EXPECT_EQ(vc->VcSourceGetCaptorType(source, &value), VideoStatus::Ok);
    EXPECT_EQ(value, CaptorType::Gdi) << "no GPU to duplicate on";
    EXPECT_EQ(vc->VcSourceGetEncoderType(source, &value), VideoStatus::Ok);
    EXPECT_EQ(value, EncoderType::X264);
    EXPECT_EQ(vc->VcSourceStart(source), VideoStatus::Ok);
    bool flowing = WaitForUnits(8);
    size_t forcedAt;
    {
        std::lock_guard<std::mutex> hold(lock);
        forcedAt = units.size();
    }
    EXPECT_EQ(vc->VcSourceForceKeyFrame(source), VideoStatus::Ok);
    flowing = flowing && WaitForUnits(forcedAt + 8);
    // The GDI captor can deliver many pictures within one desktop frame (new
    // at 60 Hz on the real clock): units are taken until one shows a later
    // desktop frame than the first. The time limit guards against a desktop
    // that never moves on (the check below then fails), it measures nothing.
    bool readable = true;
    {
        swtest::H264Decoder watch;
        size_t sent = 0;
        std::uint32_t first = 0, newest = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (flowing && readable && (first == 0 || newest <= first) && std::chrono::steady_clock::now() < giveUp) {
            flowing = WaitForUnits(sent + 1);
            if (!flowing) break;
            std::vector<u8> unit;
            {
                std::lock_guard<std::mutex> hold(lock);
                unit = units[sent++];
            }
            readable = watch.Send(unit.data(), unit.size());
            for (const swtest::DecodedPicture& pic : watch.Pictures()) {
                readable = readable && FrameNumber(pic, &newest);
                if (first == 0) first = newest;
            }
            watch.Pictures().clear();
        }
    }
    // Released while frames keep coming.
    vc->VcSourceRelease(reinterpret_cast<CVideoObject*>(source));
    ASSERT_TRUE(flowing) << "units stopped coming";
    ASSERT_TRUE(readable) << "a unit did not decode to a desktop frame";
    std::vector<std::vector<u8>> got;
    {
        std::lock_guard<std::mutex> hold(lock);
        got = units;
    }
    ASSERT_GE(got.size(), 16u);
    EXPECT_TRUE(swtest::HasNal(swtest::NalTypes(got[0].data(), got[0].size()), 5)) << "the first frame is an IDR";
    bool forcedIdr = false;
    for (size_t i = forcedAt; i < got.size() && !forcedIdr; ++i)
        forcedIdr = swtest::HasNal(swtest::NalTypes(got[i].data(), got[i].size()), 5);
    EXPECT_TRUE(forcedIdr) << "a forced key frame is an IDR";

    swtest::H264Decoder decoder;
    for (const auto& u : got) ASSERT_TRUE(decoder.Send(u.data(), u.size()));
    decoder.Flush();
    ASSERT_GE(decoder.Pictures().size(), 8u);
    std::uint32_t first = 0, last = 0;
    auto painted = SimSurface::Create(SimFormat::B8G8R8A8, kWidth, kHeight);
    for (const swtest::DecodedPicture& pic : decoder.Pictures()) {
        std::uint32_t number = 0;
        ASSERT_TRUE(FrameNumber(pic, &number));
        // The GDI captor delivers a picture at every call, so one desktop
        // frame may be encoded more than once; never an older one after a newer.
        EXPECT_GE(number, last) << "frame numbers come in order";
        if (first == 0) first = number;
        last = number;
        SimPaintDesktop(*painted, SimDesktopLook{}, number);
        std::vector<u8> want(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
        ASSERT_TRUE(BgrxToI420(painted->Bytes(), painted->Pitch(), want.data(), kWidth, kWidth, kHeight));
        EXPECT_GT(swtest::PsnrI420(pic, want), 30.0) << "frame " << number;
    }
    EXPECT_GT(last, first) << "the desktop moved on while it was streamed";
    EXPECT_TRUE(log.Contains("[SourceSw] release"));
}
