#pragma once
// What the tests of the NVIDIA encoder share: a machine (without an NVIDIA GPU,
// or the example machine with one), a device on one of its adapters, an owner
// whose log lines are captured, and a sink that keeps what the encoder handed
// it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "D3d11.h"
#include "Helper/ComRef.h"
#include "Helper/D3d11DeviceCreate.h"
#include "Helper/VideoAdapters.h"
#include "HwCodecTestSupport.h"
#include "Interface/CVideoObject.h"
#include "Interface/HostCallbacks.h"
#include "LogCapture.h"
#include "SimMachineTest.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "VideoEncoder/IVideoEncoderEvent.h"

#include "SimCodecRecord.h"
#include "SimCodecScript.h"

struct NvFrame {
    std::vector<u8> bytes;
    u64 tStart, tInput;
    i32 qp;
};

class NvRecordingSink : public IVideoEncoderEvent {
public:
    i32 GetInputFrame(u8*, const StopFlag*) override { return VideoStatus::Failed; }
    i32 GetInputTexture(ID3D11Texture2D* dst, POINTL*, const StopFlag*) override {
        textures.push_back(dst);
        return answer;
    }
    void OnEncodedFrame(const u8* data, u32 size, u64 tStart, u64 tInput, i32 qp, const StopFlag*) override {
        frames.push_back(NvFrame{std::vector<u8>(data, data + size), tStart, tInput, qp});
    }
    void OnEncoderEvent(i32 code) override { events.push_back(code); }

    i32 answer = 0;
    std::vector<ID3D11Texture2D*> textures;
    std::vector<NvFrame> frames;
    std::vector<i32> events;
};

class NvTest : public SimMachineTest {
protected:
    static constexpr u32 kKey = 0x4E56454E;
    void SetUp() override {
        SimMachineTest::SetUp();
        ResetHwCodecUsable();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
    }
    void TearDown() override {
        device.Reset();
        context.Reset();
        VcUnregisterCallbacks(kKey);
        ResetHwCodecUsable();
        SimMachineTest::TearDown();
    }
    // The example machine whose only adapter is an NVIDIA GPU.
    void UseNvidiaMachine() {
        std::string error;
        ASSERT_TRUE(SimMachine::LoadFile(std::string(VC_RESOURCE_DIR) + "/machines/nvidia.json", &error)) << error;
    }
    // The same GPU with a driver that lacks the encode runtime: no session
    // can be opened.
    void UseNvidiaMachineWithoutRuntime() {
        UseNvidiaMachine();
        Machine().gpu.adapters.at(0).codec.runtime = false;
    }
    void OpenDevice(u32 adapterIndex = 0) {
        ComRef<IDXGIAdapter1> adapter;
        ASSERT_TRUE(GetAdapterByIndex(nullptr, adapterIndex, adapter.Out()));
        ASSERT_TRUE(SUCCEEDED(CreateD3d11Device(adapter.Get(), device.Out(), context.Out())));
    }
    static std::set<HwCodec> Cleared() {
        std::set<HwCodec> cleared;
        for (int i : ClearedHwCodecs()) cleared.insert(static_cast<HwCodec>(i));
        return cleared;
    }

    CVideoObject owner{kKey};
    LogCapture log;
    NvRecordingSink sink;
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
};
