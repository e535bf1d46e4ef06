#pragma once
// What the tests of the hardware player on each GPU maker's simulated machine
// share: the makers and what a host sees of each, the player's record, and
// libavcodec's decode of a test stream as pictures to compare with.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "../VideoDecoder/H264TestStreams.h"
#include "PlayerTestSupport.h"
#include "RawReference.h"
#include "SimMachine.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "WinLoader.h"

struct HwMaker {
    const char* name;
    const char* machine;  // in Resources/machines
    const char* logName;  // in "init video decoder: %s ..."
    u32 decoderType;
    u32 vendorKind;  // given to the player's Direct3D 11 renderers
    u32 pitch;       // of the decoder's pictures at the tests' width of 96
};

// NVIDIA's host frames are packed; the AMD runtime rounds its host rows up to 256.
inline const HwMaker kHwMakers[] = {
    {"Nvidia", "nvidia.json", "nvidia", DecoderType::Nvidia, 1, 96},
    {"Amd", "amd.json", "amd", DecoderType::Amd, 2, 256},
};

inline std::string HwParamName(const testing::TestParamInfo<std::tuple<HwMaker, AVCodecID>>& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == AV_CODEC_ID_HEVC ? "H265" : "H264");
}

// The vendor kind each Direct3D 11 renderer was made with, in creation order.
inline std::vector<u32> g_vendorKinds;

class HwPlayerTableTest : public PlayerTableTest {
protected:
    void SetUp() override {
        PlayerTableTest::SetUp();
        ResetHwCodecUsable();
        g_vendorKinds.clear();
        SetVideoRendererFactory({[](const CVideoObject* owner, u32 adapterIndex, u32 vendorKind) {
                                     g_vendorKinds.push_back(vendorKind);
                                     return TestRendererFactory().newD3d11(owner, adapterIndex, vendorKind);
                                 },
                                 TestRendererFactory().newGdi});
    }
    void TearDown() override {
        PlayerTableTest::TearDown();
        ResetHwCodecUsable();
    }
    static void UseMachine(const char* name) {
        std::string error;
        ASSERT_TRUE(SimMachine::LoadFile(std::string(VC_RESOURCE_DIR) + "/machines/" + name, &error)) << error;
    }
    // The AMD runtime declares its scripted shapes as it loads; it stays loaded.
    static void LoadAmdRuntime() {
        HMODULE runtime = LoadLibraryA("amfrt32.dll");
        ASSERT_NE(runtime, nullptr);
        FreeLibrary(runtime);
    }
    // A 4:2:0 player on adapter 0 without the 4K test.
    static VideoPlayerParams HwParams(AVCodecID codec, u32 w, u32 h) {
        VideoPlayerParams p = Params(codec == AV_CODEC_ID_HEVC ? VideoCodec::H265 : VideoCodec::H264,
                                     VideoChroma::Yuv420, w, h);
        p.adapterId = 0;
        p.test4K = 0;
        return p;
    }
    // libavcodec's decode of the stream, as the NV12 pictures a decoder reports.
    static std::vector<SourcePicture> ReferencePictures(const std::vector<teststream::Bytes>& aus, AVCodecID codec) {
        std::vector<SourcePicture> out;
        for (teststream::Picture& p : teststream::DecodeReference(aus, codec)) {
            SourcePicture s;
            s.format = VideoPictureFormat::Nv12;
            s.width = u32(p.width);
            s.height = u32(p.height);
            s.y = std::move(p.planes[0]);
            s.u = std::move(p.planes[1]);
            s.v = std::move(p.planes[2]);
            out.push_back(std::move(s));
        }
        return out;
    }
};
