/*
 * Decodes H.264 and H.265 4:2:0 through the AMF runtime and hands pictures on as NV12 in host
 * memory. Open builds factory, context and component in that order and turns every failure into
 * NotSupported. Decode submits one input and asks once for a surface; Report checks its planes,
 * copies them into outputBuffer and calls the sink. A status other than Ok ends in Terminate,
 * after which Decode answers DecodeFailed until Open succeeds again.
 */
#include "VideoDecoder/CVideoDecoderHwAmd.h"

#include <cstring>

#include "Interface/VcTypes.h"
#include "Interface/VideoLog.h"
#include "VideoEncoder/CVideoEncoder.h"
#include "VideoEncoder/HwCodecUsable.h"

namespace {

constexpr const char* kTag = "DecAmd";

// Numbers that name the failing call in the set-up log lines.
enum : int {
    kStepFactory = 92,
    kStepContext = 99,
    kStepDx11 = 106,
    kStepComponentH264 = 115,
    kStepComponentH265 = 124,
    kStepReorder = 145,
    kStepTimestamp = 152,
    kStepInit = 159,
};

// Null for a chroma other than 0 or a codec other than 0 and 1; OpenSteps takes that as not
// supported before it touches the runtime.
const WCHAR* ComponentOf(u32 codec, u32 chroma) {
    if (chroma != 0) return nullptr;
    return codec == 0 ? AMFVideoDecoderUVD_H264_AVC : codec == 1 ? AMFVideoDecoderHW_H265_HEVC : nullptr;
}

}  // namespace

CVideoDecoderHwAmd::CVideoDecoderHwAmd(CVideoObject* owner, IVideoDecoderEvent* sink)
    : CVideoDecoder(2, owner, sink) {}

CVideoDecoderHwAmd::~CVideoDecoderHwAmd() { Terminate(); }

// Goes against the order of creation: the component was made with the context, and both came from
// the factory. Open calls this on a fresh object too, so each step here has to cope with nothing
// being held.
void CVideoDecoderHwAmd::Terminate() {
    AMFTerminateAndRelease(amfDecoder);
    AMFTerminateAndRelease(amfContext);
    factoryHelper.Terminate();
}

int CVideoDecoderHwAmd::Open(const VideoDecoderParams* p) {
    Terminate();
    bool ok = false;
    // Report calls the sink without testing it, so a null sink is refused here although the base
    // class allows one.
    if (p && sink) {
        try {
            ok = OpenSteps(*p);
        } catch (...) {
            VideoLog(owner, kTag, "failed to init amf decoder, exception in the runtime");
            ok = false;
        }
    }
    if (!ok) {
        Terminate();
        if (p) ClearHwCodec(HwVendor::Amd, HwDirection::Decode, p->codec, p->chroma);
        return VideoStatus::NotSupported;
    }
    KeepOpened(*p, VideoPictureFormat::Nv12);
    return VideoStatus::Ok;
}

bool CVideoDecoderHwAmd::OpenSteps(const VideoDecoderParams& p) {
    const WCHAR* component = ComponentOf(p.codec, p.chroma);
    if (!component) {
        VideoLog(owner, kTag, "not support %s-%s", CodecName(p.codec), ChromaName(p.chroma));
        return false;
    }
    if (!IsHwCodecUsable(HwVendor::Amd, HwDirection::Decode, p.codec, p.chroma)) {
        VideoLog(owner, kTag, "pre-detect, not support %s-%s", CodecName(p.codec), ChromaName(p.chroma));
        return false;
    }
    AMF_RESULT r = factoryHelper.Init();
    if (r != AMF_OK || !factoryHelper.GetFactory()) {
        VideoLog(owner, kTag, "failed to init amf fac, 0x%08X, %d", static_cast<u32>(r), kStepFactory);
        return false;
    }
    auto failed = [&](AMF_RESULT result, int step) {
        VideoLog(owner, kTag, "failed to init amf decoder, 0x%08X, %d", static_cast<u32>(result), step);
        return false;
    };
    if (amfContext) {
        amfContext->Release();
        amfContext = nullptr;
    }
    r = factoryHelper.GetFactory()->CreateContext(&amfContext);
    if (r != AMF_OK || !amfContext) return failed(r, kStepContext);
    r = amfContext->InitDX11(nullptr, AMF_DX11_1);
    if (r != AMF_OK) return failed(r, kStepDx11);
    if (amfDecoder) {
        amfDecoder->Release();
        amfDecoder = nullptr;
    }
    r = factoryHelper.GetFactory()->CreateComponent(amfContext, component, &amfDecoder);
    if (r != AMF_OK || !amfDecoder) return failed(r, p.codec == 0 ? kStepComponentH264 : kStepComponentH265);
    // Pictures come out without being held back for reordering, which suits a Decode that asks for
    // output once per input.
    r = amfDecoder->SetProperty(AMF_VIDEO_DECODER_REORDER_MODE, AMF_VIDEO_DECODER_MODE_LOW_LATENCY);
    if (r != AMF_OK) return failed(r, kStepReorder);
    r = amfDecoder->SetProperty(AMF_TIMESTAMP_MODE, AMF_TS_DECODE);
    if (r != AMF_OK) return failed(r, kStepTimestamp);
    r = amfDecoder->Init(AMF_SURFACE_NV12, static_cast<amf_int32>(p.width), static_cast<amf_int32>(p.height));
    if (r != AMF_OK) return failed(r, kStepInit);
    return true;
}

int CVideoDecoderHwAmd::Decode(const u8* data, u32 size) {
    int result = VideoStatus::DecodeFailed;
    if (amfDecoder && amfContext) {
        try {
            result = DecodeSteps(data, size);
        } catch (...) {
            VideoLog(owner, kTag, "failed to decode, exception in the runtime");
            result = VideoStatus::DecodeFailed;
        }
    }
    // SizeChanged ends the decoder too, but changedWidth and changedHeight stay readable because
    // Terminate leaves them alone.
    if (result != VideoStatus::Ok) {
        // A decoder that failed once is done: it holds nothing from now on.
        Terminate();
        ClearHwCodec(HwVendor::Amd, HwDirection::Decode, codec, chroma);
    }
    return result;
}

int CVideoDecoderHwAmd::DecodeSteps(const u8* data, u32 size) {
    if (!data || size == 0) return VideoStatus::DecodeFailed;
    AMFHeld<AMFBuffer> buffer;
    AMF_RESULT r = amfContext->AllocBuffer(AMF_MEMORY_HOST, size, &buffer.p);
    if (r != AMF_OK || !buffer.p || !buffer.p->GetNative() || buffer.p->GetSize() < size) {
        VideoLog(owner, kTag, "failed to alloc buffer, 0x%08X", static_cast<u32>(r));
        return VideoStatus::DecoderNoBuffer;
    }
    std::memcpy(buffer.p->GetNative(), data, size);
    r = amfDecoder->SubmitInput(buffer.p);
    // Not an error: the call ends without asking for output, and framesIn is not raised.
    if (r == AMF_NEED_MORE_INPUT) {
        VideoLog(owner, kTag, "need more input, %u", size);
        return VideoStatus::Ok;
    }
    if (r != AMF_OK) {
        VideoLog(owner, kTag, "failed to submit input, %u, 0x%08X", size, static_cast<u32>(r));
        return VideoStatus::DecoderSubmitFailed;
    }
    ++framesIn;
    AMFHeld<AMFData> output;
    r = amfDecoder->QueryOutput(&output.p);
    if (r != AMF_OK) {
        VideoLog(owner, kTag, "failed to query output, 0x%08X", static_cast<u32>(r));
        return VideoStatus::DecoderOutputFailed;
    }
    if (!output.p) return VideoStatus::Ok;
    // The CPU can read through the planes' GetNative pointers only once the surface lies in host
    // memory, so this comes before Report.
    r = output.p->Convert(AMF_MEMORY_HOST);
    if (r != AMF_OK) {
        VideoLog(owner, kTag, "failed to convert video from gpu to host, 0x%08X", static_cast<u32>(r));
        return VideoStatus::DecoderNoBuffer;
    }
    AMFHeld<AMFSurface> surface;
    if (AMFQuery(output.p, &surface.p) != AMF_OK || !surface.p) {
        VideoLog(owner, kTag, "failed to convert video from gpu to host, 0x%08X", static_cast<u32>(AMF_NO_INTERFACE));
        return VideoStatus::DecoderNoBuffer;
    }
    return Report(surface.p);
}

int CVideoDecoderHwAmd::Report(AMFSurface* surface) {
    AMFPlane* y = surface->GetPlane(AMF_PLANE_Y);
    AMFPlane* uv = surface->GetPlane(AMF_PLANE_UV);
    if (!y || !uv || !y->GetNative() || !uv->GetNative()) {
        VideoLog(owner, kTag, "failed to convert video from gpu to host, 0x%08X", static_cast<u32>(AMF_INVALID_POINTER));
        return VideoStatus::DecoderNoBuffer;
    }
    const amf_int32 w = y->GetWidth(), h = y->GetHeight(), pitch = y->GetHPitch();
    // Opened at 1920x1080, a 1280x720 surface leaves 1280 and 720 in changedWidth and
    // changedHeight and is not copied; a side that is zero or negative is reported as 0.
    if (w <= 0 || h <= 0 || static_cast<u32>(w) != width || static_cast<u32>(h) != height) {
        changedWidth = static_cast<u32>(w > 0 ? w : 0);
        changedHeight = static_cast<u32>(h > 0 ? h : 0);
        return VideoStatus::SizeChanged;
    }
    // The runtime's plane shapes are checked before any byte is read: every row
    // taken lies inside the rows the plane describes.
    const amf_int32 uvPitch = uv->GetHPitch();
    // The sums are made in 64 bits so that a large offset cannot wrap. With a pitch of 2048 and a
    // width of 1920, an offset of 128 still fits and 129 does not; the pitch itself may reach 4 *
    // 16384 = 65536.
    const bool shapeOk = pitch >= w && uvPitch >= w && y->GetOffsetX() >= 0 && y->GetOffsetY() >= 0 &&
                         uv->GetOffsetX() >= 0 && uv->GetOffsetY() >= 0 &&
                         static_cast<i64>(y->GetOffsetX()) + w <= pitch &&
                         static_cast<i64>(uv->GetOffsetX()) + w <= uvPitch && static_cast<u32>(pitch) <= 4 * kMaxSide;
    if (!shapeOk) {
        VideoLog(owner, kTag, "failed to convert video from gpu to host, 0x%08X", static_cast<u32>(AMF_OUT_OF_RANGE));
        return VideoStatus::DecoderNoBuffer;
    }
    const u64 ySize = static_cast<u64>(pitch) * static_cast<u64>(h);
    // NV12 needs half as many bytes for UV as for Y: a pitch of 2048 and 1080 rows give 2211840
    // bytes of Y and 3317760 in all.
    if (!EnsureOutputBuffer(ySize * 3 / 2)) {
        VideoLog(owner, kTag, "failed to alloc buffer, 0x%08X", static_cast<u32>(AMF_OUT_OF_MEMORY));
        return VideoStatus::DecoderNoBuffer;
    }
    // Each plane: from its vertical offset, one block when the rows start at
    // the left edge and are one pitch apart, else row by row from the
    // horizontal offset, width bytes each.
    auto copy = [&](AMFPlane* plane, amf_int32 srcPitch, u8* dst, amf_int32 rows) {
        const u8* src = static_cast<const u8*>(plane->GetNative()) + static_cast<u64>(plane->GetOffsetY()) * srcPitch;
        // The destination steps by the Y pitch for both planes, so a UV plane with another pitch
        // has to go row by row even when its offset is 0.
        if (plane->GetOffsetX() == 0 && srcPitch == pitch) {
            std::memcpy(dst, src, static_cast<std::size_t>(pitch) * static_cast<std::size_t>(rows));
            return;
        }
        for (amf_int32 r = 0; r < rows; ++r)
            std::memcpy(dst + static_cast<std::size_t>(r) * pitch,
                        src + static_cast<std::size_t>(r) * srcPitch + plane->GetOffsetX(), static_cast<std::size_t>(w));
    };
    copy(y, pitch, outputBuffer, h);
    // UV starts right behind the h rows of Y and has half as many rows, each again w bytes of
    // interleaved U and V.
    copy(uv, uvPitch, outputBuffer + ySize, h / 2);
    ++framesOut;
    // The next picture overwrites outputBuffer, so the sink has to take what it needs during this
    // call.
    sink->OnDecodedFrame(outputBuffer, static_cast<u32>(pitch));
    return VideoStatus::Ok;
}
