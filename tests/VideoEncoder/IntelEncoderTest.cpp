// The Quick Sync encoder: the settings it gives the engine per codec, chroma
// and size, its set-up failures and what they clear, key frames, the
// submission loop and its failures, on a simulated session; and the real
// library's failure on a machine without the GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3d11Texture.h"
#include "DoZevivArerAz.h"
#include "HwCodecTestSupport.h"
#include "EncoderTestSupport.h"
#include "Interface/HostCallbacks.h"
#include "IntelSimSession.h"
#include "LogCapture.h"
#include "SimMachineTest.h"
#include "../Helper/D3d11TestDevice.h"
#include "VideoEncoder/CVideoEncoderHwIntel.h"
#include "VideoEncoder/HwCodecUsable.h"

namespace {

constexpr u32 H264 = VideoCodec::H264, H265 = VideoCodec::H265;
constexpr u32 Y420 = VideoChroma::Yuv420, Y444 = VideoChroma::Yuv444;
// A value no frame type or picture number in these tests produces, so a record that starts with it
// was written by the simulated engine and handed on from its first byte.
constexpr u8 kPayloadMark = 0xA5;

// The engine's encoder: it records the parameters of every call, answers the
// buffer and surface questions as the library does, and "encodes" a picture
// into a short record: a mark, the picture's frame type, and the first luma
// byte of the texture it was given.
class SimEncode : public MFXVideoENCODE {
public:
    // The base gets a null session because each call the tests rely on is overridden here. Answers
    // come from mfx_, which counts the calls and lets a test arm a failure by the call's name.
    explicit SimEncode(SimMfx& mfx) : MFXVideoENCODE(nullptr), mfx_(mfx) {}

    // Before a successful Init this answers MFX_ERR_NOT_INITIALIZED. The encoder closes the engine
    // as part of its own set-up, so it has to accept that answer on a fresh engine while still
    // failing on others such as MFX_ERR_UNKNOWN.
    mfxStatus Close() override {
        const mfxStatus ok = initialised_ ? MFX_ERR_NONE : MFX_ERR_NOT_INITIALIZED;
        initialised_ = false;
        return mfx_.Answer("ENCODE::Close", ok);
    }
    mfxStatus Query(mfxVideoParam* in, mfxVideoParam* out) override {
        EXPECT_EQ(in, out) << "the parameters are corrected in place";
        return mfx_.Answer("ENCODE::Query");
    }
    // The frame description is echoed from the parameters, so the surfaces the encoder allocates
    // get the aligned size it asked for. The suggested count is the one value a test varies; the
    // minimum stays 1.
    mfxStatus QueryIOSurf(mfxVideoParam* par, mfxFrameAllocRequest* request) override {
        *request = mfxFrameAllocRequest{};
        request->Info = par->mfx.FrameInfo;
        request->NumFrameMin = 1;
        request->NumFrameSuggested = suggested;
        request->Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET;
        return mfx_.Answer("ENCODE::QueryIOSurf");
    }
    // Records the parameters before the answer is known, so a failed Init leaves an entry as well.
    // The extension records are copied by value, since the array and what it points to belong to
    // the caller and may be gone when the test looks.
    mfxStatus Init(mfxVideoParam* par) override {
        Recorded r;
        r.param = *par;
        for (mfxU16 i = 0; i < par->NumExtParam; ++i) {
            const mfxExtBuffer* b = par->ExtParam[i];
            r.extIds.push_back(b->BufferId);
            r.extSizes.push_back(b->BufferSz);
            if (b->BufferId == MFX_EXTBUFF_CODING_OPTION2)
                r.option2 = *reinterpret_cast<const mfxExtCodingOption2*>(b);
            if (b->BufferId == MFX_EXTBUFF_HEVC_PARAM) r.hevc = *reinterpret_cast<const mfxExtHEVCParam*>(b);
        }
        // The copy would otherwise keep a pointer into the caller's memory. NumExtParam is left as
        // it was, so the ids and sizes gathered above are what to read, not the copied parameters.
        r.param.ExtParam = nullptr;
        inits.push_back(r);
        const mfxStatus st = mfx_.Answer("ENCODE::Init");
        // Warnings are positive and errors negative, so an Init that ends with a warning such as
        // partial acceleration leaves the engine initialised and a later Close succeeds.
        initialised_ = st >= MFX_ERR_NONE;
        return st;
    }
    // Gives back the parameters of the latest Init with the buffer size replaced: the encoder
    // asked for 1024, the engine reports 4. The whole structure is overwritten, including the
    // extension pointer, which becomes null.
    mfxStatus GetVideoParam(mfxVideoParam* par) override {
        *par = inits.empty() ? mfxVideoParam{} : inits.back().param;
        par->mfx.BufferSizeInKB = bufferKB;
        return mfx_.Answer("ENCODE::GetVideoParam");
    }
    // Answers in a fixed order: a scripted status first, then an armed failure, then the buffer
    // check, and only then a record. A submission that stops early leaves the bitstream, the frame
    // types and the sync point untouched, so the encoder can submit the same picture again.
    mfxStatus EncodeFrameAsync(mfxEncodeCtrl* ctrl, mfxFrameSurface1* surface, mfxBitstream* bs,
                               mfxSyncPoint* syncp) override {
        // Asked before the script is looked at, so each submission is counted and an armed
        // exception is thrown even when a scripted status decides the result.
        const mfxStatus armed = mfx_.Answer("ENCODE::EncodeFrameAsync");
        if (!script.empty()) {
            // A scripted MFX_ERR_NONE does not return here but goes on to encode, and it overrides
            // an armed failure for that one submission.
            const mfxStatus st = script.front();
            script.erase(script.begin());
            if (st != MFX_ERR_NONE) return st;  // busy or kept: nothing written, no sync point
        } else if (armed != MFX_ERR_NONE) {
            return armed;
        }
        constexpr mfxU32 kRecord = 3;
        // With an empty bitstream this is 0 < 0 + 0 + 3, so a first submission without a buffer is
        // turned away. The check comes before the frame type is recorded, so the repeat with a
        // larger buffer does not list the picture twice.
        if (bs->MaxLength < bs->DataOffset + bs->DataLength + kRecord) return MFX_ERR_NOT_ENOUGH_BUFFER;
        // 0xFFFF stands for a submission without a control record. The tests expect 0 for ordinary
        // pictures, so the encoder must pass a control record with those too.
        frameTypes.push_back(ctrl ? ctrl->FrameType : 0xFFFF);
        // The allocator fills a pair of handles through a plain handle pointer, hence the cast.
        // The texture is the first of the pair; going through the allocator proves that the
        // surface's memory id leads to the texture the source drew into.
        mfxHDLPair pair{};
        EXPECT_EQ(mfx_.allocator->GetHDL(mfx_.allocator->pthis, surface->Data.MemId, reinterpret_cast<mfxHDL*>(&pair)),
                  MFX_ERR_NONE);
        SimTexture* texture = SimTextureOf(static_cast<ID3D11Texture2D*>(pair.first));
        // New data goes after what the bitstream already holds, as the real engine does. If the
        // encoder did not set DataLength back to 0 after an output, the next output would begin
        // with the old record.
        mfxU8* out = bs->Data + bs->DataOffset + bs->DataLength;
        out[0] = kPayloadMark;
        out[1] = static_cast<mfxU8>(ctrl ? ctrl->FrameType : 0);
        out[2] = texture ? texture->Row(0)[0] : 0;
        bs->DataLength += kRecord;
        // The QP is written only if the encoder attached a frame information record to the
        // bitstream, so a QP that reaches the sink shows that the record was attached and read.
        for (mfxU16 i = 0; i < bs->NumExtParam; ++i)
            if (bs->ExtParam[i]->BufferId == MFX_EXTBUFF_ENCODED_FRAME_INFO)
                reinterpret_cast<mfxExtAVCEncodedFrameInfo*>(bs->ExtParam[i])->QP = qp;
        *syncp = reinterpret_cast<mfxSyncPoint>(&syncToken_);
        // Returned after the sync point is set, so a warning here comes with output, unlike a
        // scripted warning, which comes without any.
        return answerWithSync;
    }

    struct Recorded {
        mfxVideoParam param{};
        std::vector<mfxU32> extIds, extSizes;
        mfxExtCodingOption2 option2{};
        mfxExtHEVCParam hevc{};
    };
    std::vector<Recorded> inits;
    std::vector<mfxU16> frameTypes;
    // Taken from the front, one for each submission; once it is empty, the armed answers apply
    // again.
    std::vector<mfxStatus> script;  // answers of the next submissions, before any encoding
    mfxU16 suggested = 2;
    mfxU16 bufferKB = 4;
    mfxU16 qp = 27;
    mfxStatus answerWithSync = MFX_ERR_NONE;

private:
    SimMfx& mfx_;
    bool initialised_ = false;
    // Only its address matters: it serves as a sync point that is not null.
    int syncToken_ = 0;
};

// Hands the encoder a simulated engine in place of the library's and remembers it, so a test can
// set its answers after Init and read what it recorded.
class SimEncodeMfx : public SimMfx {
public:
    MFXVideoENCODE* NewEncode(MFXVideoSession&) override {
        encode = new SimEncode(*this);
        encodes.push_back(encode);
        return encode;
    }
    SimEncode* encode = nullptr;  // the last one made; owned by the encoder
    // Grows by one for each engine made. Earlier entries may already have been destroyed by their
    // encoder, so the tests use only the size and reach the living engine through the pointer
    // above.
    std::vector<SimEncode*> encodes;
};

// The source's side: draws a numbered picture into the texture it is given and
// keeps what it is handed back.
class SourceSink : public EncodedOutputSink {
public:
    // The texture is noted before the answer is given, so a refused request still shows that the
    // source was asked. A non-zero answer leaves the texture and the picture count alone.
    i32 GetInputTexture(ID3D11Texture2D* dst, POINTL*, const StopFlag*) override {
        textures.push_back(dst);
        if (answer != 0) return answer;
        SimTexture* t = SimTextureOf(dst);
        if (!t) return VideoStatus::CaptureFailed;
        // Counted before drawing, so the first picture is filled with 10 and the second with 20.
        // Only the first row is filled, which is enough because the simulated engine reads just
        // its first byte.
        ++pictures;
        std::memset(t->Row(0), static_cast<int>(pictures * 10), t->RowBytes());
        return 0;
    }

    u32 pictures = 0;
    std::vector<ID3D11Texture2D*> textures;
};

// Holds one encoder with its simulated library, sink and log. The encoder keeps pointers to the
// others, so it is declared after them and is destroyed first; a test that uses its own library or
// sink has to keep the same order.
class IntelEncoderTest : public GpuDeviceTest {
protected:
    // The owner and the log callback share this key, which is how the encoder's lines reach the
    // log of this test.
    static constexpr u32 kKey = 0x1E7E1;
    void SetUp() override {
        GpuDeviceTest::SetUp();
        // The usable flags belong to the process, not to an encoder. They are reset before and
        // after each test, or one failed Init would make later tests fail before the engine is
        // opened.
        ResetHwCodecUsable();
        VcRegisterLogCallback(kKey, &LogCapture::Callback, &log);
        context = gpu.context.Get();
    }
    void TearDown() override {
        // The encoder goes first, while the callback, the log and the device it uses are still
        // there.
        encoder.reset();
        VcUnregisterCallbacks(kKey);
        ResetHwCodecUsable();
        GpuDeviceTest::TearDown();
    }
    // Replaces the fixture's encoder, so a reference from an earlier call is no longer valid. A
    // null argument selects the fixture's own object; a test of a null context or sink therefore
    // constructs the encoder itself.
    CVideoEncoderHwIntel& Make(ID3D11DeviceContext* ctx = nullptr, IMfxLibrary* library = nullptr) {
        encoder = std::make_unique<CVideoEncoderHwIntel>(gpu.device.Get(), ctx ? ctx : context, &owner, &sink,
                                                         library ? library : &mfx);
        return *encoder;
    }
    // A ready encoder for a small H.264 picture.
    CVideoEncoderHwIntel& Ready(u32 codec = H264) {
        // A failed Init is reported with EXPECT_TRUE, as ASSERT_TRUE cannot be used in a function
        // that returns a value.
        CVideoEncoderHwIntel& e = Make();
        const VideoEncoderParams p = Params(codec, 64, 32);
        EXPECT_TRUE(e.Init(&p));
        return e;
    }
    // Whether the source's immediate context has multithread protection on.
    bool Protected() {
        // The query adds a reference, which the holder releases. Without it the live object counts
        // compared in other tests would drift.
        ComRef<ID3D10Multithread> multithread;
        EXPECT_EQ(context->QueryInterface(IID_PPV_ARGS(multithread.Out())), S_OK);
        return multithread && multithread->GetMultithreadProtected();
    }
    static std::vector<int> Cleared() { return ClearedHwCodecs(); }

    CVideoObject owner{kKey};
    LogCapture log;
    SourceSink sink;
    SimEncodeMfx mfx;
    ID3D11DeviceContext* context = nullptr;  // the immediate context of the source's device
    std::unique_ptr<CVideoEncoderHwIntel> encoder;
    StopFlag stop{false};
};

constexpr int kIntelH265 = static_cast<int>(HwCodec::IntelEncodeH265);
constexpr int kIntelH264 = static_cast<int>(HwCodec::IntelEncodeH264);

}  // namespace

TEST(IntelFrameRate, WholeNtscAndOtherRates) {
    // Whole rates go over 1 and the NTSC rates over 1001: 29.97 becomes 30000/1001. Other rates
    // are scaled by 10000 and not reduced, so 12.5 gives 125000/10000 and 0.5 gives 5000/10000.
    const struct {
        double rate;
        u32 n, d;
    } cases[] = {{60, 60, 1}, {30, 30, 1}, {1, 1, 1}, {29.97, 30000, 1001}, {59.94, 60000, 1001},
                 {23.976, 24000, 1001}, {12.5, 125000, 10000}, {0.5, 5000, 10000}};
    for (const auto& c : cases) {
        u32 n = 0, d = 0;
        EXPECT_EQ(ConvertFrameRate(c.rate, &n, &d), 0) << c.rate;
        EXPECT_EQ(n, c.n) << c.rate;
        EXPECT_EQ(d, c.d) << c.rate;
    }
    u32 n = 0;
    // Either missing result pointer gives -2, whichever of the two it is.
    EXPECT_EQ(ConvertFrameRate(60, &n, nullptr), -2);
    EXPECT_EQ(ConvertFrameRate(60, nullptr, &n), -2);
}

// What the engine is given, by codec and size.
TEST_F(IntelEncoderTest, RecordsTheSettingsPerCodecAndSize) {
    // Sides are rounded up to a multiple of 16: 1080 to 1088, 1368 to 1376. A gop of 0 becomes
    // 0xFFFF. The rates pass through 16-bit fields and wrap: 70000 arrives as 4464, 100000 as
    // 34464 and 65536 as 0, while 65535 still fits. For the levels, 1920x1080 is 2073600 pixels,
    // below 0x220000 (2228224), and 2560x1440 is 3686400, above it.
    const struct {
        u32 codec, width, height, gop, rate, peak;
        mfxU32 codecId;
        mfxU16 profile, level, rateControl, alignedW, alignedH, gopSize, targetKbps, maxKbps;
        bool hevcParam;
    } cases[] = {
        {H264, 1920, 1080, 0, 10000, 15000, MFX_CODEC_AVC, 66, 42, 14, 1920, 1088, 0xFFFF, 10000, 15000, false},
        {H264, 2560, 1440, 300, 70000, 100000, MFX_CODEC_AVC, 100, 51, 14, 2560, 1440, 300, 4464, 34464, false},
        {H264, 1368, 768, 60, 8000, 9000, MFX_CODEC_AVC, 66, 42, 14, 1376, 768, 60, 8000, 9000, false},
        {H265, 1368, 768, 0, 8000, 9000, MFX_CODEC_HEVC, 1, 41, 2, 1376, 768, 0xFFFF, 8000, 9000, true},
        {H265, 1920, 1080, 0, 8000, 9000, MFX_CODEC_HEVC, 1, 41, 2, 1920, 1088, 0xFFFF, 8000, 9000, true},
        {H265, 3840, 2160, 120, 65535, 65536, MFX_CODEC_HEVC, 1, 51, 2, 3840, 2160, 120, 65535, 0, false},
        {H265, 1280, 720, 0, 8000, 9000, MFX_CODEC_HEVC, 1, 41, 2, 1280, 720, 0xFFFF, 8000, 9000, false},
        // 0x220000 pixels exactly is still the smaller level.
        {H264, 2048, 1088, 0, 8000, 9000, MFX_CODEC_AVC, 66, 42, 14, 2048, 1088, 0xFFFF, 8000, 9000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codec) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        // A new library for each case, so the engine's list of Init calls starts empty and the
        // counts below belong to this case alone.
        SimEncodeMfx library;
        CVideoEncoderHwIntel& e = Make(nullptr, &library);
        VideoEncoderParams p = Params(c.codec, c.width, c.height);
        p.gop = c.gop;
        p.bitrateKbps = c.rate;
        p.peakBitrateKbps = c.peak;
        p.frameRate = 30;
        p.minQp = 12;
        p.maxQp = 44;
        ASSERT_TRUE(e.Init(&p));
        // One Init of the encoder initialises the engine exactly once; the settings are not tried
        // out with further Init calls.
        ASSERT_EQ(library.encode->inits.size(), 1u);
        const SimEncode::Recorded& r = library.encode->inits[0];
        const mfxVideoParam& v = r.param;
        EXPECT_EQ(v.AsyncDepth, 1);
        EXPECT_EQ(v.IOPattern, MFX_IOPATTERN_IN_VIDEO_MEMORY);
        EXPECT_EQ(v.mfx.CodecId, c.codecId);
        EXPECT_EQ(v.mfx.TargetUsage, 7);
        EXPECT_EQ(v.mfx.GopPicSize, c.gopSize);
        EXPECT_EQ(v.mfx.GopRefDist, 1);
        EXPECT_EQ(v.mfx.GopOptFlag, 3);
        EXPECT_EQ(v.mfx.IdrInterval, 0);
        EXPECT_EQ(v.mfx.RateControlMethod, c.rateControl);
        EXPECT_EQ(v.mfx.BufferSizeInKB, 1024);
        EXPECT_EQ(v.mfx.TargetKbps, c.targetKbps);
        EXPECT_EQ(v.mfx.MaxKbps, c.maxKbps);
        EXPECT_EQ(v.mfx.NumSlice, 1);
        EXPECT_EQ(v.mfx.NumRefFrame, 1);
        EXPECT_EQ(v.mfx.CodecProfile, c.profile);
        EXPECT_EQ(v.mfx.CodecLevel, c.level);
        const mfxFrameInfo& f = v.mfx.FrameInfo;
        EXPECT_EQ(f.FourCC, MFX_FOURCC_NV12);
        EXPECT_EQ(f.ChromaFormat, MFX_CHROMAFORMAT_YUV420);
        EXPECT_EQ(f.PicStruct, MFX_PICSTRUCT_PROGRESSIVE);
        // The surface has the aligned size, while the crop below keeps the picture's own. For
        // 1920x1080 the surface is 1088 high and the crop 1080, so the padding rows are not shown.
        EXPECT_EQ(f.Width, c.alignedW);
        EXPECT_EQ(f.Height, c.alignedH);
        EXPECT_EQ(f.CropX, 0);
        EXPECT_EQ(f.CropY, 0);
        EXPECT_EQ(f.CropW, c.width);
        EXPECT_EQ(f.CropH, c.height);
        EXPECT_EQ(f.FrameRateExtN, 30u);
        EXPECT_EQ(f.FrameRateExtD, 1u);
        // Extension records: coding options always, the H.265 size record when a side is 8 short.
        std::vector<mfxU32> ids{MFX_EXTBUFF_CODING_OPTION2}, sizes{68};
        // In this table the record is expected for H.265 where rounding changed a side. 3840x2160
        // and 1280x720 are multiples of 16 already and go without it, as does H.264 at 1368x768.
        if (c.hevcParam) {
            ids.push_back(MFX_EXTBUFF_HEVC_PARAM);
            sizes.push_back(256);
        }
        // Compared as lists, so the order counts too: the coding options come first.
        EXPECT_EQ(r.extIds, ids);
        EXPECT_EQ(r.extSizes, sizes);
        EXPECT_EQ(r.option2.ExtBRC, MFX_CODINGOPTION_ON);
        const mfxU8 mins[3] = {r.option2.MinQPI, r.option2.MinQPP, r.option2.MinQPB};
        const mfxU8 maxs[3] = {r.option2.MaxQPI, r.option2.MaxQPP, r.option2.MaxQPB};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(mins[k], 12);
            EXPECT_EQ(maxs[k], 44);
        }
        if (c.hevcParam) {
            // The record carries the size before rounding, 1368 and not 1376, so the stream
            // describes the real picture although the surface is larger.
            EXPECT_EQ(r.hevc.PicWidthInLumaSamples, c.width);
            EXPECT_EQ(r.hevc.PicHeightInLumaSamples, c.height);
        }
        // The session: any hardware implementation through Direct3D 11, API 1.0,
        // GPU copy, bound to the source's device, with the engine's own allocator.
        ASSERT_EQ(library.initParams.size(), 1u);
        EXPECT_EQ(library.initParams[0].Implementation, 0x304);
        EXPECT_EQ(library.initParams[0].Version.Major, 1);
        EXPECT_EQ(library.initParams[0].Version.Minor, 0);
        EXPECT_EQ(library.initParams[0].ExternalThreads, 0);
        EXPECT_EQ(library.initParams[0].GPUCopy, 1);
        EXPECT_EQ(library.handleType, MFX_HANDLE_D3D11_DEVICE);
        EXPECT_EQ(library.handle, static_cast<mfxHDL>(gpu.device.Get()));
        EXPECT_EQ(library.allocator, static_cast<mfxFrameAllocator*>(e.frameAllocator));
        EXPECT_TRUE(Protected());
        EXPECT_EQ(e.params.width, c.width);
        // The encoder points at this round's library, so it has to be destroyed before the library
        // goes out of scope. Only then can the session count be checked for 0.
        encoder.reset();
        EXPECT_EQ(library.openSessions, 0);
    }
    EXPECT_TRUE(Cleared().empty());
}

TEST_F(IntelEncoderTest, FrameRatesReachTheEngineAsFractions) {
    CVideoEncoderHwIntel& e = Make();
    VideoEncoderParams p = Params(H264, 64, 32);
    p.frameRate = 144;
    ASSERT_TRUE(e.Init(&p));
    EXPECT_EQ(mfx.encode->inits[0].param.mfx.FrameInfo.FrameRateExtN, 144u);
    EXPECT_EQ(mfx.encode->inits[0].param.mfx.FrameInfo.FrameRateExtD, 1u);
}

// The input surfaces: as many textures on the source's device as the engine
// suggests, each of the aligned size, and the source draws into the first.
TEST_F(IntelEncoderTest, AllocatesTheSuggestedSurfacesOnTheSourcesDevice) {
    CVideoEncoderHwIntel& e = Make();
    const VideoEncoderParams p = Params(H264, 100, 50);
    ASSERT_TRUE(e.Init(&p));
    EXPECT_TRUE(log.Contains("[EncIntel] suggested frames 2"));
    EXPECT_TRUE(log.Contains("[EncIntel] impl 0x00000302"));
    // Stops the test on a mismatch, because the loop below indexes the surfaces by this count.
    ASSERT_EQ(e.surfaceCount, 2);
    EXPECT_EQ(e.tasks.size(), 2u);
    for (int i = 0; i < e.surfaceCount; ++i) {
        mfxHDLPair pair{};
        ASSERT_EQ(e.frameAllocator->GetFrameHDL(e.surfaces[i].Data.MemId, &pair), MFX_ERR_NONE);
        auto* texture = static_cast<ID3D11Texture2D*>(pair.first);
        D3D11_TEXTURE2D_DESC d{};
        texture->GetDesc(&d);
        EXPECT_EQ(d.Format, DXGI_FORMAT_NV12);
        // 100 and 50 round up to 112 and 64, while the crop checked below stays at 100.
        EXPECT_EQ(d.Width, 112u);
        EXPECT_EQ(d.Height, 64u);
        ComRef<ID3D11Device> on;
        texture->GetDevice(on.Out());
        EXPECT_EQ(on.Get(), gpu.device.Get());
        EXPECT_EQ(e.surfaces[i].Info.CropW, 100);
    }
    // One picture is enough: no surface is in use yet, so the first one is chosen and its texture
    // must be the one the source received.
    ASSERT_TRUE(e.Encode(&stop));
    mfxHDLPair first{};
    e.frameAllocator->GetFrameHDL(e.surfaces[0].Data.MemId, &first);
    ASSERT_EQ(sink.textures.size(), 1u);
    EXPECT_EQ(sink.textures[0], first.first);
}

TEST_F(IntelEncoderTest, RefusesWhatQuickSyncDoesNotEncodeWithoutTouchingTheEngine) {
    // The unsupported chroma is tried with both codecs, then an unsupported codec, then two values
    // without a name, which must still give a readable line instead of failing on the lookup.
    const struct {
        u32 codec, chroma;
        const char* line;
    } cases[] = {{H264, Y444, "[EncIntel] not support H264-444"},
                 {H265, Y444, "[EncIntel] not support H265-444"},
                 {VideoCodec::Raw, Y420, "[EncIntel] not support RAW-420"},
                 {7, 9, "[EncIntel] not support Unknown-Unknown"}};
    for (const auto& c : cases) {
        CVideoEncoderHwIntel& e = Make();
        const VideoEncoderParams p = Params(c.codec, 64, 32, c.chroma);
        EXPECT_FALSE(e.Init(&p)) << c.line;
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
    // Checked once after the loop, since all four encoders share the fixture's library: none of
    // them made a single call.
    EXPECT_TRUE(mfx.calls.empty());
    EXPECT_TRUE(Cleared().empty()) << "no flag exists for these";
}

// A failure of H.264 takes both configurations of the encoder, one of H.265
// only H.265; the decoder's and other makers' flags stay.
TEST_F(IntelEncoderTest, AFailedInitClearsItsConfigurationsFlags) {
    const struct {
        u32 codec;
        std::vector<int> cleared;
    } cases[] = {{H265, {kIntelH265}}, {H264, {kIntelH265, kIntelH264}}};
    for (const auto& c : cases) {
        // Needed in each round: a flag cleared by the round before would show up in this round's
        // list and could end Init before the armed InitEx failure is reached.
        ResetHwCodecUsable();
        mfx.fail["InitEx"] = MFX_ERR_UNSUPPORTED;
        CVideoEncoderHwIntel& e = Make();
        const VideoEncoderParams p = Params(c.codec, 64, 32);
        EXPECT_FALSE(e.Init(&p));
        EXPECT_EQ(Cleared(), c.cleared);
    }
}

TEST_F(IntelEncoderTest, AClearedFlagFailsBeforeTheEngineIsOpened) {
    // Clears a single configuration, as an earlier failure in the process would, without any
    // encoder having run.
    ClearHwCodec(HwVendor::Intel, HwDirection::Encode, H265, Y420);
    CVideoEncoderHwIntel& e = Make();
    VideoEncoderParams p = Params(H265, 64, 32);
    EXPECT_FALSE(e.Init(&p));
    EXPECT_TRUE(log.Contains("[EncIntel] pre-detect, not support H265-420"));
    EXPECT_EQ(mfx.Count("InitEx"), 0);
    // H.264 is still usable.
    p.codec = H264;
    // The same object is used again: a refused Init leaves the encoder fit for another one with a
    // different codec.
    EXPECT_TRUE(e.Init(&p));
}

TEST_F(IntelEncoderTest, ANullSinkOrRecordFails) {
    // Constructed here because Make always passes the fixture's sink.
    CVideoEncoderHwIntel e(gpu.device.Get(), context, &owner, nullptr, &mfx);
    const VideoEncoderParams p = Params(H264, 64, 32);
    EXPECT_FALSE(e.Init(&p));
    EXPECT_EQ(Cleared(), (std::vector<int>{kIntelH265, kIntelH264})) << "a null sink clears as any failure";
    // Clears away the marks of the first encoder, so the empty list below speaks for the null
    // record alone. Without a record there is no codec to tell which flags to clear.
    ResetHwCodecUsable();
    CVideoEncoderHwIntel& f = Make();
    EXPECT_FALSE(f.Init(nullptr));
    EXPECT_TRUE(Cleared().empty()) << "nothing to clear without a record";
    EXPECT_TRUE(mfx.calls.empty());
}

// Every set-up call that fails: its line, the status and a number naming the
// call; the encoder holds nothing afterwards.
TEST_F(IntelEncoderTest, EachSetUpFailureIsLoggedAndLeavesNothing) {
    // Statuses are logged as 32-bit hexadecimal, so MFX_ERR_UNSUPPORTED, which is -3, reads
    // 0xFFFFFFFD and a warning of 5 reads 0x00000005. QueryIOSurf fails even on a warning, unlike
    // Query, whose warning is accepted in the next test.
    const struct {
        const char* call;
        mfxStatus status;
        const char* line;
    } cases[] = {
        {"InitEx", MFX_ERR_UNSUPPORTED, "failed to init mfx session, 0xFFFFFFFD, "},
        {"QueryVersion", MFX_ERR_INVALID_HANDLE, "failed to get api version, 0xFFFFFFFA, "},
        {"QueryIMPL", MFX_ERR_UNKNOWN, "failed to query IMPL type, 0xFFFFFFFF, "},
        {"SetHandle", MFX_ERR_UNDEFINED_BEHAVIOR, "failed to set d3d device to mfx session, 0xFFFFFFF0, "},
        {"SetFrameAllocator", MFX_ERR_NULL_PTR, "failed to set frame allocator to mfx session, 0xFFFFFFFE, "},
        {"ENCODE::Close", MFX_ERR_UNKNOWN, "failed to close old enc, 0xFFFFFFFF, "},
        {"ENCODE::Query", MFX_ERR_INVALID_VIDEO_PARAM, "failed to query new enc param, 0xFFFFFFF1, "},
        {"ENCODE::QueryIOSurf", MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, "failed to query io surf, 0x00000005, "},
        {"ENCODE::Init", MFX_ERR_INVALID_VIDEO_PARAM, "failed to init new enc, 0xFFFFFFF1, "},
        // Warnings other than partial acceleration fail the engine's Init.
        {"ENCODE::Init", MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, "failed to init new enc, 0x00000005, "},
    };
    std::vector<std::string> numbers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The case before cleared the H.264 flag. Left that way, Init would stop at the flag and
        // the call under test would never be made.
        ResetHwCodecUsable();
        log.Clear();
        SimEncodeMfx library;
        library.fail[c.call] = c.status;
        CVideoEncoderHwIntel& e = Make(nullptr, &library);
        const VideoEncoderParams p = Params(H264, 64, 32);
        EXPECT_FALSE(e.Init(&p));
        std::string found;
        for (const std::string& l : log.Lines())
            if (l.rfind(std::string("[EncIntel] ") + c.line, 0) == 0) found = l;
        ASSERT_FALSE(found.empty()) << c.line;
        // Takes the text after the last comma, which is the number naming the call.
        numbers.push_back(found.substr(found.rfind(", ") + 2));
        // Whichever call failed, whatever had been built by then must be released and its pointer
        // set to null, from the session on its own after InitEx up to the surfaces after the
        // engine's Init.
        EXPECT_EQ(e.videoSession, nullptr);
        EXPECT_EQ(e.videoEncode, nullptr);
        EXPECT_EQ(e.frameAllocator, nullptr);
        EXPECT_EQ(e.surfaces, nullptr);
        EXPECT_TRUE(e.tasks.empty());
        EXPECT_EQ(library.openSessions, 0);
        EXPECT_EQ(Cleared(), (std::vector<int>{kIntelH265, kIntelH264}));
        encoder.reset();
    }
    // The first eight calls differ, so each line names its own.
    std::vector<std::string> distinct(numbers.begin(), numbers.begin() + 9);
    // Sorted first because std::unique only finds equal neighbours. The tenth number is left out,
    // since it comes from the same call as the ninth and would repeat it.
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
}

TEST_F(IntelEncoderTest, WarningsThatTheEngineAllowsPass) {
    // The two warnings are accepted for different reasons: Query has corrected the parameters in
    // place, and partial acceleration still gives a working engine. The same Query warning from
    // the engine's Init is a failure.
    mfx.fail["ENCODE::Query"] = MFX_WRN_INCOMPATIBLE_VIDEO_PARAM;  // corrected parameters
    mfx.fail["ENCODE::Init"] = MFX_WRN_PARTIAL_ACCELERATION;
    CVideoEncoderHwIntel& e = Make();
    const VideoEncoderParams p = Params(H264, 64, 32);
    EXPECT_TRUE(e.Init(&p));
}

TEST_F(IntelEncoderTest, TooFewSuggestedFramesFail) {
    // An engine that suggests no input frame at all.
    class NoFrames : public SimEncodeMfx {
    public:
        MFXVideoENCODE* NewEncode(MFXVideoSession& s) override {
            // The base makes and records the engine, and the count is changed before the encoder
            // gets to ask for it.
            SimEncodeMfx::NewEncode(s);
            encode->suggested = 0;
            return encode;
        }
    } none;
    CVideoEncoderHwIntel g(gpu.device.Get(), context, &owner, &sink, &none);
    const VideoEncoderParams p = Params(H264, 64, 32);
    EXPECT_FALSE(g.Init(&p));
    // The status in the line is 0 because the query itself succeeded; it is the suggested count
    // that is refused.
    EXPECT_TRUE(log.Contains("[EncIntel] the num of frames is too small, 0 < 1, 0x00000000, "));
}

TEST_F(IntelEncoderTest, AContextWithoutMultithreadProtectionFails) {
    SimFaults::Arm("ID3D11DeviceContext::QueryInterface(ID3D10Multithread)", 1, E_NOINTERFACE, -1);
    CVideoEncoderHwIntel& e = Make();
    const VideoEncoderParams p = Params(H264, 64, 32);
    EXPECT_FALSE(e.Init(&p));
    EXPECT_TRUE(log.Contains("[EncIntel] failed to set multithread protected, "));
    // Protection is switched on before the device is handed to the session, because from then on
    // the engine may use the device from its own threads. If that fails, the session must not get
    // the device.
    EXPECT_EQ(mfx.Count("SetHandle"), 0);
    CVideoEncoderHwIntel none(gpu.device.Get(), nullptr, &owner, &sink, &mfx);
    EXPECT_FALSE(none.Init(&p));
}

TEST_F(IntelEncoderTest, AnExceptionInTheRuntimeFailsInitAsAnyFailure) {
    // The exception comes after the session was opened, so Init has to catch it and still close
    // the session, clear the flags and return false.
    mfx.throwOn = "ENCODE::Query";
    CVideoEncoderHwIntel& e = Make();
    const VideoEncoderParams p = Params(H264, 64, 32);
    EXPECT_FALSE(e.Init(&p));
    EXPECT_EQ(e.videoSession, nullptr);
    EXPECT_EQ(Cleared(), (std::vector<int>{kIntelH265, kIntelH264}));
    EXPECT_EQ(mfx.openSessions, 0);
}

// The first submission finds no buffer: the encoder asks the engine for its
// buffer size and gives a buffer of that many thousand bytes. The picture the
// source drew is the one submitted, and the output carries the engine's QP.
TEST_F(IntelEncoderTest, EncodesThePictureTheSourceDrew) {
    // Two pictures in a row: the first has to obtain a buffer, the second finds it in place.
    CVideoEncoderHwIntel& e = Ready();
    mfx.encode->qp = 31;
    ASSERT_TRUE(e.Encode(&stop));
    EXPECT_EQ(mfx.Count("ENCODE::GetVideoParam"), 1);
    // The engine reported 4, which is taken as 4 times 1000 bytes, not 4 times 1024.
    EXPECT_EQ(e.tasks[0]->bitstream.MaxLength, 4000u);
    ASSERT_EQ(sink.outputs.size(), 1u);
    const SourceSink::Output& o = sink.outputs[0];
    // The mark, then the key frame type of a first picture, then the 10 that the source drew.
    EXPECT_EQ(o.bytes, (std::vector<u8>{kPayloadMark, 0xC1, 10}));
    EXPECT_EQ(o.qp, 31);
    EXPECT_LE(o.tStart, o.tInput);
    // A single wait of 10000 milliseconds for the one picture; the submission turned away for lack
    // of a buffer is not waited for.
    EXPECT_EQ(mfx.syncWaits, std::vector<mfxU32>{10000});
    EXPECT_EQ(e.framesSubmitted, 1u);
    EXPECT_EQ(e.framesOutput, 1u);
    // The task is left ready for its next use: with data still counted the next record would be
    // appended, and a sync point that is not null would mark it as still in flight.
    EXPECT_EQ(e.tasks[0]->bitstream.DataLength, 0u);
    EXPECT_EQ(e.tasks[0]->syncPoint, nullptr);
    ASSERT_TRUE(e.Encode(&stop));
    ASSERT_EQ(sink.outputs.size(), 2u);
    EXPECT_EQ(sink.outputs[1].bytes, (std::vector<u8>{kPayloadMark, 0, 20}));
    EXPECT_EQ(mfx.Count("ENCODE::GetVideoParam"), 1) << "the buffer is kept";
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(IntelEncoderTest, AnEngineWithoutFrameInformationGivesQpMinusOne) {
    CVideoEncoderHwIntel& e = Ready();
    // A QP of 0 in the record is taken as no information, so the sink gets -1 and not a quality
    // value that looks real.
    mfx.encode->qp = 0;
    ASSERT_TRUE(e.Encode(&stop));
    ASSERT_EQ(sink.outputs.size(), 1u);
    EXPECT_EQ(sink.outputs[0].qp, -1);
}

// The first picture after every Init is an IDR picture, and so is every
// picture after a request; the request is served once.
TEST_F(IntelEncoderTest, KeyFramesFirstAfterEveryInitAndOnRequest) {
    CVideoEncoderHwIntel& e = Ready();
    const mfxU16 kIdr = MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR;
    ASSERT_EQ(kIdr, 0xC1);
    // Two reasons for a key frame fall on one picture here. The request must be used up by it, or
    // the second picture would be a key frame as well.
    e.forceKeyFrame = true;  // a request before the first picture is served by it
    ASSERT_TRUE(e.Encode(&stop));
    ASSERT_TRUE(e.Encode(&stop));
    e.forceKeyFrame = true;
    ASSERT_TRUE(e.Encode(&stop));
    EXPECT_FALSE(e.forceKeyFrame);
    ASSERT_TRUE(e.Encode(&stop));
    // The list holds one entry for each picture although the first was submitted twice, as the
    // attempt without a buffer is not recorded.
    EXPECT_EQ(mfx.encode->frameTypes, (std::vector<mfxU16>{kIdr, 0, kIdr, 0}));

    // Init on the same object makes a new engine, and the fixture's pointer moves to it. Its frame
    // types therefore start from nothing, and the encoder's count from 0.
    const VideoEncoderParams p = Params(H264, 80, 48);
    ASSERT_TRUE(e.Init(&p));
    EXPECT_EQ(e.framesSubmitted, 0u);
    ASSERT_TRUE(e.Encode(&stop));
    ASSERT_TRUE(e.Encode(&stop));
    EXPECT_EQ(mfx.encode->frameTypes, (std::vector<mfxU16>{kIdr, 0})) << "the new engine's first picture";
}

// A picture the engine keeps gives no output; it counts as pending until it
// comes out.
TEST_F(IntelEncoderTest, AKeptPictureSucceedsWithoutOutputAndIsPending) {
    CVideoEncoderHwIntel& e = Ready();
    // MFX_ERR_MORE_DATA means that the picture was taken but nothing came out. It is negative like
    // an error, so the encoder must tell it apart or the step would fail.
    mfx.encode->script = {MFX_ERR_MORE_DATA};
    ASSERT_TRUE(e.Encode(&stop));
    EXPECT_TRUE(sink.outputs.empty());
    EXPECT_TRUE(mfx.syncWaits.empty());
    // Pending pictures are the difference of the two counters: 1 - 0 here. After the second step
    // it is 2 - 1, since the simulated engine never gives out the picture it kept.
    EXPECT_EQ(static_cast<u32>(e.framesSubmitted - e.framesOutput), 1u);
    ASSERT_TRUE(e.Encode(&stop));
    EXPECT_EQ(sink.outputs.size(), 1u);
    EXPECT_EQ(e.framesSubmitted, 2u);
    EXPECT_EQ(e.framesOutput, 1u);
}

// A busy engine is asked again; a warning that comes with a sync point is a
// success. The picture counts once however often it was submitted.
TEST_F(IntelEncoderTest, BusyEngineIsAskedAgainAndThePictureCountsOnce) {
    CVideoEncoderHwIntel& e = Ready();
    // None of these brings a sync point, so each one means submitting the same picture again, even
    // the last, which is not the device-busy status.
    mfx.encode->script = {MFX_WRN_DEVICE_BUSY, MFX_WRN_DEVICE_BUSY, MFX_WRN_IN_EXECUTION};
    // Given only once the record is written. The encoder has to look at the sync point as well as
    // the status to tell this warning from the three above.
    mfx.encode->answerWithSync = MFX_WRN_INCOMPATIBLE_VIDEO_PARAM;
    ASSERT_TRUE(e.Encode(&stop));
    EXPECT_EQ(mfx.Count("ENCODE::EncodeFrameAsync"), 5) << "three warnings, the buffer, the picture";
    EXPECT_EQ(sink.outputs.size(), 1u);
    EXPECT_EQ(e.framesSubmitted, 1u);
}

TEST_F(IntelEncoderTest, StepFailuresReachTheHost) {
    // The failure of GetVideoParam is reached because a first picture always needs a buffer, and
    // it counts as a failed submission. For the wait, even the warning MFX_WRN_IN_EXECUTION is a
    // failure, as the output is not ready when the time has run out.
    const struct {
        const char* call;
        mfxStatus status;
        const char* line;
        i32 event;
    } cases[] = {
        {"ENCODE::EncodeFrameAsync", MFX_ERR_DEVICE_FAILED, "[EncIntel] failed to encode data, 0xFFFFFFEF", -202},
        {"ENCODE::GetVideoParam", MFX_ERR_NOT_INITIALIZED, "[EncIntel] failed to encode data, 0xFFFFFFF8", -202},
        {"SyncOperation", MFX_WRN_IN_EXECUTION, "[EncIntel] failed to sync output data, 0x00000001", -203},
        {"SyncOperation", MFX_ERR_GPU_HANG, "[EncIntel] failed to sync output data, 0xFFFFFFEB", -203},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        sink.events.clear();
        sink.outputs.clear();
        log.Clear();
        SimEncodeMfx library;
        CVideoEncoderHwIntel& e = Make(nullptr, &library);
        const VideoEncoderParams p = Params(H264, 64, 32);
        ASSERT_TRUE(e.Init(&p));
        // Armed only after Init has succeeded, so the failure falls in the step and not in the
        // set-up.
        library.fail[c.call] = c.status;
        EXPECT_FALSE(e.Encode(&stop));
        EXPECT_TRUE(log.Contains(c.line));
        EXPECT_EQ(sink.events, std::vector<i32>{c.event});
        EXPECT_TRUE(sink.outputs.empty());
        encoder.reset();
    }
}

TEST_F(IntelEncoderTest, NoTextureForTheSurfaceIsNoInputSurface) {
    CVideoEncoderHwIntel& e = Ready();
    // Without a memory id the allocator has no texture to give for the surface. The step ends
    // there, before the source is asked to draw.
    e.surfaces[0].Data.MemId = nullptr;
    EXPECT_FALSE(e.Encode(&stop));
    EXPECT_TRUE(log.Contains("[EncIntel] failed to get texture from allocator, 0x"));
    EXPECT_EQ(sink.events, std::vector<i32>{VideoStatus::NoInputSurface});
    EXPECT_TRUE(sink.textures.empty()) << "the source is not asked";
}

TEST_F(IntelEncoderTest, AFailedInputIsReportedUnlessStopping) {
    CVideoEncoderHwIntel& e = Ready();
    ExpectFailedInputReportedUnlessStopping(e, sink, stop);
    // The input comes before the submission, so in neither of the two steps was the engine given a
    // picture.
    EXPECT_EQ(mfx.Count("ENCODE::EncodeFrameAsync"), 0);
}

TEST_F(IntelEncoderTest, StoppingDuringTheSubmissionEndsWithoutAnEvent) {
    // Draws successfully and then raises the stop flag, so the flag changes between the input and
    // the submission. The check after the input has to catch it; one at the start of the step
    // would not.
    class StopOnInput : public SourceSink {
    public:
        i32 GetInputTexture(ID3D11Texture2D* dst, POINTL* c, const StopFlag* s) override {
            const i32 r = SourceSink::GetInputTexture(dst, c, s);
            // The interface passes the flag as const. The object behind it is the fixture's own
            // flag, which is not const, so writing to it through the cast is allowed.
            const_cast<StopFlag*>(s)->store(true);
            return r;
        }
    } stopping;
    CVideoEncoderHwIntel f(gpu.device.Get(), context, &owner, &stopping, &mfx);
    const VideoEncoderParams p = Params(H264, 64, 32);
    ASSERT_TRUE(f.Init(&p));
    // The step reports failure, yet the host hears nothing, because an ordinary stop is not an
    // error.
    EXPECT_FALSE(f.Encode(&stop));
    EXPECT_EQ(mfx.Count("ENCODE::EncodeFrameAsync"), 0);
    EXPECT_TRUE(stopping.events.empty());
    EXPECT_TRUE(stopping.outputs.empty());
}

TEST_F(IntelEncoderTest, AnExceptionInTheSubmissionIsASubmitFailure) {
    CVideoEncoderHwIntel& e = Ready();
    // Set after Init, so the first call to throw is the submission in Encode. The exception must
    // not leave the step; it becomes one event for the host.
    mfx.throwOn = "ENCODE::EncodeFrameAsync";
    EXPECT_FALSE(e.Encode(&stop));
    EXPECT_EQ(sink.events, std::vector<i32>{VideoStatus::SubmitFailed});
}

// On this machine the real library finds no GPU: the session does not open,
// Init fails with the session's line and both configurations are marked.
TEST_F(IntelEncoderTest, TheRealLibraryFailsWithoutTheGpu) {
    // No library is passed, so the encoder uses its default, the real one.
    CVideoEncoderHwIntel e(gpu.device.Get(), context, &owner, &sink);
    const VideoEncoderParams p = Params(H264, 1920, 1080);
    EXPECT_FALSE(e.Init(&p));
    bool found = false;
    for (const std::string& l : log.Lines())
        if (l.rfind("[EncIntel] failed to init mfx session, 0x", 0) == 0) {
            found = true;
            const std::string prefix = "[EncIntel] failed to init mfx session, 0x";
            // Reads the eight hexadecimal digits after the prefix. A value of 0x80000000 or more
            // is a negative status, which is an error and not a warning.
            const auto status = static_cast<u32>(std::stoul(l.substr(prefix.size(), 8), nullptr, 16));
            EXPECT_GE(status, 0x80000000u) << "an error of the library: " << l;
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(Cleared(), (std::vector<int>{kIntelH265, kIntelH264}));
    EXPECT_FALSE(Protected()) << "the device was not touched";
    // A second encoder of the process does not try again.
    CVideoEncoderHwIntel again(gpu.device.Get(), context, &owner, &sink);
    log.Clear();
    // The first encoder's failure cleared the flag, so this one is refused by the flag and the
    // library is not opened again.
    EXPECT_FALSE(again.Init(&p));
    EXPECT_TRUE(log.Contains("[EncIntel] pre-detect, not support H264-420"));
    EXPECT_EQ(e.type, static_cast<u32>(EncoderType::Intel));
}

// A second Init releases the first configuration before it builds the next; a
// failed one leaves nothing and the record of the last success.
TEST_F(IntelEncoderTest, ASecondInitReplacesTheFirstAndAFailedOneLeavesNothing) {
    // Counted before an encoder exists, as the level to return to once everything is released.
    const long bare = ComLiveObjects();
    CVideoEncoderHwIntel& e = Ready();
    const long withSurfaces = ComLiveObjects();
    EXPECT_GT(withSurfaces, bare) << "the input surfaces are textures";
    const VideoEncoderParams second = Params(H265, 1368, 768);
    ASSERT_TRUE(e.Init(&second));
    // One open session after two successful Inits shows that the first was closed, while the
    // engine count of 2 shows that nothing was reused.
    EXPECT_EQ(mfx.openSessions, 1);
    EXPECT_EQ(mfx.encodes.size(), 2u);
    EXPECT_EQ(mfx.encode->inits.back().param.mfx.CodecId, MFX_CODEC_HEVC);
    EXPECT_EQ(e.params.codec, H265);
    EXPECT_EQ(e.params.width, 1368u);
    // Fails late on purpose: by then the second configuration is gone and the third has a session,
    // which must be closed too.
    mfx.fail["ENCODE::QueryIOSurf"] = MFX_ERR_UNSUPPORTED;
    const VideoEncoderParams third = Params(H264, 640, 480);
    EXPECT_FALSE(e.Init(&third));
    EXPECT_EQ(mfx.openSessions, 0);
    EXPECT_EQ(ComLiveObjects(), bare) << "no texture of either configuration is left";
    // The parameters are stored only when Init succeeds, so after the failure they still describe
    // the second configuration although nothing of it is left. They do not tell whether the
    // encoder is ready.
    EXPECT_EQ(e.params.codec, H265);
    EXPECT_EQ(e.params.width, 1368u);
    EXPECT_EQ(e.surfaceCount, 0);
}
