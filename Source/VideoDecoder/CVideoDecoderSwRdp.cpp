/*
 * Hands each message to a library loaded at run time and receives finished pictures through a
 * callback while that call is still running. OnRdpFrame forwards to OnFrame, which converts a
 * picture and reports it, or leaves a verdict in frameStatus that Decode returns afterwards. The
 * callback cannot return an error itself, so that field is the only link between the two.
 */
#include "VideoDecoder/CVideoDecoderSwRdp.h"

#include <new>

#include "DoZevivArerAz.h"
#include "Helper/LibraryBesideExecutable.h"
#include "Interface/VideoLog.h"
#include "Rotate/PictureOps.h"

namespace {

constexpr const char* kTag = "DecRDP";

}  // namespace

CVideoDecoderSwRdp::CVideoDecoderSwRdp(CVideoObject* owner, IVideoDecoderEvent* sink)
    : CVideoDecoder(DecoderType::Rdp, owner, sink) {}

CVideoDecoderSwRdp::~CVideoDecoderSwRdp() { Close(); }

// The instance must be destroyed while the library is still loaded, because rdpDestroy points into
// it. The entry points are cleared along with the module so that none outlives it.
void CVideoDecoderSwRdp::Close() {
    if (rdpHandle && rdpDestroy) rdpDestroy(rdpHandle);
    rdpHandle = nullptr;
    rdpCreate = nullptr;
    rdpDataUpdate = nullptr;
    rdpDestroy = nullptr;
    if (rdpModule) FreeLibrary(rdpModule);
    rdpModule = nullptr;
    delete[] i420Buffer;
    i420Buffer = nullptr;
}

int CVideoDecoderSwRdp::Open(const VideoDecoderParams* params) {
    Close();
    if (!params || !sink || params->chroma != VideoChroma::Yuv420 || params->codec != VideoCodec::Rdp)
        return VideoStatus::DecodeFailed;
    bool pathAvailable = false;
    rdpModule = LoadLibraryBesideExecutable(u"RdpClientDecoder.dll", &pathAvailable);
    if (!rdpModule) {
        if (pathAvailable) VideoLog(owner, kTag, "failed to load rdp decoder dll");
        Close();
        return VideoStatus::DecodeFailed;
    }
    if (!BindEntryPoint(rdpModule, "rdp_gfx_decoder_create", &rdpCreate) ||
        !BindEntryPoint(rdpModule, "rdp_gfx_decoder_data_update", &rdpDataUpdate) ||
        !BindEntryPoint(rdpModule, "rdp_gfx_decoder_destroy", &rdpDestroy)) {
        Close();
        return VideoStatus::DecodeFailed;
    }
    // The library gets this object as its user pointer and hands it back to OnRdpFrame, so the
    // decoder must stay at the same address until Close.
    RdpDecoderCreateParams create{this, params->width, params->height, &CVideoDecoderSwRdp::OnRdpFrame};
    rdpHandle = rdpCreate(&create);
    if (!rdpHandle) {
        VideoLog(owner, kTag, "failed to create RDP decoder");
        Close();
        return VideoStatus::DecodeFailed;
    }
    KeepOpened(*params, VideoPictureFormat::I420);
    return VideoStatus::Ok;
}

int CVideoDecoderSwRdp::Decode(const u8* data, u32 size) {
    if (!rdpHandle || !data) return VideoStatus::DecodeFailed;
    // Reset for each message, or an earlier SizeChanged would be returned again.
    frameStatus = 0;
    const i32 result = rdpDataUpdate(rdpHandle, data, size);
    if (result != 0) {
        VideoLog(owner, kTag, "failed to decode RDP frame, size %u, %u", size, static_cast<u32>(result));
        return VideoStatus::DecodeFailed;
    }
    return frameStatus;
}

i32 CVideoDecoderSwRdp::OnRdpFrame(void* user, u32 w, u32 h, u32 /*frameId*/, const u8* picture) {
    if (user && picture) static_cast<CVideoDecoderSwRdp*>(user)->OnFrame(w, h, picture);
    return 0;
}

void CVideoDecoderSwRdp::OnFrame(u32 w, u32 h, const u8* picture) {
    if (w != width || h != height) {
        // A size the engine cannot hold is not adopted; the message fails.
        if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
            VideoLog(owner, kTag, "invalid picture size %u x %u", w, h);
            frameStatus = VideoStatus::DecodeFailed;
            return;
        }
        // Adopting the size at once lets later pictures of the same message, if they match it, be
        // reported, although Decode still answers SizeChanged.
        changedWidth = width = w;
        changedHeight = height = h;
        delete[] i420Buffer;  // sized for the old picture
        i420Buffer = nullptr;
        // An earlier DecodeFailed from the same message is kept.
        if (frameStatus == 0) frameStatus = VideoStatus::SizeChanged;
        return;
    }
    const u64 pixels = u64{width} * height;
    if (!i420Buffer) i420Buffer = new (std::nothrow) u8[pixels * 3 / 2];
    if (!i420Buffer) return;  // no memory: the picture is dropped
    (void)BgrxToI420(picture, width * 4, i420Buffer, width, width, height);
    if (sink) sink->OnDecodedFrame(i420Buffer, width);
}
