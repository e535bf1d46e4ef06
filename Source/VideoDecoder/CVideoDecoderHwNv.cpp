/*
 * Opens a CUDA-backed decoder in stages and then turns one access unit per call into at most one
 * reported picture. Open refuses as early as it can: library, codec and chroma pair, detection
 * flags, device, then the device's own capabilities. Only when all agree is an NvDecoder built on
 * the new context. Decode wraps DecodeImpl, which checks size and surface format against what was
 * opened before copying the frame and calling the sink. Any result but Ok tears down the decoder
 * and its context, so Open must run again before more input.
 */
#include "VideoDecoder/CVideoDecoderHwNv.h"

#include <cstring>
#include <exception>

#include "Interface/VideoLog.h"
#include "VideoEncoder/CVideoEncoder.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "WinLoader.h"

namespace {

constexpr const char* kTag = "DecNV";

// What each configuration asks of the device.
struct NvConfig {
    cudaVideoCodec codec;
    cudaVideoChromaFormat chroma;
};

// Leaves *out untouched when it answers false. H.264 with 4:4:4 matches no branch and is refused
// here, before the device is asked.
bool ConfigOf(u32 codec, u32 chroma, NvConfig* out) {
    if (codec == VideoCodec::H264 && chroma == VideoChroma::Yuv420) {
        *out = {cudaVideoCodec_H264, cudaVideoChromaFormat_420};
        return true;
    }
    if (codec == VideoCodec::H265 && chroma == VideoChroma::Yuv420) {
        *out = {cudaVideoCodec_HEVC, cudaVideoChromaFormat_420};
        return true;
    }
    if (codec == VideoCodec::H265 && chroma == VideoChroma::Yuv444) {
        *out = {cudaVideoCodec_HEVC, cudaVideoChromaFormat_444};
        return true;
    }
    return false;
}

void ClearFlags(u32 codec, u32 chroma) { ClearHwCodec(HwVendor::Nvidia, HwDirection::Decode, codec, chroma); }

}  // namespace

CVideoDecoderHwNv::CVideoDecoderHwNv(CVideoObject* owner, IVideoDecoderEvent* sink)
    : CVideoDecoder(DecoderType::Nvidia, owner, sink) {}

CVideoDecoderHwNv::~CVideoDecoderHwNv() { Release(); }

// The decoder goes first because it was built on the context. The pointers are nulled, so repeated
// calls and calls after a half-finished set-up do no harm.
void CVideoDecoderHwNv::Release() {
    delete nvDecoder;
    nvDecoder = nullptr;
    if (cudaContext && api_) api_->cuCtxDestroy(cudaContext);
    cudaContext = nullptr;
}

int CVideoDecoderHwNv::Open(const VideoDecoderParams* p) {
    // Only presence is tested here; the library stays loaded.
    HMODULE cuvid = LoadLibraryA("nvcuvid.dll");
    if (!cuvid) {
        VideoLog(owner, kTag, "no nvcuvid");
        return VideoStatus::NotSupported;
    }
    if (!GetProcAddress(cuvid, "cuvidGetDecodeStatus")) {
        VideoLog(owner, kTag, "no GetDecodeStatus fun");
        return VideoStatus::NotSupported;
    }
    // Catches what the inner handler in OpenImpl does not, such as a fault while the API table is
    // bound. Of the ways Open can fail, this is the one that also clears the codec flags.
    try {
        return OpenImpl(p);
    } catch (...) {
        Release();
        if (p) ClearFlags(p->codec, p->chroma);
        VideoLog(owner, kTag, "nv error, got exception");
        return VideoStatus::Failed;
    }
}

int CVideoDecoderHwNv::OpenImpl(const VideoDecoderParams* p) {
    // A reopen starts from nothing; otherwise the previous decoder and context would leak when
    // their pointers are overwritten.
    Release();
    if (!p || !sink) return VideoStatus::NotSupported;
    NvConfig config{};
    if (!ConfigOf(p->codec, p->chroma, &config)) {
        VideoLog(owner, kTag, "not support %s-%s", CodecName(p->codec), ChromaName(p->chroma));
        return VideoStatus::NotSupported;
    }
    if (!IsHwCodecUsable(HwVendor::Nvidia, HwDirection::Decode, p->codec, p->chroma)) {
        VideoLog(owner, kTag, "pre-detect, not support %s-%s", CodecName(p->codec), ChromaName(p->chroma));
        return VideoStatus::NotSupported;
    }
    // Must be set before the context is created, because Release destroys a context only through
    // this table.
    api_ = &BindNvDecodeApi();
    const NvDecodeApi& nv = *api_;
    // The step number serves the log line alone and tells which call failed; the caller sees
    // NotSupported for each of them.
    auto failed = [&](CUresult r, int step) {
        VideoLog(owner, kTag, "failed to init nv decoder, 0x%08X, %d", static_cast<unsigned>(r), step);
        Release();
        return VideoStatus::NotSupported;
    };
    CUresult r = nv.cuInit(0);
    if (r != CUDA_SUCCESS) return failed(r, 160);
    int count = 0;
    r = nv.cuDeviceGetCount(&count);
    if (r != CUDA_SUCCESS) return failed(r, 168);
    // The call can succeed and still report no device. Nothing has been created yet, so there is
    // nothing to release.
    if (count == 0) {
        VideoLog(owner, kTag, "failed to init nv decoder, no device");
        return VideoStatus::NotSupported;
    }
    CUdevice device = 0;
    r = nv.cuDeviceGet(&device, 0);
    if (r != CUDA_SUCCESS) return failed(r, 181);
    r = nv.cuCtxCreate(&cudaContext, 0, device);
    if (r != CUDA_SUCCESS) {
        // Keeps Release from destroying a handle that a failed creation may have left behind.
        cudaContext = nullptr;
        return failed(r, 188);
    }

    // The query needs a current context, and cuCtxCreate has just made the new one current on this
    // thread. A bit depth minus 8 of 0 asks for 8-bit video.
    CUVIDDECODECAPS caps{};
    caps.eCodecType = config.codec;
    caps.eChromaFormat = config.chroma;
    caps.nBitDepthMinus8 = 0;
    r = nv.cuvidGetDecoderCaps(&caps);
    if (r != CUDA_SUCCESS) {
        VideoLog(owner, kTag, "failed to get decoder caps, %d, %d", static_cast<int>(r), 221);
        Release();
        return VideoStatus::NotSupported;
    }
    // A successful query only means the structure was filled in; the answer itself is in this
    // field.
    if (!caps.bIsSupported) {
        VideoLog(owner, kTag, "caps not support, %d", 227);
        Release();
        return VideoStatus::NotSupported;
    }

    VideoLog(owner, kTag, "low latency mode %s", p->lowLatency ? "Y" : "N");
    // If the constructor throws, nvDecoder stays null and Release has only the context to destroy.
    try {
        nvDecoder = new NvDecoder(nv, cudaContext, config.codec, p->lowLatency != 0);
    } catch (const std::exception& e) {
        VideoLog(owner, kTag, "nv error, got exception, %s", e.what());
        Release();
        return VideoStatus::NotSupported;
    }
    KeepOpened(*p, p->chroma == VideoChroma::Yuv444 ? u32{VideoPictureFormat::Yuv444} : u32{VideoPictureFormat::Nv12});
    return VideoStatus::Ok;
}

int CVideoDecoderHwNv::Decode(const u8* data, u32 size) {
    int result;
    try {
        result = DecodeImpl(data, size);
    } catch (const std::exception& e) {
        VideoLog(owner, kTag, "nv error, got exception, %s", e.what());
        result = VideoStatus::DecodeFailed;
    }
    if (result == VideoStatus::Ok) return result;
    Release();
    ClearFlags(codec, chroma);
    return result;
}

int CVideoDecoderHwNv::DecodeImpl(const u8* data, u32 size) {
    if (!nvDecoder) return VideoStatus::DecodeFailed;
    // The parser takes an int size; a larger unit is not one access unit.
    if (size > 0x7FFFFFFFu) return VideoStatus::DecodeFailed;
    // Zero means that no picture is ready for this unit, which is not an error.
    if (nvDecoder->Decode(data, static_cast<int>(size)) == 0) return VideoStatus::Ok;
    const u8* frame = nvDecoder->GetFrame();
    if (!frame) return VideoStatus::Ok;
    const cudaVideoSurfaceFormat surface = nvDecoder->GetOutputFormat();
    u32 w = static_cast<u32>(nvDecoder->GetWidth());
    // These surfaces have chroma at half width, so an odd width is rounded up before it is
    // compared and reported: 1279 becomes 1280, and 1280 stays.
    if (surface == cudaVideoSurfaceFormat_NV12 || surface == cudaVideoSurfaceFormat_P016) w = (w + 1) & ~1u;
    const u32 h = static_cast<u32>(nvDecoder->GetHeight());
    const u32 devicePitch = static_cast<u32>(nvDecoder->GetDeviceFramePitch());
    const u32 pitch = devicePitch != 0 ? devicePitch : w * static_cast<u32>(nvDecoder->GetBPP());
    // The new size is left for the caller and the picture is not reported.
    if (w != width || h != height) {
        changedWidth = w;
        changedHeight = h;
        return VideoStatus::SizeChanged;
    }
    // The opened chroma and the delivered surface must agree, so a P016 surface is refused. With
    // pitch 2048 and height 1080, 4:4:4 takes 6,635,520 bytes and NV12 3,317,760.
    u64 bytes;
    if (chroma == VideoChroma::Yuv444 && surface == cudaVideoSurfaceFormat_YUV444) {
        bytes = u64{pitch} * h * 3;
    } else if (chroma != VideoChroma::Yuv444 && surface == cudaVideoSurfaceFormat_NV12) {
        bytes = u64{pitch} * h * 3 / 2;
    } else {
        VideoLog(owner, kTag, "unsupport color format %d - %d", static_cast<int>(chroma), static_cast<int>(surface));
        return VideoStatus::DecodeFailed;
    }
    // The host frame never holds less than the picture reported from it.
    if (bytes > nvDecoder->GetFrameSize() || !EnsureOutputBuffer(bytes)) return VideoStatus::DecodeFailed;
    std::memcpy(outputBuffer, frame, bytes);
    sink->OnDecodedFrame(outputBuffer, pitch);
    return VideoStatus::Ok;
}
