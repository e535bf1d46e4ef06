// The encode session classes on a Direct3D 11 device: the ring of input
// textures, the output delay that holds pictures back, one QP per packet, the
// completion events of the asynchronous mode, and the failures they throw.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "D3d11Texture.h"
#include "NvTestFixture.h"
#include "SimClock.h"
#include "SimKernelEvents.h"
#include "WinKernel.h"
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
        OpenWithDefaults(extraOutputDelay, format);
        session->CreateEncoder(&init);
    }
    // The session and its defaults in init, no encoder yet.
    void OpenWithDefaults(u32 extraOutputDelay, NV_ENC_BUFFER_FORMAT format = NV_ENC_BUFFER_FORMAT_NV12) {
        session = std::make_unique<NvEncoderD3D11>(device.Get(), 320, 192, format, extraOutputDelay);
        init = NV_ENC_INITIALIZE_PARAMS{};
        init.version = NV_ENC_INITIALIZE_PARAMS_VER;
        config = NV_ENC_CONFIG{};
        config.version = NV_ENC_CONFIG_VER;
        init.encodeConfig = &config;
        session->CreateDefaultEncoderParams(&init, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_P1_GUID,
                                            NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY);
        EXPECT_EQ(init.encodeWidth, 320u);
        EXPECT_EQ(init.encodeHeight, 192u);
        EXPECT_EQ(config.frameIntervalP, 1);
    }
    // The NVIDIA machine again, its GPU's codec engine changed by edit, and a
    // new device on it; no session.
    template <class Edit>
    void Restart(Edit edit) {
        session.reset();
        device.Reset();
        context.Reset();
        SimMachine::Reset();
        UseNvidiaMachine();
        edit(Machine().gpu.adapters.at(0).codec);
        OpenDevice();
    }
    std::unique_ptr<NvEncoderD3D11> session;
    NV_ENC_INITIALIZE_PARAMS init{};
    NV_ENC_CONFIG config{};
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
        ASSERT_NO_FATAL_FAILURE(Restart([&](SimCodecCaps& codec) { codec.encode444 = yuv444; }));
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

namespace {

// Draws picture n of a moving pattern into an NV12 input of the ring.
void PaintInput(const NvEncInputFrame* input, u32 width, u32 height, int n) {
    SimTexture* t = SimTextureOf(static_cast<ID3D11Texture2D*>(input->inputPtr));
    ASSERT_NE(t, nullptr);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) t->Row(y)[x] = static_cast<u8>(16 + ((x + 3 * n) * 5 + y * 3) % 200);
    for (u32 y = 0; y < height / 2; ++y)
        for (u32 x = 0; x < width; ++x) t->UvRow(y)[x] = static_cast<u8>(96 + ((x / 8 + y / 8 + n) % 2) * 64);
    t->Surface().Touch();
}

struct Stream {
    std::vector<std::vector<u8>> packets;
    std::vector<i32> qp;
};

}  // namespace

// The mode follows the device: with the capability every slot gets an event,
// registered with the driver when the encoder is created and unregistered and
// closed when it ends; without it the session is synchronous and has none.
TEST_F(NvSessionTest, CompletionEventsFollowTheCapability) {
    const struct {
        bool capable;
        u32 extraDelay;
    } cases[] = {{true, 0}, {true, 2}, {false, 0}, {false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "capable " << c.capable << ", extra delay " << c.extraDelay);
        ASSERT_NO_FATAL_FAILURE(Restart([&](SimCodecCaps& codec) { codec.asyncEncode = c.capable; }));
        const int before = SimOpenEventCount();
        Create(c.extraDelay);
        const u32 n = 1 + c.extraDelay;
        EXPECT_EQ(session->IsAsync(), c.capable);
        auto record = SimCodecRecords::Last("NVIDIA", "encode");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Value("enableEncodeAsync"), c.capable ? "1" : "0");
        // One event of the session's per slot, and the runtime's own thread's one.
        EXPECT_EQ(SimOpenEventCount(), before + (c.capable ? static_cast<int>(n) + 1 : 0));
        if (c.capable)
            EXPECT_EQ(record->Value("asyncEvents.registered"), std::to_string(n));
        else
            EXPECT_FALSE(record->Value("asyncEvents.registered").has_value());
        std::size_t total = 0;
        for (u32 i = 0; i < n + 2; ++i) {
            session->EncodeFrame(packets, packetQp);
            total += packets.size();
        }
        EXPECT_EQ(total, 3u) << "the output delay is the same in both modes";
        session.reset();
        EXPECT_TRUE(record->Closed());
        EXPECT_EQ(SimOpenEventCount(), before) << "every event closed";
        if (c.capable) {
            EXPECT_EQ(record->Value("asyncEvents.unregistered"), std::to_string(n));
            EXPECT_EQ(record->Value("asyncEvents.leftAtDestroy"), "0");
        }
    }
}

// For the same pictures both modes hand out the same packets with the same QPs.
TEST_F(NvSessionTest, BothModesGiveTheSamePacketsAndQps) {
    Stream streams[2];
    for (const bool capable : {true, false}) {
        SCOPED_TRACE(capable);
        ASSERT_NO_FATAL_FAILURE(Restart([&](SimCodecCaps& codec) { codec.asyncEncode = capable; }));
        Create(1);
        ASSERT_EQ(session->IsAsync(), capable);
        Stream& s = streams[capable ? 0 : 1];
        for (int n = 0; n < 6; ++n) {
            ASSERT_NO_FATAL_FAILURE(PaintInput(session->GetNextInputFrame(), 320, 192, n));
            NV_ENC_PIC_PARAMS pic{};
            pic.version = NV_ENC_PIC_PARAMS_VER;
            if (n == 3) pic.encodePicFlags = NV_ENC_PIC_FLAG_FORCEINTRA | NV_ENC_PIC_FLAG_FORCEIDR;
            session->EncodeFrame(packets, s.qp, &pic);
            for (auto& p : packets) s.packets.push_back(p);
        }
    }
    ASSERT_EQ(streams[0].packets.size(), 5u);
    EXPECT_EQ(streams[0].qp.size(), 5u);
    EXPECT_EQ(streams[0].packets, streams[1].packets);
    EXPECT_EQ(streams[0].qp, streams[1].qp);
}

// An output whose event is not signalled within 20,000 ms, or whose wait
// fails, is thrown as "Failed to encode frame".
TEST_F(NvSessionTest, AnOutputThatNeverCompletesIsThrown) {
    for (const bool timeout : {true, false}) {
        SCOPED_TRACE(timeout ? "timeout" : "failed wait");
        Create(0);
        ASSERT_TRUE(session->IsAsync());
        SimClock::UseManualClock(true);
        if (timeout)
            SimFaults::Arm(kSimNvencCompletion, 1, 0);
        else
            SimFaults::Arm("WaitForSingleObject", 1, ERROR_INVALID_HANDLE);
        std::string thrown;
        std::atomic<bool> done{false};
        std::thread step([&] {
            try {
                session->EncodeFrame(packets, packetQp);
            } catch (const NVENCException& e) {
                thrown = e.what();
            }
            done = true;
        });
        if (timeout) {
            ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
            SimClock::Advance((NvEncoder::kCompletionTimeoutMs - 1) * SimClock::kTicksPerMillisecond);
            EXPECT_EQ(SimClock::BlockedThreads(), 1) << "still waiting 1 ms before the timeout";
            EXPECT_FALSE(done);
            SimClock::Advance(SimClock::kTicksPerMillisecond);
        }
        step.join();
        EXPECT_NE(thrown.find("Failed to encode frame"), std::string::npos) << thrown;
        EXPECT_TRUE(packets.empty());
        SimClock::Reset();
        session.reset();  // the picture's slot is still mapped: ended all the same
        EXPECT_EQ(SimCodecRecords::OpenCount("NVIDIA", "encode"), 0u);
    }
}

// A session ended while its picture is still being encoded ends at once and
// leaves no event, thread or reference behind.
TEST_F(NvSessionTest, EndingWhileAPictureIsInFlightNeitherHangsNorLeaks) {
    const int before = SimOpenEventCount();
    SimClock::UseManualClock(true);
    Create(1);  // the first picture is not collected by its own call
    SimFaults::Arm(kSimNvencCompletion, 1, 60000);
    session->EncodeFrame(packets, packetQp);
    EXPECT_TRUE(packets.empty());
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));  // the runtime's thread, on the late picture
    auto record = SimCodecRecords::Last("NVIDIA", "encode");
    session.reset();
    EXPECT_TRUE(record->Closed());
    EXPECT_EQ(record->Value("asyncEvents.leftAtDestroy"), "0");
    EXPECT_EQ(SimOpenEventCount(), before);
    EXPECT_EQ(SimLoader::LibraryReferences("nvEncodeAPI.dll"), 0);
}

// A completion event the driver refuses ends CreateEncoder; the unfinished
// ring takes no picture, and ending the session closes the events made so far.
TEST_F(NvSessionTest, ARefusedCompletionEventLeavesNothingBehind) {
    const int before = SimOpenEventCount();
    OpenWithDefaults(2);
    EXPECT_EQ(init.enableEncodeAsync, 1u);
    SimFaults::Arm("nvEncRegisterAsyncEvent", 2, NV_ENC_ERR_OUT_OF_MEMORY);
    try {
        session->CreateEncoder(&init);
        ADD_FAILURE() << "no exception";
    } catch (const NVENCException& e) {
        EXPECT_EQ(e.GetErrorCode(), NV_ENC_ERR_OUT_OF_MEMORY);
        EXPECT_NE(std::string(e.what()).find("nvEncRegisterAsyncEvent API failed"), std::string::npos) << e.what();
    }
    EXPECT_THROW(session->EncodeFrame(packets, packetQp), NVENCException);
    auto record = SimCodecRecords::Last("NVIDIA", "encode");
    session.reset();
    EXPECT_EQ(record->Value("asyncEvents.registered"), "1");
    EXPECT_EQ(record->Value("asyncEvents.unregistered"), "1") << "the one registered event";
    EXPECT_EQ(SimOpenEventCount(), before);
}
