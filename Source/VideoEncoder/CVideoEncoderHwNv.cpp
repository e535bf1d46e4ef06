/*
 * Encodes the source's pictures with an NVENC session on the source's device. Init replaces any
 * earlier session, starts from a preset, overrides its rate control and key-picture settings and
 * creates the encoder. Encode borrows the session's next input texture, has the source draw into
 * it, encodes it and passes each resulting packet to the sink. Failed set-ups and driver errors
 * also clear the usable flag of the codec and chroma pair, which Init checks before it opens a
 * session.
 */
#include "VideoEncoder/CVideoEncoderHwNv.h"

#include <algorithm>

#include "Interface/VideoLog.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "VideoEncoder/Nv/NvEncoderD3D11.h"
#include "VideoSource/SourceTime.h"

namespace {

constexpr const char* kTag = "EncNv";

// Bits per second from kbit/s; a rate beyond 32 bits is held at the largest.
u32 BitsPerSecond(u32 kbps) { return static_cast<u32>(std::min<u64>(u64{kbps} * 1000, 0xFFFFFFFFu)); }

}  // namespace

CVideoEncoderHwNv::CVideoEncoderHwNv(ID3D11Device* device, ID3D11DeviceContext* context, const CVideoObject* owner,
                                     IVideoEncoderEvent* sink)
    : CVideoEncoder(EncoderType::Nvidia, owner, sink), device(device), context(context) {}

CVideoEncoderHwNv::~CVideoEncoderHwNv() { EndSession(); }

// Does nothing without a session, so it can serve the destructor, a failed Init and the start of a
// new one alike. The driver's encoder is destroyed before the object that wraps it.
void CVideoEncoderHwNv::EndSession() {
    if (!nvEncoder) return;
    nvEncoder->DestroyEncoder();
    delete nvEncoder;
    nvEncoder = nullptr;
}

void CVideoEncoderHwNv::ClearFlags(u32 codec, u32 chroma) {
    ClearHwCodec(HwVendor::Nvidia, HwDirection::Encode, codec, chroma);
}

// Wraps InitImpl so that whatever way it fails, no half-built session is left behind and the flag
// is cleared. With a null p there is no configuration to clear.
bool CVideoEncoderHwNv::Init(const VideoEncoderParams* p) {
    bool ok = false;
    // The session's classes report failures as NVENCException, caught inside;
    // anything else that escapes the driver's calls (a fault inside the
    // driver) ends the set-up as a failure too.
    try {
        ok = InitImpl(p);
    } catch (...) {
        VideoLog(owner, kTag, "nv error, got exception");
        ok = false;
    }
    if (!ok) {
        EndSession();
        if (p) ClearFlags(p->codec, p->chroma);
    }
    return ok;
}

bool CVideoEncoderHwNv::InitImpl(const VideoEncoderParams* p) {
    // An encoder can be initialised again; the old session goes first, even if the new parameters
    // then turn out to be unusable.
    EndSession();
    if (!p || !sink) return false;

    // A negative index means the pair has no flag at all, so it must be ruled out before the index
    // is used on the array.
    const int flag = HwCodecIndex(HwVendor::Nvidia, HwDirection::Encode, p->codec, p->chroma);
    if (flag < 0) {
        VideoLog(owner, kTag, "not support %s-%s", CodecName(p->codec), ChromaName(p->chroma));
        return false;
    }
    if (g_hwCodecUsable[flag].load() == 0) {
        VideoLog(owner, kTag, "pre-detect, not support %s-%s", CodecName(p->codec), ChromaName(p->chroma));
        return false;
    }
    // The rate control divides by the frame rate.
    if (p->frameRate == 0) {
        VideoLog(owner, kTag, "invalid frame rate %u", p->frameRate);
        return false;
    }

    const bool h264 = p->codec == VideoCodec::H264;
    const bool yuv444 = p->chroma == VideoChroma::Yuv444;
    const GUID codecGuid = h264 ? NV_ENC_CODEC_H264_GUID : NV_ENC_CODEC_HEVC_GUID;
    try {
        // 4:4:4 pictures are handed over as 32-bit ARGB textures and 4:2:0 ones as NV12; the
        // source has to draw in the matching format.
        nvEncoder = new NvEncoderD3D11(device, p->width, p->height,
                                       yuv444 ? NV_ENC_BUFFER_FORMAT_ARGB : NV_ENC_BUFFER_FORMAT_NV12, 0);

        NV_ENC_INITIALIZE_PARAMS init{};
        init.version = NV_ENC_INITIALIZE_PARAMS_VER;
        NV_ENC_CONFIG config{};
        config.version = NV_ENC_CONFIG_VER;
        // init only points to config, so both must live until CreateEncoder has read them. The
        // defaults are written into config through this pointer, which is why all overrides come
        // after the preset call.
        init.encodeConfig = &config;
        if (yuv444)
            nvEncoder->CreateDefaultEncoderParams(&init, codecGuid, NV_ENC_PRESET_P3_GUID,
                                                  NV_ENC_TUNING_INFO_HIGH_QUALITY);
        else
            nvEncoder->CreateDefaultEncoderParams(&init, codecGuid, NV_ENC_PRESET_P1_GUID,
                                                  NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY);

        init.frameRateNum = p->frameRate;
        init.frameRateDen = 1;
        // A gop of 0 means no regular key pictures. The same value goes into idrPeriod below, so
        // that each regular intra picture is an IDR picture.
        const u32 gop = p->gop != 0 ? p->gop : NVENC_INFINITE_GOPLENGTH;
        config.gopLength = gop;
        // An interval of 1 leaves out B pictures, so a picture need not wait for a later one.
        config.frameIntervalP = 1;
        if (h264) {
            NV_ENC_CONFIG_H264& h = config.encodeCodecConfig.h264Config;
            h.idrPeriod = gop;
            h.h264VUIParameters.colourDescriptionPresentFlag = 1;
            h.h264VUIParameters.colourPrimaries = 2;
            h.h264VUIParameters.transferCharacteristics = 2;
            h.h264VUIParameters.colourMatrix = 0;
        } else {
            config.encodeCodecConfig.hevcConfig.idrPeriod = gop;
        }
        // Not every GPU can encode 4:4:4, so the driver is asked first. Returning here leaves the
        // session open, and Init closes it.
        if (yuv444) {
            if (nvEncoder->GetCapabilityValue(codecGuid, NV_ENC_CAPS_SUPPORT_YUV444_ENCODE) != 1) {
                VideoLog(owner, kTag, "device not support YUV444 encoding");
                return false;
            }
            // 3 is the 4:4:4 value of chroma_format_idc. Without it the ARGB input would be
            // encoded as 4:2:0.
            if (h264)
                config.encodeCodecConfig.h264Config.chromaFormatIDC = 3;
            else
                config.encodeCodecConfig.hevcConfig.chromaFormatIDC = 3;
        }

        NV_ENC_RC_PARAMS& rc = config.rcParams;
        rc.rateControlMode = NV_ENC_PARAMS_RC_VBR;
        rc.averageBitRate = BitsPerSecond(p->bitrateKbps);
        rc.maxBitRate = BitsPerSecond(p->peakBitrateKbps);
        // Five pictures' worth of bits at the average rate.
        const u64 perPicture = u64{rc.averageBitRate} * init.frameRateDen / init.frameRateNum;
        rc.vbvBufferSize = static_cast<u32>(std::min<u64>(5 * perPicture, 0xFFFFFFFFu));
        // The buffer starts full, so the first picture, a large IDR one, may spend all of it.
        rc.vbvInitialDelay = rc.vbvBufferSize;
        rc.enableMinQP = 1;
        rc.enableMaxQP = 1;
        rc.enableInitialRCQP = 1;
        rc.minQP = NV_ENC_QP{p->minQp, p->minQp, p->minQp};
        rc.maxQP = NV_ENC_QP{p->maxQp, p->maxQp, p->maxQp};
        rc.initialRCQP = NV_ENC_QP{p->qp, p->qp, p->qp};

        nvEncoder->CreateEncoder(&init);
    } catch (const NVENCException& e) {
        ClearFlags(p->codec, p->chroma);
        VideoLog(owner, kTag, "%s", e.what());
        return false;
    }
    // Kept only after success; Encode needs the codec and chroma to clear the right flag when a
    // picture fails.
    params = *p;
    firstPicture_ = true;
    return true;
}

// Catches what EncodeImpl does not: it handles NVENCException itself, and anything else ends here
// with the same event and the same cleared flag.
bool CVideoEncoderHwNv::Encode(const StopFlag* stop) {
    try {
        return EncodeImpl(stop);
    } catch (...) {
        VideoLog(owner, kTag, "nv error, got exception");
        if (sink) sink->OnEncoderEvent(VideoStatus::EncoderFailed);
        ClearFlags(params.codec, params.chroma);
        return false;
    }
}

bool CVideoEncoderHwNv::EncodeImpl(const StopFlag* stop) {
    const u64 tStart = CounterNow();
    if (!nvEncoder || !sink) return false;  // not ready: no session to encode with
    u64 tInput = 0;
    try {
        // The texture belongs to the session and is only lent for this picture. EncodeFrame below
        // encodes this same texture, so the drawing must be finished before that call.
        const NvEncInputFrame* input = nvEncoder->GetNextInputFrame();
        POINTL cursor{};
        const i32 code = sink->GetInputTexture(static_cast<ID3D11Texture2D*>(input->inputPtr), &cursor, stop);
        if (code != 0) return InputFailed(code, stop);
        tInput = CounterNow();

        // Both are read so that a request is consumed by the IDR picture that
        // a new session starts with.
        const bool requested = TakeKeyFrameRequest();
        const bool first = firstPicture_;
        firstPicture_ = false;
        NV_ENC_PIC_PARAMS pic{};
        pic.version = NV_ENC_PIC_PARAMS_VER;
        if (requested || first) pic.encodePicFlags = NV_ENC_PIC_FLAG_FORCEINTRA | NV_ENC_PIC_FLAG_FORCEIDR;

        // The vectors are members so that their storage can be reused; they are emptied first, or
        // the last picture's packets would be at risk of going out again.
        packets_.clear();
        packetQp_.clear();
        nvEncoder->EncodeFrame(packets_, packetQp_, &pic);
        ++framesSubmitted;
    } catch (const NVENCException& e) {
        ClearFlags(params.codec, params.chroma);
        VideoLog(owner, kTag, "%s", e.what());
        sink->OnEncoderEvent(VideoStatus::EncoderFailed);
        return false;
    }
    // One call may give no packet, one or several. All carry the times of this call, and a packet
    // without a QP entry is sent with -1.
    for (std::size_t i = 0; i < packets_.size(); ++i) {
        ++framesOutput;
        const i32 qp = i < packetQp_.size() ? packetQp_[i] : -1;
        sink->OnEncodedFrame(packets_[i].data(), static_cast<u32>(packets_[i].size()), tStart, tInput, qp, stop);
    }
    return true;
}
