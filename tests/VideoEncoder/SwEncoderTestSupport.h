#pragma once
// What the software encoders' tests share: a source stand-in that hands each
// encoder the moving desktop picture as the software source does, readers of
// the libraries' test hooks, and a fixture whose owner routes log lines to a
// capture on the simulated machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../Libraries/SwEncoderTestSupport.h"
#include "DoZevivArerAz.h"
#include "Interface/CVideoObject.h"
#include "Interface/HostCallbacks.h"
#include "LogCapture.h"
#include "Rev264AduvizaVev.h"
#include "Rotate/PictureOps.h"
#include "SimFaults.h"
#include "SimMachineTest.h"
#include "VideoEncoder/IVideoEncoderEvent.h"
#include "VideoEncoder/VideoEncoderParams.h"
#include "di264.h"

// The encoder's sink: picture n of the moving desktop (swtest::MakeBgrx),
// converted to I420 with the engine's conversion for 4:2:0 and copied as BGRx
// for 4:4:4, exactly as the software source fills an encoder's input buffer.
class DesktopSink : public IVideoEncoderEvent {
public:
    struct Output {
        std::vector<u8> data;
        u64 tStart, tInput;
        i32 qp;
        const StopFlag* stop;
    };

    DesktopSink(u32 width, u32 height, bool fourFourFour) : width(width), height(height), is444(fourFourFour) {}

    i32 GetInputFrame(u8* dst, const StopFlag*) override {
        if (inputAnswer != 0) return inputAnswer;
        const std::vector<u8> bgrx = swtest::MakeBgrx(int(width), int(height), int(inputs.size()));
        const u64 bytes = is444 ? u64{width} * height * 4 : u64{width} * height * 3 / 2;
        if (is444)
            std::memcpy(dst, bgrx.data(), bytes);
        else
            EXPECT_TRUE(BgrxToI420(bgrx.data(), width * 4, dst, width, width, height));
        inputs.emplace_back(dst, dst + bytes);
        return 0;
    }
    i32 GetInputTexture(ID3D11Texture2D*, POINTL*, const StopFlag*) override { return VideoStatus::Failed; }
    void OnEncodedFrame(const u8* data, u32 size, u64 tStart, u64 tInput, i32 qp, const StopFlag* stop) override {
        outputs.push_back(Output{std::vector<u8>(data, data + size), tStart, tInput, qp, stop});
    }
    void OnEncoderEvent(i32 code) override { events.push_back(code); }

    std::vector<std::vector<u8>> Units() const {
        std::vector<std::vector<u8>> units;
        for (const Output& o : outputs) units.push_back(o.data);
        return units;
    }

    const u32 width, height;
    const bool is444;
    i32 inputAnswer = 0;                 // answered instead of a picture when not 0
    std::vector<std::vector<u8>> inputs;  // each input buffer as the sink left it
    std::vector<Output> outputs;
    std::vector<i32> events;
};

// The libraries' test hooks, through the test program's own handle on them.
inline Qvx264TestState X264State() {
    static const swtest::LoadedLibrary lib("Rev264AduvizaVev.dll");
    EXPECT_TRUE(lib.Loaded()) << lib.Error();
    return swtest::ReadState<Qvx264TestState>(lib.Get<Qvx264TestStateFn>("Qvx264GetTestState"));
}
inline Di264TestState Di264State() {
    static const swtest::LoadedLibrary lib("di264.dll");
    EXPECT_TRUE(lib.Loaded()) << lib.Error();
    return swtest::ReadState<Di264TestState>(lib.Get<Di264TestStateFn>("di264_test_state"));
}

class SwEncoderTest : public SimMachineTest {
protected:
    static constexpr u32 kKey = 0xE4C0DE;
    void SetUp() override {
        SimMachineTest::SetUp();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        VcUnregisterCallbacks(kKey);
        EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0) << "every library loaded is unloaded again";
        SimMachineTest::TearDown();
    }
    static VideoEncoderParams Params(u32 chroma, u32 width, u32 height) {
        VideoEncoderParams p;
        p.chroma = chroma;
        p.width = width;
        p.height = height;
        return p;
    }

    // A failure on the way to the library: call `call` of `fault` fails, and
    // `line` is what the encoder logs (null: nothing).
    struct LoadFault {
        const char* fault;
        int call;
        const char* line;
    };
    // The executable's path unreadable, the load refused (logged as
    // loadFailedLine), and each of the `entryPoints` lookups missing.
    static std::vector<LoadFault> LoadFaults(const char* loadFailedLine, int entryPoints) {
        std::vector<LoadFault> faults = {{"GetModuleFileNameW", 1, nullptr}, {"LoadLibrary", 1, loadFailedLine}};
        for (int n = 1; n <= entryPoints; ++n) faults.push_back({"GetProcAddress", n, nullptr});
        return faults;
    }
    // Init under the fault fails, logs the fault's line alone and leaves no
    // library loaded.
    template <typename Encoder>
    void ExpectInitFailsUnder(const LoadFault& c, Encoder& e, const VideoEncoderParams& p) {
        log.Clear();
        SimFaults::Arm(c.fault, c.call, ERROR_MOD_NOT_FOUND);
        EXPECT_FALSE(e.Init(&p));
        SimFaults::Reset();
        EXPECT_EQ(log.Lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0);
    }

    CVideoObject owner{kKey};
    LogCapture log;
};
