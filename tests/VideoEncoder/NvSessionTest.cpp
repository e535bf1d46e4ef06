// The encode session classes on a Direct3D 11 device: the ring of input
// textures, the output delay that holds pictures back, one QP per packet, and
// the failures they throw.
#include <gtest/gtest.h>

#include <memory>

#include "NvTestFixture.h"
#include "VideoEncoder/Nv/NvEncoderD3D11.h"

namespace {

class NvSessionTest : public NvTest {
protected:
    void SetUp() override {
        NvTest::SetUp();
        UseNvidiaMachine();
        OpenDevice();
    }
    void TearDown() override {
        session.reset();
        NvTest::TearDown();
    }
    // A session at 320 x 192 in 4:2:0 with the defaults of a low-latency
    // preset, the picture type left to the session.
    void Create(u32 extraOutputDelay, NV_ENC_BUFFER_FORMAT format = NV_ENC_BUFFER_FORMAT_NV12) {
        session = std::make_unique<NvEncoderD3D11>(device.Get(), 320, 192, format, extraOutputDelay);
        NV_ENC_INITIALIZE_PARAMS init{};
        init.version = NV_ENC_INITIALIZE_PARAMS_VER;
        NV_ENC_CONFIG config{};
        config.version = NV_ENC_CONFIG_VER;
        init.encodeConfig = &config;
        session->CreateDefaultEncoderParams(&init, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_P1_GUID,
                                            NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY);
        EXPECT_EQ(init.encodeWidth, 320u);
        EXPECT_EQ(init.encodeHeight, 192u);
        EXPECT_EQ(config.frameIntervalP, 1);
        session->CreateEncoder(&init);
    }
    std::unique_ptr<NvEncoderD3D11> session;
    std::vector<std::vector<u8>> packets;
    std::vector<i32> packetQp;
};

}  // namespace

// The ring has P-frame interval + extra delay slots; the input of the next
// picture is slot (pictures sent modulo N), and each call returns the packets
// that the delay lets out, each with its QP, in picture order.
TEST_F(NvSessionTest, TheOutputDelayHoldsPicturesBackInTheRing) {
    const struct {
        u32 extraDelay;
        std::vector<std::size_t> packetsPerCall;
    } cases[] = {
        {0, {1, 1, 1, 1}},
        {1, {0, 1, 1, 1}},
        {2, {0, 0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "extra delay " << c.extraDelay);
        Create(c.extraDelay);
        const u32 n = 1 + c.extraDelay;
        EXPECT_EQ(session->GetEncoderBufferCount(), n);
        EXPECT_EQ(session->GetOutputDelay(), n - 1);
        std::vector<ID3D11Texture2D*> inputs;
        std::size_t total = 0;
        for (std::size_t call = 0; call < c.packetsPerCall.size(); ++call) {
            inputs.push_back(static_cast<ID3D11Texture2D*>(session->GetNextInputFrame()->inputPtr));
            packetQp.clear();
            session->EncodeFrame(packets, packetQp);
            EXPECT_EQ(packets.size(), c.packetsPerCall[call]) << "call " << call;
            EXPECT_EQ(packetQp.size(), packets.size()) << "one QP per packet";
            for (std::size_t i = 0; i < packets.size(); ++i) {
                EXPECT_FALSE(packets[i].empty());
                EXPECT_GE(packetQp[i], 0);
                EXPECT_LE(packetQp[i], 51);
            }
            total += packets.size();
        }
        EXPECT_EQ(total, c.packetsPerCall.size() - c.extraDelay);
        // Slot i's texture comes back every n pictures, and no two slots share one.
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (i >= n) {
                EXPECT_EQ(inputs[i], inputs[i - n]) << "picture " << i;
            }
            if (i >= 1 && n > 1) {
                EXPECT_NE(inputs[i], inputs[i - 1]) << "picture " << i;
            }
        }
        session.reset();
    }
}

// EncodeFrame empties the packets it is given but leaves the QP list as the
// caller passed it, appending one entry per packet.
TEST_F(NvSessionTest, PacketsAreReplacedAndQpsAppended) {
    Create(0);
    packets = {{1, 2, 3}, {4}};
    packetQp = {-7};
    session->EncodeFrame(packets, packetQp);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_GT(packets[0].size(), 3u);
    ASSERT_EQ(packetQp.size(), 2u);
    EXPECT_EQ(packetQp[0], -7);
}

// A picture that the engine answers "need more input" for comes out with the
// next one when the ring has room to wait for it.
TEST_F(NvSessionTest, APictureHeldForMoreInputComesOutLater) {
    Create(1);
    SimFaults::Arm("nvEncEncodePicture", 1, NV_ENC_ERR_NEED_MORE_INPUT);
    session->EncodeFrame(packets, packetQp);
    EXPECT_TRUE(packets.empty());
    session->EncodeFrame(packets, packetQp);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packetQp.size(), 1u);
}

TEST_F(NvSessionTest, FailuresAreThrownWithTheirCall) {
    // No encoder created yet: nothing to encode with.
    session = std::make_unique<NvEncoderD3D11>(device.Get(), 320, 192, NV_ENC_BUFFER_FORMAT_NV12, 0);
    try {
        session->EncodeFrame(packets, packetQp);
        ADD_FAILURE() << "no exception";
    } catch (const NVENCException& e) {
        EXPECT_EQ(e.GetErrorCode(), NV_ENC_ERR_NO_ENCODE_DEVICE);
        EXPECT_NE(std::string(e.what()).find("Encoder device not found"), std::string::npos) << e.what();
    }
    EXPECT_THROW(session->GetNextInputFrame(), NVENCException);
    session.reset();

    const struct {
        const char* call;
        NVENCSTATUS status;
    } cases[] = {
        {"nvEncEncodePicture", NV_ENC_ERR_ENCODER_BUSY},
        {"nvEncMapInputResource", NV_ENC_ERR_RESOURCE_NOT_REGISTERED},
        {"nvEncLockBitstream", NV_ENC_ERR_LOCK_BUSY},
        {"nvEncUnlockBitstream", NV_ENC_ERR_INVALID_PARAM},
        {"nvEncUnmapInputResource", NV_ENC_ERR_RESOURCE_NOT_MAPPED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        Create(0);
        SimFaults::Arm(c.call, 1, c.status);
        try {
            session->EncodeFrame(packets, packetQp);
            ADD_FAILURE() << "no exception";
        } catch (const NVENCException& e) {
            EXPECT_EQ(e.GetErrorCode(), c.status);
            EXPECT_NE(std::string(e.what()).find(std::string(c.call) + " API failed"), std::string::npos)
                << e.what();
        }
        session.reset();  // ends the session whatever the slot was left holding
    }
    EXPECT_EQ(SimCodecRecords::OpenCount("NVIDIA", "encode"), 0u);
}

// The capability the 4:4:4 set-up asks for follows the GPU.
TEST_F(NvSessionTest, TheYuv444CapabilityFollowsTheGpu) {
    for (const bool yuv444 : {true, false}) {
        SCOPED_TRACE(yuv444);
        session.reset();
        device.Reset();
        context.Reset();
        SimMachine::Reset();
        UseNvidiaMachine();
        Machine().gpu.adapters.at(0).codec.encode444 = yuv444;
        OpenDevice();
        session = std::make_unique<NvEncoderD3D11>(device.Get(), 320, 192, NV_ENC_BUFFER_FORMAT_ARGB, 0);
        EXPECT_EQ(session->GetCapabilityValue(NV_ENC_CODEC_H264_GUID, NV_ENC_CAPS_SUPPORT_YUV444_ENCODE), yuv444 ? 1 : 0);
        EXPECT_EQ(session->GetCapabilityValue(NV_ENC_CODEC_HEVC_GUID, NV_ENC_CAPS_SUPPORT_YUV444_ENCODE), yuv444 ? 1 : 0);
    }
}

TEST_F(NvSessionTest, ASessionCannotBeOpenedWithoutADevice) {
    EXPECT_THROW(NvEncoderD3D11(nullptr, 320, 192, NV_ENC_BUFFER_FORMAT_NV12), NVENCException);
    EXPECT_EQ(SimLoader::LibraryReferences("nvEncodeAPI.dll"), 0);
}

// A fault inside the driver while a session ends goes no further: the rest of
// the session is still ended and every texture released.
TEST_F(NvSessionTest, AFaultWhileTheSessionEndsGoesNoFurther) {
    Create(1);
    session->EncodeFrame(packets, packetQp);  // one picture in flight
    SimFaults::Arm("nvEncUnmapInputResource", 1, kSimCodecRaise);
    EXPECT_NO_THROW(session.reset());
    EXPECT_EQ(SimCodecRecords::OpenCount("NVIDIA", "encode"), 0u);
}
