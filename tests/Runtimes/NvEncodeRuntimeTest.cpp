// The simulated NVIDIA encode API, driven through its function list as the
// engine's encoder drives it: load "nvEncodeAPI.dll", create the instance, open
// a session on a Direct3D 11 device, register and map its textures, encode,
// lock the bitstreams.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "D3d11.h"
#include "D3d11Texture.h"
#include "NvCodecHeaders.h"
#include "RuntimeTestSupport.h"
#include "SimCodecRecord.h"
#include "SimCodecScript.h"
#include "SimClock.h"
#include "SimKernelEvents.h"
#include "SimMachineTest.h"
#include "WinKernel.h"
#include "WinLoader.h"
#include "WtsSession.h"

namespace {

// The order matters: Device(0) is the NVIDIA adapter and Device(1) the AMD one, on which a session
// must be refused.
constexpr const char* kNvidiaMachine = R"({"adapters": [
    {"description": "NVIDIA GeForce RTX 3060", "vendorId": "0x10DE", "deviceId": "0x2504",
     "codec": {"maxWidth": 4096, "maxHeight": 4096}},
    {"description": "AMD Radeon RX 6600", "vendorId": "0x1002", "deviceId": "0x73FF"}]})";

// Tests go from Load through OpenSession to initialising the encoder themselves, then register,
// map, encode and lock with the helpers below. The helpers act on session_, so a test with a
// second session has to fill the structures for it by hand.
class NvEncodeTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        UseMachine(kNvidiaMachine);
    }
    void TearDown() override {
        // The session goes first, while the textures, device and events it may still refer to
        // exist and its library is loaded. A test that ends the session itself must set session_
        // to null, or this would destroy it twice.
        if (session_) {
            EXPECT_EQ(nv_.nvEncDestroyEncoder(session_), NV_ENC_SUCCESS);
        }
        for (ID3D11Texture2D* t : textures_) t->Release();
        if (context_) context_->Release();
        if (device_) device_->Release();
        if (library_) FreeLibrary(library_);
        for (HANDLE e : events_) CloseHandle(e);
        SimMachineTest::TearDown();
    }

    void UseMachine(const char* json) {
        std::string error;
        ASSERT_TRUE(SimMachine::LoadJson(json, &error)) << error;
    }

    // Loads the runtime and takes its function list, as the encoder does.
    void Load() {
        // Needs no device, so the tests of the library and its function list stop after this step.
        library_ = LoadLibraryA("nvEncodeAPI.dll");
        ASSERT_NE(library_, nullptr);
        auto create = reinterpret_cast<decltype(&NvEncodeAPICreateInstance)>(
            GetProcAddress(library_, "NvEncodeAPICreateInstance"));
        ASSERT_NE(create, nullptr);
        nv_ = {};
        // The caller states which layout of the list it was built with before the call. A list
        // with another version is refused and not filled.
        nv_.version = NV_ENCODE_API_FUNCTION_LIST_VER;
        ASSERT_EQ(create(&nv_), NV_ENC_SUCCESS);
    }

    // The caller owns the reference returned. OpenSession and one test keep it in device_ for
    // TearDown, and the other tests release theirs.
    ID3D11Device* Device(UINT adapterIndex = 0) {
        IDXGIFactory1* factory = nullptr;
        EXPECT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
        IDXGIAdapter1* adapter = nullptr;
        EXPECT_EQ(factory->EnumAdapters1(adapterIndex, &adapter), S_OK);
        ID3D11Device* device = nullptr;
        ID3D11DeviceContext* context = nullptr;
        // Direct3D demands the unknown driver type when an explicit adapter is given; a hardware
        // type together with an adapter is an error.
        EXPECT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, &context),
                  S_OK);
        adapter->Release();
        factory->Release();
        // This reference is not handed on. OpenSession asks the device for the immediate context
        // again and keeps that one.
        if (context) context->Release();
        return device;
    }

    // Returns the status instead of checking it, because half of its uses expect a refusal. The
    // version and device type can be changed for the same purpose.
    NVENCSTATUS Open(ID3D11Device* device, void** session, std::uint32_t apiVersion = NVENCAPI_VERSION,
                     NV_ENC_DEVICE_TYPE type = NV_ENC_DEVICE_TYPE_DIRECTX) {
        NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS p{};
        p.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
        p.deviceType = type;
        p.device = device;
        p.apiVersion = apiVersion;
        return nv_.nvEncOpenEncodeSessionEx(&p, session);
    }

    // Loads the runtime and opens a session on the NVIDIA adapter's device.
    void OpenSession() {
        // The session is open but not initialised at the end. Capabilities and presets can be
        // asked for now, while bitstream buffers and pictures have to wait for
        // nvEncInitializeEncoder.
        ASSERT_NO_FATAL_FAILURE(Load());
        device_ = Device(0);
        ASSERT_NE(device_, nullptr);
        device_->GetImmediateContext(&context_);
        ASSERT_EQ(Open(device_, &session_), NV_ENC_SUCCESS);
        ASSERT_NE(session_, nullptr);
    }

    // The preset's defaults, edited as the engine's encoder edits them.
    struct Init {
        // params.encodeConfig points at the config next to it, so an Init must not be copied: the
        // copy's pointer would still lead to the first one. Defaults therefore makes it on the
        // heap and hands out the owner.
        NV_ENC_INITIALIZE_PARAMS params{};
        NV_ENC_CONFIG config{};
    };
    std::unique_ptr<Init> Defaults(const GUID& codec, const GUID& preset, NV_ENC_TUNING_INFO tuning,
                                   std::uint32_t w, std::uint32_t h) {
        auto init = std::make_unique<Init>();
        NV_ENC_PRESET_CONFIG preset_config{};
        // The outer structure and the configuration inside it carry separate versions, and both
        // are checked. PresetDefaultsFollowTheTuning clears the inner one alone and is refused.
        preset_config.version = NV_ENC_PRESET_CONFIG_VER;
        preset_config.presetCfg.version = NV_ENC_CONFIG_VER;
        EXPECT_EQ(nv_.nvEncGetEncodePresetConfigEx(session_, codec, preset, tuning, &preset_config), NV_ENC_SUCCESS);
        init->config = preset_config.presetCfg;
        NV_ENC_INITIALIZE_PARAMS& p = init->params;
        p.version = NV_ENC_INITIALIZE_PARAMS_VER;
        p.encodeGUID = codec;
        p.presetGUID = preset;
        p.tuningInfo = tuning;
        p.encodeWidth = p.darWidth = w;
        p.encodeHeight = p.darHeight = h;
        p.frameRateNum = 60;
        p.frameRateDen = 1;
        // Leaves the choice of picture types to the encoder, so Encode gives no type and asks for
        // an IDR picture with flags.
        p.enablePTD = 1;
        p.encodeConfig = &init->config;
        return init;
    }

    // A 4:2:0 or 4:4:4 configuration as the engine makes it.
    std::unique_ptr<Init> EngineLike(bool hevc, bool yuv444, std::uint32_t w, std::uint32_t h, std::uint32_t gop) {
        const GUID codec = hevc ? NV_ENC_CODEC_HEVC_GUID : NV_ENC_CODEC_H264_GUID;
        // 4:4:4 uses a slower preset with high-quality tuning, 4:2:0 the fastest with ultra low
        // latency. The two bring different defaults, which the lines below bring into line where
        // it matters.
        auto init = yuv444 ? Defaults(codec, NV_ENC_PRESET_P3_GUID, NV_ENC_TUNING_INFO_HIGH_QUALITY, w, h)
                           : Defaults(codec, NV_ENC_PRESET_P1_GUID, NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY, w, h);
        NV_ENC_CONFIG& c = init->config;
        // A gop of 0 stands for no periodic IDR at all: the constant is 4294967295, as the
        // settings test reads it back. IDR pictures then come first in the stream or on request.
        c.gopLength = gop ? gop : NVENC_INFINITE_GOPLENGTH;
        // The high-quality preset starts with B pictures, and the simulated encoder refuses to
        // initialise with them. Without this line the 4:4:4 configurations would fail.
        c.frameIntervalP = 1;
        if (hevc) {
            // Kept equal to the GOP length, so that each GOP opens with an IDR picture. The field
            // lives in a union, so only the member for the chosen codec may be written.
            c.encodeCodecConfig.hevcConfig.idrPeriod = c.gopLength;
            // 3 is 4:4:4 in both codecs' numbering; the preset's default is 1, for 4:2:0.
            if (yuv444) c.encodeCodecConfig.hevcConfig.chromaFormatIDC = 3;
        } else {
            c.encodeCodecConfig.h264Config.idrPeriod = c.gopLength;
            // Without this flag the three colour values after it would not be part of the stream.
            c.encodeCodecConfig.h264Config.h264VUIParameters.colourDescriptionPresentFlag = 1;
            c.encodeCodecConfig.h264Config.h264VUIParameters.colourPrimaries = 2;
            c.encodeCodecConfig.h264Config.h264VUIParameters.transferCharacteristics = 2;
            c.encodeCodecConfig.h264Config.h264VUIParameters.colourMatrix = 0;
            if (yuv444) c.encodeCodecConfig.h264Config.chromaFormatIDC = 3;
        }
        NV_ENC_RC_PARAMS& rc = c.rcParams;
        rc.rateControlMode = NV_ENC_PARAMS_RC_VBR;
        rc.averageBitRate = 2000000;
        rc.maxBitRate = 3000000;
        // Room for five pictures at the average rate. The division comes first and is whole:
        // 2000000 / 60 = 33333, times 5 = 166665, the figure the settings test expects;
        // multiplying first would give 166666.
        rc.vbvBufferSize = rc.vbvInitialDelay = 5 * (rc.averageBitRate / 60);
        // The limits below count only with these flags set. The round trip then checks that the
        // average quantiser stays near 18 to 34.
        rc.enableMinQP = rc.enableMaxQP = rc.enableInitialRCQP = 1;
        rc.minQP = NV_ENC_QP{18, 18, 18};
        rc.maxQP = NV_ENC_QP{34, 34, 34};
        rc.initialRCQP = NV_ENC_QP{21, 21, 21};
        return init;
    }

    // The fixture keeps the reference and releases it in TearDown, so callers must not. Another
    // device can be given to make a texture the session does not know.
    ID3D11Texture2D* Texture(DXGI_FORMAT format, UINT w, UINT h, ID3D11Device* device = nullptr) {
        D3D11_TEXTURE2D_DESC d{};
        d.Width = w;
        d.Height = h;
        d.MipLevels = 1;
        d.ArraySize = 1;
        d.Format = format;
        d.SampleDesc.Count = 1;
        d.Usage = D3D11_USAGE_DEFAULT;
        d.BindFlags = D3D11_BIND_RENDER_TARGET;
        ID3D11Texture2D* t = nullptr;
        EXPECT_EQ((device ? device : device_)->CreateTexture2D(&d, nullptr, &t), S_OK);
        if (t) textures_.push_back(t);
        return t;
    }

    // Draws the test picture into a texture (NV12, or BGRA from the 4:4:4
    // planes turned back into RGB is not needed: BGRA pictures are flat colours).
    static void PaintNv12(ID3D11Texture2D* texture, const Planes444& pic) {
        // Writes straight into the simulated texture's memory, with no Direct3D call. The texture
        // must be NV12 and at least as large as the picture.
        SimTexture* t = SimTextureOf(texture);
        const Nv12 n = ToNv12(pic);
        for (std::uint32_t y = 0; y < pic.h; ++y) std::memcpy(t->Row(y), &n.y[y * pic.w], pic.w);
        // Half as many rows as luma but the same number of bytes in each, since a row holds w / 2
        // pairs of U and V.
        for (std::uint32_t y = 0; y < pic.h / 2; ++y) std::memcpy(t->UvRow(y), &n.uv[y * pic.w], pic.w);
        t->Surface().Touch();
    }

    // The status is checked against what the caller expects. After an expected refusal the handle
    // returned has no use, and the tests drop it.
    NV_ENC_REGISTERED_PTR Register(ID3D11Texture2D* t, NV_ENC_BUFFER_FORMAT format, std::uint32_t w,
                                   std::uint32_t h, NVENCSTATUS expect = NV_ENC_SUCCESS) {
        NV_ENC_REGISTER_RESOURCE r{};
        r.version = NV_ENC_REGISTER_RESOURCE_VER;
        r.resourceType = NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX;
        r.width = w;
        r.height = h;
        r.resourceToRegister = t;
        r.bufferFormat = format;
        r.bufferUsage = NV_ENC_INPUT_IMAGE;
        EXPECT_EQ(nv_.nvEncRegisterResource(session_, &r), expect);
        return r.registeredResource;
    }
    // Encode takes the handle returned here, not the registered one. A resource can be mapped once
    // at a time, so a test must unmap it before it maps it again.
    NV_ENC_INPUT_PTR Map(NV_ENC_REGISTERED_PTR r) {
        NV_ENC_MAP_INPUT_RESOURCE m{};
        m.version = NV_ENC_MAP_INPUT_RESOURCE_VER;
        m.registeredResource = r;
        EXPECT_EQ(nv_.nvEncMapInputResource(session_, &m), NV_ENC_SUCCESS);
        return m.mappedResource;
    }
    // Works only once the encoder is initialised. Buffers that a test leaves behind go when the
    // session is destroyed.
    NV_ENC_OUTPUT_PTR Bitstream() {
        NV_ENC_CREATE_BITSTREAM_BUFFER b{};
        b.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
        EXPECT_EQ(nv_.nvEncCreateBitstreamBuffer(session_, &b), NV_ENC_SUCCESS);
        return b.bitstreamBuffer;
    }
    // Passes the status on, so that tests can expect a refusal. The frameIdx given here comes back
    // from Lock and shows which picture a bitstream holds.
    NVENCSTATUS Encode(NV_ENC_INPUT_PTR in, NV_ENC_OUTPUT_PTR out, std::uint32_t w, std::uint32_t h,
                       NV_ENC_BUFFER_FORMAT format, std::uint32_t flags = 0, std::uint32_t frameIdx = 0,
                       HANDLE event = nullptr) {
        NV_ENC_PIC_PARAMS p{};
        p.version = NV_ENC_PIC_PARAMS_VER;
        p.inputWidth = w;
        p.inputHeight = h;
        p.encodePicFlags = flags;
        p.frameIdx = frameIdx;
        p.inputTimeStamp = frameIdx * 10;
        p.inputBuffer = in;
        p.outputBitstream = out;
        p.bufferFmt = format;
        p.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
        // Null for synchronous sessions. An asynchronous one refuses a picture whose event is null
        // or not registered.
        p.completionEvent = event;
        return nv_.nvEncEncodePicture(session_, &p);
    }
    // One lock's outcome, copied out of the API's structure. The bytes stay empty and the other
    // fields mean nothing unless status is NV_ENC_SUCCESS.
    struct Locked {
        NVENCSTATUS status;
        std::vector<std::uint8_t> bytes;
        NV_ENC_PIC_TYPE type;
        std::uint32_t qp, frameIdx;
    };
    // Registration and its undoing take the same structure, so one helper does both, chosen by the
    // flag.
    NVENCSTATUS AsyncEvent(bool registering, HANDLE event) {
        NV_ENC_EVENT_PARAMS e{};
        e.version = NV_ENC_EVENT_PARAMS_VER;
        e.completionEvent = event;
        return registering ? nv_.nvEncRegisterAsyncEvent(session_, &e) : nv_.nvEncUnregisterAsyncEvent(session_, &e);
    }
    // An auto-reset event that the fixture closes.
    HANDLE Event() {
        // Being auto-reset, the event loses its signal to the first successful wait. A later wait
        // of 0 ms thus shows whether a new signal has come since.
        HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        EXPECT_NE(e, nullptr);
        events_.push_back(e);
        return e;
    }
    // An initialised asynchronous 4:2:0 session at 64 x 64 with one input and
    // one output.
    struct AsyncSlot {
        NV_ENC_REGISTERED_PTR reg;
        NV_ENC_OUTPUT_PTR out;
        ID3D11Texture2D* texture;
    };
    AsyncSlot OpenAsync() {
        OpenSession();
        auto init = EngineLike(false, false, 64, 64, 0);
        // The mode has to be chosen before initialisation, because a reconfiguration cannot change
        // it afterwards.
        init->params.enableEncodeAsync = 1;
        EXPECT_EQ(nv_.nvEncInitializeEncoder(session_, &init->params), NV_ENC_SUCCESS);
        ID3D11Texture2D* tex = Texture(DXGI_FORMAT_NV12, 64, 64);
        PaintNv12(tex, TestPicture(64, 64, 0));
        return AsyncSlot{Register(tex, NV_ENC_BUFFER_FORMAT_NV12, 64, 64), Bitstream(), tex};
    }

    Locked Lock(NV_ENC_OUTPUT_PTR out, bool doNotWait = false) {
        NV_ENC_LOCK_BITSTREAM l{};
        l.version = NV_ENC_LOCK_BITSTREAM_VER;
        l.outputBitstream = out;
        // Asks for an immediate NV_ENC_ERR_LOCK_BUSY in place of waiting for the picture to be
        // finished.
        l.doNotWait = doNotWait ? 1 : 0;
        // The order inside the braces counts: initialisers run from left to right, so the lock
        // call has filled l before its picture type, quantiser and index are read.
        Locked r{nv_.nvEncLockBitstream(session_, &l), {}, l.pictureType, l.frameAvgQP, l.frameIdx};
        if (r.status == NV_ENC_SUCCESS) {
            const auto* b = static_cast<const std::uint8_t*>(l.bitstreamBufferPtr);
            // The pointer is good only until the unlock, so the bytes are copied first. A failed
            // lock has nothing to unlock.
            r.bytes.assign(b, b + l.bitstreamSizeInBytes);
            EXPECT_EQ(nv_.nvEncUnlockBitstream(session_, out), NV_ENC_SUCCESS);
        }
        return r;
    }

    HMODULE library_ = nullptr;
    NV_ENCODE_API_FUNCTION_LIST nv_{};
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    // The session that the helpers act on. TearDown destroys it if it is not null.
    void* session_ = nullptr;
    std::vector<ID3D11Texture2D*> textures_;
    std::vector<HANDLE> events_;
};

TEST_F(NvEncodeTest, TheLibraryIsThereOnlyOnMachinesWithAnNvidiaAdapter) {
    struct Machine {
        const char* json;
        bool found;
    };
    // The NVIDIA adapter counts wherever it stands in the list, as the third machine shows. The
    // last has the adapter but no encode runtime installed with it.
    const Machine machines[] = {
        {R"({})", false},  // the default machine: the Basic Render Driver alone
        {R"({"adapters": [{"vendorId": "0x1002"}, {"vendorId": "0x8086"}]})", false},
        {R"({"adapters": [{"vendorId": "0x8086"}, {"vendorId": "0x10DE"}]})", true},
        {R"({"adapters": [{"vendorId": "0x10DE", "codec": {"runtime": false}}]})", false},
    };
    for (const Machine& m : machines) {
        UseMachine(m.json);
        // Held in a local and freed within the loop, so that no earlier handle is open when the
        // next machine is tried.
        HMODULE h = LoadLibraryA("nvEncodeAPI.dll");
        EXPECT_EQ(h != nullptr, m.found) << m.json;
        if (h) FreeLibrary(h);
    }
}

TEST_F(NvEncodeTest, AnswersItsVersionAndFillsTheFunctionList) {
    ASSERT_NO_FATAL_FAILURE(Load());
    auto maxVersion = reinterpret_cast<decltype(&NvEncodeAPIGetMaxSupportedVersion)>(
        GetProcAddress(library_, "NvEncodeAPIGetMaxSupportedVersion"));
    ASSERT_NE(maxVersion, nullptr);
    std::uint32_t version = 0;
    EXPECT_EQ(maxVersion(&version), NV_ENC_SUCCESS);
    // The major number sits above the low four bits and the minor in them: 11 * 16 + 1 = 177.
    EXPECT_EQ(version, (11u << 4) | 1u) << "API 11.1";
    EXPECT_EQ(maxVersion(nullptr), NV_ENC_ERR_INVALID_PTR);

    EXPECT_NE(nv_.nvEncOpenEncodeSessionEx, nullptr);
    EXPECT_NE(nv_.nvEncInitializeEncoder, nullptr);
    EXPECT_NE(nv_.nvEncEncodePicture, nullptr);
    EXPECT_NE(nv_.nvEncGetEncodeCaps, nullptr);
    EXPECT_NE(nv_.nvEncGetEncodePresetConfigEx, nullptr);
    EXPECT_NE(nv_.nvEncRegisterResource, nullptr);
    EXPECT_NE(nv_.nvEncMapInputResource, nullptr);
    EXPECT_NE(nv_.nvEncLockBitstream, nullptr);
    EXPECT_NE(nv_.nvEncDestroyEncoder, nullptr);

    auto create = reinterpret_cast<decltype(&NvEncodeAPICreateInstance)>(
        GetProcAddress(library_, "NvEncodeAPICreateInstance"));
    NV_ENCODE_API_FUNCTION_LIST old{};
    // Made with the API's own macro but with a different structure number, so it is well formed
    // and still not the list's current version.
    old.version = NVENCAPI_STRUCT_VERSION(1);
    EXPECT_EQ(create(&old), NV_ENC_ERR_INVALID_VERSION);
    EXPECT_EQ(create(nullptr), NV_ENC_ERR_INVALID_PTR);
}

TEST_F(NvEncodeTest, OpensSessionsOnlyOnTheNvidiaAdaptersDevice) {
    ASSERT_NO_FATAL_FAILURE(Load());
    device_ = Device(0);
    // Kept in a local and released further down, as TearDown knows only device_.
    ID3D11Device* amd = Device(1);
    void* s = nullptr;
    // Each refused call below differs from the good one in a single point: the device, the API
    // version, the device type or a null device. The status shows which point was found.
    EXPECT_EQ(Open(amd, &s), NV_ENC_ERR_NO_ENCODE_DEVICE);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Open(device_, &s, NVENCAPI_VERSION + 1), NV_ENC_ERR_INVALID_VERSION);
    EXPECT_EQ(Open(device_, &s, NVENCAPI_VERSION, NV_ENC_DEVICE_TYPE_CUDA), NV_ENC_ERR_UNSUPPORTED_DEVICE);
    EXPECT_EQ(Open(nullptr, &s), NV_ENC_ERR_INVALID_PTR);
    EXPECT_EQ(Open(device_, &session_), NV_ENC_SUCCESS);
    // The four refusals must have left nothing open, so only the session just made is counted.
    EXPECT_EQ(SimCodecRecords::OpenCount("NVIDIA", "encode"), 1u);
    amd->Release();
    int value = 0;
    NV_ENC_CAPS_PARAM caps{NV_ENC_CAPS_PARAM_VER, NV_ENC_CAPS_WIDTH_MAX, {}};
    // The address of a local int is not null but was never given out as a session, so the handle
    // itself must be looked up.
    EXPECT_EQ(nv_.nvEncGetEncodeCaps(reinterpret_cast<void*>(&value), NV_ENC_CODEC_H264_GUID, &caps, &value),
              NV_ENC_ERR_INVALID_ENCODERDEVICE)
        << "a handle that is not a session";
}

TEST_F(NvEncodeTest, CapabilitiesComeFromTheAdapterDescription) {
    // The machine is changed before the session opens, so that the session belongs to the limited
    // adapter.
    UseMachine(R"({"adapters": [{"vendorId": "0x10DE",
        "codec": {"maxWidth": 2048, "maxHeight": 1536, "hevc": false, "encode444": false}}]})");
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    // Puts value and status into one number: a success gives the capability, a refusal the negated
    // status. HEVC, which this adapter lacks, thus shows as -NV_ENC_ERR_INVALID_PARAM.
    auto cap = [&](const GUID& codec, NV_ENC_CAPS which) {
        NV_ENC_CAPS_PARAM p{NV_ENC_CAPS_PARAM_VER, which, {}};
        int v = -1;
        const NVENCSTATUS st = nv_.nvEncGetEncodeCaps(session_, codec, &p, &v);
        return st == NV_ENC_SUCCESS ? v : -static_cast<int>(st);
    };
    EXPECT_EQ(cap(NV_ENC_CODEC_H264_GUID, NV_ENC_CAPS_WIDTH_MAX), 2048);
    EXPECT_EQ(cap(NV_ENC_CODEC_H264_GUID, NV_ENC_CAPS_HEIGHT_MAX), 1536);
    EXPECT_EQ(cap(NV_ENC_CODEC_H264_GUID, NV_ENC_CAPS_SUPPORT_YUV444_ENCODE), 0);
    EXPECT_EQ(cap(NV_ENC_CODEC_H264_GUID, NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT), 1) << "by default, as drivers do";
    EXPECT_EQ(cap(NV_ENC_CODEC_HEVC_GUID, NV_ENC_CAPS_WIDTH_MAX), -NV_ENC_ERR_INVALID_PARAM);
    std::uint32_t count = 0;
    EXPECT_EQ(nv_.nvEncGetEncodeGUIDCount(session_, &count), NV_ENC_SUCCESS);
    // H.264 alone, since the description turns HEVC off.
    EXPECT_EQ(count, 1u);

    // 4:4:4 and sizes beyond the largest one are refused at initialisation.
    auto yuv444 = EngineLike(false, true, 640, 480, 0);
    // A refused initialisation leaves the session usable: the three attempts here share one
    // session and the last succeeds. Lacking 4:4:4 and being too large have different status
    // codes.
    EXPECT_EQ(nv_.nvEncInitializeEncoder(session_, &yuv444->params), NV_ENC_ERR_UNSUPPORTED_PARAM);
    auto wide = EngineLike(false, false, 2050, 480, 0);
    EXPECT_EQ(nv_.nvEncInitializeEncoder(session_, &wide->params), NV_ENC_ERR_INVALID_PARAM);
    // Exactly the largest size, 2048 x 1536, is accepted, so the limits are inclusive.
    auto fits = EngineLike(false, false, 2048, 1536, 0);
    EXPECT_EQ(nv_.nvEncInitializeEncoder(session_, &fits->params), NV_ENC_SUCCESS);
}

TEST_F(NvEncodeTest, AnswersYuv444SupportOnAFullAdapter) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    for (const GUID& codec : {NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_HEVC_GUID}) {
        NV_ENC_CAPS_PARAM p{NV_ENC_CAPS_PARAM_VER, NV_ENC_CAPS_SUPPORT_YUV444_ENCODE, {}};
        int v = -1;
        EXPECT_EQ(nv_.nvEncGetEncodeCaps(session_, codec, &p, &v), NV_ENC_SUCCESS);
        EXPECT_EQ(v, 1);
    }
}

TEST_F(NvEncodeTest, PresetDefaultsFollowTheTuning) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    auto ull = Defaults(NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_P1_GUID, NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY, 64, 64);
    EXPECT_EQ(ull->config.frameIntervalP, 1);
    EXPECT_EQ(ull->config.encodeCodecConfig.h264Config.chromaFormatIDC, 1u);
    EXPECT_EQ(ull->config.rcParams.lookaheadDepth, 0u);
    // The defaults are passed on unedited here, without the frameIntervalP of 1 that EngineLike
    // sets, to show why that edit is needed.
    auto hq = Defaults(NV_ENC_CODEC_HEVC_GUID, NV_ENC_PRESET_P3_GUID, NV_ENC_TUNING_INFO_HIGH_QUALITY, 64, 64);
    EXPECT_GT(hq->config.frameIntervalP, 1) << "high quality from P3 on codes B pictures";
    EXPECT_EQ(nv_.nvEncInitializeEncoder(session_, &hq->params), NV_ENC_ERR_UNSUPPORTED_PARAM)
        << "the engine codes no B pictures: the caller must set frameIntervalP 1";

    NV_ENC_PRESET_CONFIG bad{};
    bad.version = NV_ENC_PRESET_CONFIG_VER;
    bad.presetCfg.version = NV_ENC_CONFIG_VER;
    // A codec's GUID stands where the preset's belongs: a real GUID, but no preset.
    EXPECT_EQ(nv_.nvEncGetEncodePresetConfigEx(session_, NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_H264_GUID,
                                               NV_ENC_TUNING_INFO_LOW_LATENCY, &bad),
              NV_ENC_ERR_INVALID_PARAM)
        << "not a preset";
    EXPECT_EQ(nv_.nvEncGetEncodePresetConfigEx(session_, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_P1_GUID,
                                               NV_ENC_TUNING_INFO_UNDEFINED, &bad),
              NV_ENC_ERR_INVALID_PARAM);
    // The version is spoilt last, as the two calls before it need a valid one to be judged on
    // their preset and tuning.
    bad.presetCfg.version = 0;
    EXPECT_EQ(nv_.nvEncGetEncodePresetConfigEx(session_, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_P1_GUID,
                                               NV_ENC_TUNING_INFO_LOW_LATENCY, &bad),
              NV_ENC_ERR_INVALID_VERSION);
}

TEST_F(NvEncodeTest, RecordsTheSettingsTheCallerMade) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    auto init = EngineLike(false, false, 1280, 720, 0);
    ASSERT_EQ(nv_.nvEncInitializeEncoder(session_, &init->params), NV_ENC_SUCCESS);
    auto r = SimCodecRecords::Last("NVIDIA", "encode");
    ASSERT_TRUE(r);
    // The record holds text, so the numbers are compared as strings. An infinite GOP reads
    // 4294967295, and the vbvBufferSize is EngineLike's 5 * 33333.
    const struct {
        const char* name;
        const char* value;
    } expected[] = {
        {"encodeGUID", "H264"},
        {"presetGUID", "P1"},
        {"tuningInfo", "3"},
        {"encodeWidth", "1280"},
        {"frameRateNum", "60"},
        {"frameRateDen", "1"},
        {"gopLength", "4294967295"},
        {"frameIntervalP", "1"},
        {"h264.idrPeriod", "4294967295"},
        {"h264.vui.colourDescriptionPresentFlag", "1"},
        {"h264.vui.colourPrimaries", "2"},
        {"h264.vui.transferCharacteristics", "2"},
        {"h264.vui.colourMatrix", "0"},
        {"rcParams.rateControlMode", "1"},
        {"rcParams.averageBitRate", "2000000"},
        {"rcParams.maxBitRate", "3000000"},
        {"rcParams.vbvBufferSize", "166665"},
        {"rcParams.enableMinQP", "1"},
        {"rcParams.minQP.qpIntra", "18"},
        {"rcParams.maxQP.qpInterB", "34"},
        {"rcParams.initialRCQP.qpInterP", "21"},
    };
    // A setting missing from the record compares as "(none)" and fails with its name, and the loop
    // goes on to the next.
    for (const auto& e : expected) EXPECT_EQ(r->Value(e.name).value_or("(none)"), e.value) << e.name;
    const std::vector<std::string> names = r->Names();
    // Gives the position of a name in the record, or the number of names if it is not there.
    auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(at("encodeGUID"), at("rcParams.averageBitRate")) << "in the order the fields were made";
    EXPECT_EQ(nv_.nvEncInitializeEncoder(session_, &init->params), NV_ENC_ERR_INVALID_CALL)
        << "a session is initialised once";
}

struct RoundTrip {
    bool hevc;
    bool yuv444;
};
class NvEncodeRoundTrip : public NvEncodeTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(NvEncodeRoundTrip, EncodesTheTexturesBytesIntoARealStream) {
    const RoundTrip c = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    const std::uint32_t w = 192, h = 108;
    auto init = EngineLike(c.hevc, c.yuv444, w, h, 0);
    ASSERT_EQ(nv_.nvEncInitializeEncoder(session_, &init->params), NV_ENC_SUCCESS);
    // The 4:4:4 cases hand over a BGRA texture and leave the conversion to YUV to the encoder.
    // What Direct3D calls B8G8R8A8 is ARGB here, the one naming bytes in memory and the other the
    // 32-bit word.
    const NV_ENC_BUFFER_FORMAT format = c.yuv444 ? NV_ENC_BUFFER_FORMAT_ARGB : NV_ENC_BUFFER_FORMAT_NV12;
    ID3D11Texture2D* tex = Texture(c.yuv444 ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_NV12, w, h);
    const NV_ENC_REGISTERED_PTR reg = Register(tex, format, w, h);
    const NV_ENC_OUTPUT_PTR out = Bitstream();
    // One decoder serves the whole stream, because the P pictures refer to the ones before them.
    PlainDecoder plain(c.hevc ? SimCodec::H265 : SimCodec::H264);
    for (std::uint32_t n = 0; n < 4; ++n) {
        Planes444 expected = TestPicture(w, h, static_cast<int>(n));
        if (c.yuv444) {  // a flat BGRA colour per picture: B 40 n, G 120, R 200 converts to
            // The word holds alpha FF, red C8 = 200, green 78 = 120 and blue 40 * n. Blue reaches
            // 120 at n = 3, so the sum never carries into green.
            SimFillRect(SimTextureOf(tex)->Surface(), SimRect{0, 0, w, h}, 0xFFC87800u + 40 * n);
        } else {
            PaintNv12(tex, expected);
        }
        // The texture is drawn while unmapped and mapped afresh for each picture, and the unmap
        // follows the lock, when the encoder is done with it.
        const NV_ENC_INPUT_PTR in = Map(reg);
        // Forcing picture 2 gives the types IDR, P, IDR, P. With an infinite GOP the second IDR
        // picture can come from nothing else, and the record must count two.
        const std::uint32_t flags = n == 2 ? NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_FORCEINTRA : 0;
        ASSERT_EQ(Encode(in, out, w, h, format, flags, n), NV_ENC_SUCCESS);
        const Locked l = Lock(out);
        ASSERT_EQ(l.status, NV_ENC_SUCCESS);
        EXPECT_EQ(nv_.nvEncUnmapInputResource(session_, in), NV_ENC_SUCCESS);
        EXPECT_EQ(l.frameIdx, n);
        EXPECT_EQ(l.type, n == 0 || n == 2 ? NV_ENC_PIC_TYPE_IDR : NV_ENC_PIC_TYPE_P) << "picture " << n;
        // One step of slack on either side of the configured 18 to 34, as the value is an average.
        EXPECT_GE(l.qp, 17u);
        EXPECT_LE(l.qp, 35u);
        Planes444 got;
        int pixfmt = -1;
        ASSERT_TRUE(plain.Decode(l.bytes, &got, &pixfmt)) << "picture " << n;
        EXPECT_EQ(got.w, w);
        EXPECT_EQ(got.h, h);
        EXPECT_EQ(pixfmt, c.yuv444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P);
        if (c.yuv444) {
            // B 40 n, G 120, R 200 (BT.601, limited range)
            const int b = static_cast<int>(40 * n), g = 120, r = 200;
            // For n = 0 the three formulas give Y = (28808 >> 8) + 16 = 128, U = (-16352 >> 8) +
            // 128 = 64 and V = (11248 >> 8) + 128 = 171. The colour is flat, so sample 500 stands
            // for the whole plane, and 2 levels allow for coding loss.
            EXPECT_NEAR(got.y[500], ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, 2);
            EXPECT_NEAR(got.u[500], ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128, 2);
            EXPECT_NEAR(got.v[500], ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128, 2);
        } else {
            EXPECT_GT(Psnr(got.y, expected.y), 30.0);
        }
    }
    auto r = SimCodecRecords::Last("NVIDIA", "encode");
    EXPECT_EQ(r->Pictures(), 4u);
    EXPECT_EQ(r->IdrPackets(), 2u);
    // Done after the last unmap and before the session ends, so explicit release is tested here;
    // other tests leave it to the destruction of the session.
    EXPECT_EQ(nv_.nvEncUnregisterResource(session_, reg), NV_ENC_SUCCESS);
    EXPECT_EQ(nv_.nvEncDestroyBitstreamBuffer(session_, out), NV_ENC_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(All, NvEncodeRoundTrip,
                         ::testing::Values(RoundTrip{false, false}, RoundTrip{false, true}, RoundTrip{true, false},
                                           RoundTrip{true, true}),
                         [](const auto& info) {
                             // RoundTrip{false, true} becomes "H264_444". The two flags give four
                             // different names, as GoogleTest requires.
                             return std::string(info.param.hevc ? "H265" : "H264") + (info.param.yuv444 ? "_444" : "_420");
                         });

TEST_F(NvEncodeTest, PeriodicIdrPicturesFollowTheIdrPeriod) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    auto init = EngineLike(true, false, 64, 64, 3);
    ASSERT_EQ(nv_.nvEncInitializeEncoder(session_, &init->params), NV_ENC_SUCCESS);
    ID3D11Texture2D* tex = Texture(DXGI_FORMAT_NV12, 64, 64);
    const NV_ENC_REGISTERED_PTR reg = Register(tex, NV_ENC_BUFFER_FORMAT_NV12, 64, 64);
    const NV_ENC_OUTPUT_PTR out = Bitstream();
    std::vector<int> idr;
    // No frameIdx is passed, so it is 0 for each picture and the period must follow the session's
    // own count. Seven pictures with a period of 3 have IDR pictures at 0, 3 and 6.
    for (int n = 0; n < 7; ++n) {
        PaintNv12(tex, TestPicture(64, 64, n));
        const NV_ENC_INPUT_PTR in = Map(reg);
        ASSERT_EQ(Encode(in, out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12), NV_ENC_SUCCESS);
        // The picture is locked before the next one is encoded, since all seven share one output
        // buffer.
        if (Lock(out).type == NV_ENC_PIC_TYPE_IDR) idr.push_back(n);
        nv_.nvEncUnmapInputResource(session_, in);
    }
    EXPECT_EQ(idr, (std::vector<int>{0, 3, 6}));
}

TEST_F(NvEncodeTest, NeedMoreInputHoldsAPictureUntilTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    auto init = EngineLike(false, false, 64, 64, 0);
    ASSERT_EQ(nv_.nvEncInitializeEncoder(session_, &init->params), NV_ENC_SUCCESS);
    ID3D11Texture2D* a = Texture(DXGI_FORMAT_NV12, 64, 64);
    ID3D11Texture2D* b = Texture(DXGI_FORMAT_NV12, 64, 64);
    const NV_ENC_REGISTERED_PTR ra = Register(a, NV_ENC_BUFFER_FORMAT_NV12, 64, 64);
    const NV_ENC_REGISTERED_PTR rb = Register(b, NV_ENC_BUFFER_FORMAT_NV12, 64, 64);
    // Each picture needs an output of its own here, because a held picture keeps its buffer until
    // it is finished.
    const NV_ENC_OUTPUT_PTR oa = Bitstream(), ob = Bitstream(), oc = Bitstream();
    PaintNv12(a, TestPicture(64, 64, 0));
    PaintNv12(b, TestPicture(64, 64, 1));

    // This armed status does more than fail the call: the picture is accepted and held, and its
    // output arrives with a later call.
    SimFaults::Arm("nvEncEncodePicture", 1, NV_ENC_ERR_NEED_MORE_INPUT);
    const NV_ENC_INPUT_PTR ia = Map(ra);
    EXPECT_EQ(Encode(ia, oa, 64, 64, NV_ENC_BUFFER_FORMAT_NV12, 0, 7), NV_ENC_ERR_NEED_MORE_INPUT);
    EXPECT_EQ(Lock(oa).status, NV_ENC_ERR_LOCK_BUSY) << "the held picture has no output yet";
    const NV_ENC_INPUT_PTR ib = Map(rb);
    // One successful call completes two pictures. Both outputs can be locked after it, with 7 and
    // 8 showing that neither took the other's place.
    ASSERT_EQ(Encode(ib, ob, 64, 64, NV_ENC_BUFFER_FORMAT_NV12, 0, 8), NV_ENC_SUCCESS);
    const Locked first = Lock(oa), second = Lock(ob);
    ASSERT_EQ(first.status, NV_ENC_SUCCESS);
    ASSERT_EQ(second.status, NV_ENC_SUCCESS);
    EXPECT_EQ(first.frameIdx, 7u);
    EXPECT_EQ(first.type, NV_ENC_PIC_TYPE_IDR);
    EXPECT_EQ(second.frameIdx, 8u);
    PlainDecoder plain(SimCodec::H264);
    Planes444 got;
    int format;
    EXPECT_TRUE(plain.Decode(first.bytes, &got, &format));
    EXPECT_TRUE(plain.Decode(second.bytes, &got, &format)) << "both outputs in stream order";

    // A held picture comes out at the end of the stream too.
    nv_.nvEncUnmapInputResource(session_, ia);
    SimFaults::Arm("nvEncEncodePicture", 1, NV_ENC_ERR_NEED_MORE_INPUT);
    const NV_ENC_INPUT_PTR again = Map(ra);
    EXPECT_EQ(Encode(again, oc, 64, 64, NV_ENC_BUFFER_FORMAT_NV12, 0, 9), NV_ENC_ERR_NEED_MORE_INPUT);
    // The end of the stream is a call with no input, output, size or format, just the flag. It
    // must succeed even so and release picture 9.
    EXPECT_EQ(Encode(nullptr, nullptr, 0, 0, NV_ENC_BUFFER_FORMAT_UNDEFINED, NV_ENC_PIC_FLAG_EOS), NV_ENC_SUCCESS);
    const Locked last = Lock(oc);
    EXPECT_EQ(last.status, NV_ENC_SUCCESS);
    EXPECT_EQ(last.frameIdx, 9u);
}

TEST_F(NvEncodeTest, ScriptedAnswersAndFaults) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    auto init = EngineLike(false, false, 64, 64, 0);
    SimFaults::Arm("nvEncInitializeEncoder", 1, NV_ENC_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(nv_.nvEncInitializeEncoder(session_, &init->params), NV_ENC_ERR_OUT_OF_MEMORY);
    // The configuration that just failed is used again unchanged, so the failure had no lasting
    // effect on the session.
    ASSERT_EQ(nv_.nvEncInitializeEncoder(session_, &init->params), NV_ENC_SUCCESS) << "only the armed call";
    ID3D11Texture2D* tex = Texture(DXGI_FORMAT_NV12, 64, 64);
    const NV_ENC_REGISTERED_PTR reg = Register(tex, NV_ENC_BUFFER_FORMAT_NV12, 64, 64);
    const NV_ENC_OUTPUT_PTR out = Bitstream();
    const NV_ENC_INPUT_PTR in = Map(reg);
    SimFaults::Arm("nvEncEncodePicture", 1, NV_ENC_ERR_ENCODER_BUSY);
    EXPECT_EQ(Encode(in, out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12), NV_ENC_ERR_ENCODER_BUSY);
    // The busy answer took nothing: the same mapped input and the same output can go in again at
    // once.
    ASSERT_EQ(Encode(in, out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12), NV_ENC_SUCCESS);
    SimFaults::Arm("nvEncLockBitstream", 1, kSimCodecRaise);
    NV_ENC_LOCK_BITSTREAM l{};
    l.version = NV_ENC_LOCK_BITSTREAM_VER;
    l.outputBitstream = out;
    // Called directly rather than through Lock, so that the exception can only come from the API
    // function. The output is not locked by it, as the next line proves.
    EXPECT_THROW(nv_.nvEncLockBitstream(session_, &l), SimCodecRaised);
    EXPECT_EQ(Lock(out).status, NV_ENC_SUCCESS) << "the output is still there after the fault";
    SimFaults::Arm("nvEncOpenEncodeSessionEx", 1, NV_ENC_ERR_OUT_OF_MEMORY);
    void* other = nullptr;
    EXPECT_EQ(Open(device_, &other), NV_ENC_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(other, nullptr);
}

TEST_F(NvEncodeTest, RefusesResourcesAndPicturesItCannotTake) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    auto init = EngineLike(false, false, 64, 64, 0);
    ASSERT_EQ(nv_.nvEncInitializeEncoder(session_, &init->params), NV_ENC_SUCCESS);
    ID3D11Texture2D* nv12 = Texture(DXGI_FORMAT_NV12, 64, 64);
    ID3D11Texture2D* rgba = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 64, 64);
    // A second device on the same adapter. It is released right after its texture is made, as a
    // Direct3D texture keeps its own device alive.
    ID3D11Device* other = Device(0);
    ID3D11Texture2D* foreign = Texture(DXGI_FORMAT_NV12, 64, 64, other);
    other->Release();
    Register(nv12, NV_ENC_BUFFER_FORMAT_ARGB, 64, 64, NV_ENC_ERR_INVALID_PARAM);  // format of another texture
    // This texture has red and blue the other way round from what ARGB means, so its format does
    // not match although the pixel size does.
    Register(rgba, NV_ENC_BUFFER_FORMAT_ARGB, 64, 64, NV_ENC_ERR_INVALID_PARAM);
    Register(nv12, NV_ENC_BUFFER_FORMAT_NV12, 66, 64, NV_ENC_ERR_INVALID_PARAM);  // larger than the texture
    Register(foreign, NV_ENC_BUFFER_FORMAT_NV12, 64, 64, NV_ENC_ERR_RESOURCE_REGISTER_FAILED);
    const NV_ENC_REGISTERED_PTR reg = Register(nv12, NV_ENC_BUFFER_FORMAT_NV12, 64, 64);
    const NV_ENC_OUTPUT_PTR out = Bitstream();
    EXPECT_EQ(Encode(reg, out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12), NV_ENC_ERR_INVALID_PARAM)
        << "a registered resource that is not mapped";
    const NV_ENC_INPUT_PTR in = Map(reg);
    // Filled in by hand because Map expects success, and a second mapping of the same resource has
    // to fail.
    NV_ENC_MAP_INPUT_RESOURCE twice{};
    twice.version = NV_ENC_MAP_INPUT_RESOURCE_VER;
    twice.registeredResource = reg;
    EXPECT_EQ(nv_.nvEncMapInputResource(session_, &twice), NV_ENC_ERR_MAP_FAILED);
    EXPECT_EQ(Encode(in, out, 32, 64, NV_ENC_BUFFER_FORMAT_NV12), NV_ENC_ERR_INVALID_PARAM) << "another size";
    // The two refused encodes above left the buffer untouched. An empty buffer answers with an
    // invalid call, unlike one that waits for a held picture, which is busy.
    EXPECT_EQ(Lock(out).status, NV_ENC_ERR_INVALID_CALL) << "nothing encoded into it yet";
    EXPECT_EQ(nv_.nvEncUnmapInputResource(session_, in), NV_ENC_SUCCESS);
    EXPECT_EQ(nv_.nvEncUnmapInputResource(session_, in), NV_ENC_ERR_RESOURCE_NOT_MAPPED);
    // Textures still registered and bitstreams still there go with the session (the
    // fixture's check of live platform objects sees the references dropped).
}

TEST_F(NvEncodeTest, SessionsOnTwoThreadsEncodeIndependently) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    void* second = nullptr;
    // Both sessions are on one device. TearDown knows only session_, so this one is destroyed by
    // hand after the threads have ended.
    ASSERT_EQ(Open(device_, &second), NV_ENC_SUCCESS);
    void* sessions[2] = {session_, second};
    ID3D11Texture2D* textures[2] = {Texture(DXGI_FORMAT_NV12, 96, 64), Texture(DXGI_FORMAT_NV12, 96, 64)};
    PaintNv12(textures[0], TestPicture(96, 64, 0));
    PaintNv12(textures[1], TestPicture(96, 64, 5));
    // Runs a whole encode on one session: index 0 codes H.264 and index 1 HEVC. It fills the
    // structures itself since the helpers would use session_ in both threads.
    auto run = [&](int i, std::vector<std::vector<std::uint8_t>>* out) {
        auto init = EngineLike(i == 1, false, 96, 64, 2);
        void* s = sessions[i];
        EXPECT_EQ(nv_.nvEncInitializeEncoder(s, &init->params), NV_ENC_SUCCESS);
        NV_ENC_REGISTER_RESOURCE r{};
        r.version = NV_ENC_REGISTER_RESOURCE_VER;
        r.resourceType = NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX;
        r.width = 96;
        r.height = 64;
        r.resourceToRegister = textures[i];
        r.bufferFormat = NV_ENC_BUFFER_FORMAT_NV12;
        r.bufferUsage = NV_ENC_INPUT_IMAGE;
        EXPECT_EQ(nv_.nvEncRegisterResource(s, &r), NV_ENC_SUCCESS);
        NV_ENC_CREATE_BITSTREAM_BUFFER b{};
        b.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
        EXPECT_EQ(nv_.nvEncCreateBitstreamBuffer(s, &b), NV_ENC_SUCCESS);
        for (int n = 0; n < 4; ++n) {
            NV_ENC_MAP_INPUT_RESOURCE m{};
            m.version = NV_ENC_MAP_INPUT_RESOURCE_VER;
            m.registeredResource = r.registeredResource;
            EXPECT_EQ(nv_.nvEncMapInputResource(s, &m), NV_ENC_SUCCESS);
            NV_ENC_PIC_PARAMS p{};
            p.version = NV_ENC_PIC_PARAMS_VER;
            p.inputWidth = 96;
            p.inputHeight = 64;
            p.inputBuffer = m.mappedResource;
            p.outputBitstream = b.bitstreamBuffer;
            p.bufferFmt = NV_ENC_BUFFER_FORMAT_NV12;
            p.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
            EXPECT_EQ(nv_.nvEncEncodePicture(s, &p), NV_ENC_SUCCESS);
            NV_ENC_LOCK_BITSTREAM l{};
            l.version = NV_ENC_LOCK_BITSTREAM_VER;
            l.outputBitstream = b.bitstreamBuffer;
            // A lock that fails adds no packet, so the check for four packets after the join
            // catches it.
            if (nv_.nvEncLockBitstream(s, &l) == NV_ENC_SUCCESS) {
                const auto* bytes = static_cast<const std::uint8_t*>(l.bitstreamBufferPtr);
                out->emplace_back(bytes, bytes + l.bitstreamSizeInBytes);
                nv_.nvEncUnlockBitstream(s, b.bitstreamBuffer);
            }
            nv_.nvEncUnmapInputResource(s, m.mappedResource);
        }
    };
    std::vector<std::vector<std::uint8_t>> outputs[2];
    // Each thread gets its own output vector and touches its own texture, so the test needs no
    // lock. The results are read after both joins.
    std::thread a(run, 0, &outputs[0]), b(run, 1, &outputs[1]);
    a.join();
    b.join();
    EXPECT_EQ(nv_.nvEncDestroyEncoder(second), NV_ENC_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(outputs[i].size(), 4u);
        // Each stream gets a new decoder for its codec, as the packets of one mean nothing to the
        // other.
        PlainDecoder plain(i == 1 ? SimCodec::H265 : SimCodec::H264);
        for (const auto& packet : outputs[i]) {
            Planes444 got;
            int format;
            ASSERT_TRUE(plain.Decode(packet, &got, &format)) << "session " << i;
            // The sessions were given test pictures 0 and 5. Had one encoded the other's texture,
            // the comparison with its own source would fall short.
            EXPECT_GT(Psnr(got.y, TestPicture(96, 64, i == 0 ? 0 : 5).y), 30.0) << "each session its own texture";
        }
    }
}

TEST_F(NvEncodeTest, CallsBeforeInitialisationAreRefused) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    NV_ENC_CREATE_BITSTREAM_BUFFER b{};
    b.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
    EXPECT_EQ(nv_.nvEncCreateBitstreamBuffer(session_, &b), NV_ENC_ERR_ENCODER_NOT_INITIALIZED);
    // Input and output are null as well, but the missing initialisation is what is reported.
    EXPECT_EQ(Encode(nullptr, nullptr, 64, 64, NV_ENC_BUFFER_FORMAT_NV12), NV_ENC_ERR_ENCODER_NOT_INITIALIZED);
    NV_ENC_INITIALIZE_PARAMS p{};
    // One below the right value is enough to be refused. The rest of the structure is empty, so
    // the version must be checked before the fields.
    p.version = NV_ENC_INITIALIZE_PARAMS_VER - 1;
    EXPECT_EQ(nv_.nvEncInitializeEncoder(session_, &p), NV_ENC_ERR_INVALID_VERSION);
    EXPECT_EQ(nv_.nvEncInitializeEncoder(session_, nullptr), NV_ENC_ERR_INVALID_PTR);
}

}  // namespace

// An asynchronous session takes registered events only, encodes on its own
// thread and signals each picture's event when its output is ready; a lock
// waits for the picture whether or not the event was waited on.
TEST_F(NvEncodeTest, AsynchronousPicturesSignalTheirRegisteredEvents) {
    const AsyncSlot slot = OpenAsync();
    ASSERT_NE(slot.out, nullptr);
    // The stranger is a valid event that is never registered, which tells an unknown event apart
    // from a null one.
    HANDLE a = Event(), b = Event(), stranger = Event();
    EXPECT_EQ(AsyncEvent(true, a), NV_ENC_SUCCESS);
    EXPECT_EQ(AsyncEvent(true, b), NV_ENC_SUCCESS);
    EXPECT_EQ(AsyncEvent(true, a), NV_ENC_ERR_INVALID_PARAM) << "registered already";
    EXPECT_EQ(AsyncEvent(true, nullptr), NV_ENC_ERR_INVALID_PTR);

    const NV_ENC_INPUT_PTR in = Map(slot.reg);
    for (HANDLE wrong : {stranger, static_cast<HANDLE>(nullptr)})
        EXPECT_EQ(Encode(in, slot.out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12, 0, 0, wrong), NV_ENC_ERR_EVENT_NOT_REGISTERD);

    // The refused pictures did not count: this one is still the first and so an IDR picture, and
    // the record ends with two packets.
    ASSERT_EQ(Encode(in, slot.out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12, 0, 1, a), NV_ENC_SUCCESS);
    // The picture is coded on another thread, so the wait has a limit: a missing signal fails the
    // test after 20 s and does not hang it.
    ASSERT_EQ(WaitForSingleObject(a, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    const Locked first = Lock(slot.out);
    ASSERT_EQ(first.status, NV_ENC_SUCCESS);
    EXPECT_EQ(first.frameIdx, 1u);
    EXPECT_EQ(first.type, NV_ENC_PIC_TYPE_IDR);
    PlainDecoder plain(SimCodec::H264);
    Planes444 got;
    int format;
    ASSERT_TRUE(plain.Decode(first.bytes, &got, &format));
    EXPECT_GT(Psnr(got.y, TestPicture(64, 64, 0).y), 30.0);

    // Locked straight away: the lock waits, and the event is signalled by then.
    ASSERT_EQ(Encode(in, slot.out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12, 0, 2, b), NV_ENC_SUCCESS);
    const Locked second = Lock(slot.out);
    ASSERT_EQ(second.status, NV_ENC_SUCCESS);
    EXPECT_EQ(second.frameIdx, 2u);
    // A wait of 0 ms is enough, because the event must have been signalled before the lock
    // returned.
    EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // The earlier wait took a's signal, so a timeout here proves that the second picture did not
    // signal it again.
    EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "each picture signals its own";
    EXPECT_EQ(nv_.nvEncUnmapInputResource(session_, in), NV_ENC_SUCCESS);

    // Taking an event off the list is no more repeatable than putting it on: the second try is
    // refused. The failed calls are not counted either, as the record shows 2 and 2.
    EXPECT_EQ(AsyncEvent(false, a), NV_ENC_SUCCESS);
    EXPECT_EQ(AsyncEvent(false, a), NV_ENC_ERR_INVALID_PARAM) << "not registered any more";
    EXPECT_EQ(AsyncEvent(false, b), NV_ENC_SUCCESS);
    auto record = SimCodecRecords::Last("NVIDIA", "encode");
    EXPECT_EQ(record->Value("enableEncodeAsync"), "1");
    EXPECT_EQ(record->Value("asyncEvents.registered"), "2");
    EXPECT_EQ(record->Value("asyncEvents.unregistered"), "2");
    EXPECT_EQ(record->Packets(), 2u);
}

// The asynchronous mode is the adapter's to offer; a synchronous session has
// no events and ignores the one a picture names.
TEST_F(NvEncodeTest, TheAsynchronousModeFollowsTheAdapter) {
    UseMachine(R"({"adapters": [{"vendorId": "0x10DE", "codec": {"asyncEncode": false}}]})");
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    NV_ENC_CAPS_PARAM caps{NV_ENC_CAPS_PARAM_VER, NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT, {}};
    int value = -1;
    EXPECT_EQ(nv_.nvEncGetEncodeCaps(session_, NV_ENC_CODEC_H264_GUID, &caps, &value), NV_ENC_SUCCESS);
    EXPECT_EQ(value, 0);
    HANDLE e = Event();
    // The answer depends on the state: before initialisation the encoder is not ready, and after a
    // synchronous one events are unsupported.
    EXPECT_EQ(AsyncEvent(true, e), NV_ENC_ERR_ENCODER_NOT_INITIALIZED);
    auto init = EngineLike(false, false, 64, 64, 0);
    init->params.enableEncodeAsync = 1;
    EXPECT_EQ(nv_.nvEncInitializeEncoder(session_, &init->params), NV_ENC_ERR_UNSUPPORTED_PARAM);
    // The refusal left the session open to another attempt, and the same configuration passes once
    // this one field is changed.
    init->params.enableEncodeAsync = 0;
    ASSERT_EQ(nv_.nvEncInitializeEncoder(session_, &init->params), NV_ENC_SUCCESS);
    EXPECT_EQ(AsyncEvent(true, e), NV_ENC_ERR_UNSUPPORTED_PARAM);
    ID3D11Texture2D* tex = Texture(DXGI_FORMAT_NV12, 64, 64);
    const NV_ENC_INPUT_PTR in = Map(Register(tex, NV_ENC_BUFFER_FORMAT_NV12, 64, 64));
    const NV_ENC_OUTPUT_PTR out = Bitstream();
    ASSERT_EQ(Encode(in, out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12, 0, 0, e), NV_ENC_SUCCESS);
    EXPECT_EQ(Lock(out).status, NV_ENC_SUCCESS);
    // The picture is finished, as the lock has returned, so a signal would have been seen by now.
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Scripted completions: one that never signals (the output is there all the
// same) and one that comes late on the manual clock, cut short when the
// session ends.
TEST_F(NvEncodeTest, ScriptedCompletionsStaySilentOrComeLate) {
    const AsyncSlot slot = OpenAsync();
    HANDLE e = Event();
    ASSERT_EQ(AsyncEvent(true, e), NV_ENC_SUCCESS);
    const NV_ENC_INPUT_PTR in = Map(slot.reg);

    // The last argument is the completion's delay in milliseconds, with 0 for a signal that never
    // comes. Only the event is affected, and the picture is coded as usual.
    SimFaults::Arm(kSimNvencCompletion, 1, 0);
    ASSERT_EQ(Encode(in, slot.out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12, 0, 0, e), NV_ENC_SUCCESS);
    EXPECT_EQ(Lock(slot.out).status, NV_ENC_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "never signalled";

    // From here on time moves only when the test moves it, so a delay of 30 s costs nothing and
    // its end can be checked to the millisecond.
    SimClock::UseManualClock(true);
    SimFaults::Arm(kSimNvencCompletion, 1, 30000);
    ASSERT_EQ(Encode(in, slot.out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12, 0, 1, e), NV_ENC_SUCCESS);
    // Without this wait the clock could be advanced before the session's thread has begun its
    // delay, which would then end later than the test expects.
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));  // the session's thread, 30 s from now
    // This lock must not wait: with the clock standing still, a waiting one would never return.
    EXPECT_EQ(Lock(slot.out, true).status, NV_ENC_ERR_LOCK_BUSY);
    // 29999 ms leave the picture one millisecond short. The single one added next reaches 30000
    // and lets it finish.
    SimClock::Advance(29999 * SimClock::kTicksPerMillisecond);
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SimClock::Advance(SimClock::kTicksPerMillisecond);
    // A waiting lock comes before the look at the event, which gives the session's thread time to
    // complete the picture after the clock has moved.
    const Locked late = Lock(slot.out);
    EXPECT_EQ(late.status, NV_ENC_SUCCESS);
    EXPECT_EQ(late.frameIdx, 1u);
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_OBJECT_0));

    // Ended while the next picture is late: the session ends at once, its
    // thread and event with it, and the picture's event stays silent.
    SimFaults::Arm(kSimNvencCompletion, 1, 30000);
    ASSERT_EQ(Encode(in, slot.out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12, 0, 2, e), NV_ENC_SUCCESS);
    ASSERT_TRUE(SimClock::WaitForBlockedThreads(1));
    // Counted while the session is alive, so the difference after its end is the session's own
    // event and nothing else. The fixture's event is in both counts.
    const int events = SimOpenEventCount();
    // Fetched before the session ends, and still readable after it, when the session writes its
    // last entries.
    auto record = SimCodecRecords::Last("NVIDIA", "encode");
    EXPECT_EQ(nv_.nvEncDestroyEncoder(session_), NV_ENC_SUCCESS);
    // Keeps TearDown from destroying the session again.
    session_ = nullptr;
    EXPECT_EQ(SimOpenEventCount(), events - 1) << "the session's own event is closed";
    // The signal of the late picture was taken by the wait above, so one seen here would have to
    // come from the picture that was cut short.
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(record->Value("asyncEvents.leftAtDestroy"), "1") << "the test never unregistered it";
    // Three pictures went in, but the last had no output when the session ended.
    EXPECT_EQ(record->Packets(), 2u);
}

// A reconfiguration keeps the session's mode: it cannot turn the asynchronous
// mode off (or on), and the events stay registered through it.
TEST_F(NvEncodeTest, AReconfigurationKeepsTheAsynchronousMode) {
    const AsyncSlot slot = OpenAsync();
    HANDLE e = Event();
    ASSERT_EQ(AsyncEvent(true, e), NV_ENC_SUCCESS);
    // Each round makes the same request except for the mode: 0 would turn the session synchronous
    // and is refused, 1 matches what it is and passes.
    for (const std::uint32_t async : {0u, 1u}) {
        SCOPED_TRACE(async);
        // The GOP length of 30 differs from the infinite one in OpenAsync, so the accepted request
        // does change something.
        auto init = EngineLike(false, false, 64, 64, 30);
        init->params.enableEncodeAsync = async;
        NV_ENC_RECONFIGURE_PARAMS r{};
        r.version = NV_ENC_RECONFIGURE_PARAMS_VER;
        // The parameters are copied, but their encodeConfig still points into init, which
        // therefore has to live until the call returns.
        r.reInitEncodeParams = init->params;
        EXPECT_EQ(nv_.nvEncReconfigureEncoder(session_, &r), async ? NV_ENC_SUCCESS : NV_ENC_ERR_INVALID_PARAM);
    }
    // The event was registered before both requests. That the session accepts and signals it now
    // shows that neither the refusal nor the change dropped it.
    const NV_ENC_INPUT_PTR in = Map(slot.reg);
    ASSERT_EQ(Encode(in, slot.out, 64, 64, NV_ENC_BUFFER_FORMAT_NV12, 0, 0, e), NV_ENC_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(e, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(Lock(slot.out).status, NV_ENC_SUCCESS);
}
