/*
 * Decodes on the CPU and finds each window a renderer by trying Direct3D 11 adapter by adapter and
 * then GDI. Init picks the decoder by codec, opens it and builds the renderers; AttachRenderer
 * later makes the same choice for a single window. RenderWindow cuts a window's range out of the
 * decoded picture and, for 4:2:0 on Direct3D 11, turns I420 into NV12, so the format given to a
 * renderer in ChooseRenderer and the one sent by RenderWindow have to agree. An RDP stream may
 * change its size while playing, which drops all renderers and clears their targets.
 */
#include "VideoPlayer/CVideoPlayerSw.h"

#include <vector>

#include "Convert/PixConvert.h"
#include "Helper/VendorKind.h"
#include "Helper/VideoAdapters.h"
#include "Interface/VideoLog.h"
#include "Rotate/PictureOps.h"
#include "VideoDecoder/CVideoDecoderSwDummy.h"
#include "VideoDecoder/CVideoDecoderSwFFmpeg.h"
#include "VideoDecoder/CVideoDecoderSwRdp.h"
#include "VideoEncoder/CVideoEncoder.h"  // ChromaName
#include "VideoPlayer/VideoRendererFactory.h"

namespace {

// The code of this player's "failed to csc" line.
constexpr int kCscLogCode = 751;

}  // namespace

CVideoPlayerSw::CVideoPlayerSw(u32 key) : CVideoPlayer(key, "PlayerSw") {}

CVideoPlayerSw::~CVideoPlayerSw() { LogLifeLine(tag, "release"); }

// Only makes the decoder; Init opens it. The codecs handled here must stay the same as those Init
// lets through, because Init uses the decoder without looking at this result.
bool CVideoPlayerSw::CreateDecoder(const VideoPlayerParams& p) {
    switch (p.codec) {
        case VideoCodec::H264:
            VideoLog(this, tag, "init video decoder: ffmpeg %s-%s", "H264", ChromaName(p.chroma));
            decoder = new CVideoDecoderSwFFmpeg(this, this);
            return true;
        case VideoCodec::Rdp:
            VideoLog(this, tag, "init video decoder: rdp %s-%s", "Unknown", ChromaName(p.chroma));
            decoder = new CVideoDecoderSwRdp(this, this);
            return true;
        case VideoCodec::Raw:
            VideoLog(this, tag, "init video decoder: dummy");
            decoder = new CVideoDecoderSwDummy(this, this);
            return true;
        default:
            return false;
    }
}

int CVideoPlayerSw::Init(const VideoPlayerParams* p) {
    Reset();
    if (!p || p->width == 0 || p->height == 0 || p->width > CVideoDecoder::kMaxSide ||
        p->height > CVideoDecoder::kMaxSide) {
        VideoLog(this, tag, "invalid param");
        return VideoStatus::InvalidArgument;
    }
    if (p->codec != VideoCodec::H264 && p->codec != VideoCodec::Raw && p->codec != VideoCodec::Rdp) {
        VideoLog(this, tag, "not support software %s decoding", p->codec == VideoCodec::H265 ? "H265" : "Unknown");
        return VideoStatus::NotSupported;
    }
    // Raw pictures are BGRx and the player crops them as such only for 4:4:4.
    if (p->codec == VideoCodec::Raw && p->chroma != VideoChroma::Yuv444) {
        VideoLog(this, tag, "invalid param, raw pictures need chroma 444");
        return VideoStatus::InvalidArgument;
    }
    CreateDecoder(*p);

    const u32 listed = LogListedTargets(*p);

    VideoDecoderParams dp{};
    dp.codec = p->codec;
    dp.chroma = p->codec == VideoCodec::Raw ? u32{VideoChroma::Yuv444} : p->chroma;
    dp.width = p->width;
    dp.height = p->height;
    // Fixed at 1 here, whatever the record's lowLatency says; the hardware player passes the
    // record's value on.
    dp.lowLatency = 1;
    const int opened = decoder->Open(&dp);
    if (opened != VideoStatus::Ok) {
        VideoLog(this, tag, "failed to init decoder");
        // Removes the decoder that failed to open, while opened still holds its status for the
        // caller.
        Reset();
        return opened;
    }

    const int made = InitRenderers(*p, listed, [&](u32 i, HWND hwnd, u32 w, u32 h) {
        return ChooseRenderer(i, hwnd, w, h, p->chroma, p->forceGdi != 0, p);
    });
    if (made != VideoStatus::Ok) return made;
    params = *p;
    return VideoStatus::Ok;
}

// Adapters are tried in list order, and a renderer that fails is deleted before the next attempt,
// so the slot never holds more than one. With two adapters that both fail, the window ends up on
// GDI; only when GDI fails as well is the answer false.
bool CVideoPlayerSw::ChooseRenderer(u32 window, HWND hwnd, u32 w, u32 h, u32 chroma, bool forceGdi,
                                    const VideoPlayerParams* record) {
    const VideoRendererFactory& factory = CurrentVideoRendererFactory();
    const u32 format = decoder->outputFormat;
    if (forceGdi) {
        VideoLog(this, tag, "force GDI render");
    } else {
        std::vector<VideoAdapterInfo> adapters;
        // A failed enumeration is not an error for the window; control simply falls through to
        // GDI.
        if (!EnumVideoAdapters(&adapters, true)) {
            VideoLog(this, tag, "failed to get adapter list for d3d11 renderer");
        } else {
            for (u32 k = 0; k < adapters.size(); ++k) {
                const VideoAdapterInfo& a = adapters[k];
                VideoLog(this, tag, "init video renderer %u : %s (%u x %u), %s (%u)", window, "D3D11", w, h,
                         a.description, k);
                CVideoRenderer* renderer = factory.newD3d11(this, a.index, VendorKindOfVendorId(a.vendorId));
                if (!renderer) {
                    VideoLog(this, tag, "d3d11 renderer not available");
                    continue;
                }
                renderers[window] = renderer;
                // For 4:2:0 this differs from the decoder's format on purpose: RenderWindow
                // converts to NV12 before it calls a Direct3D 11 renderer. The GDI renderer below
                // gets the decoder's own format, as it is sent the picture unconverted.
                const u32 input = chroma == VideoChroma::Yuv420 ? u32{VideoPictureFormat::Nv12} : format;
                if (renderer->Init(hwnd, w, h, chroma, input)) return true;
                DeleteRenderer(window);
            }
        }
    }
    if (record)  // Init names the picture's size, although the renderer takes the range's
        VideoLog(this, tag, "init video renderer: %s (%u x %u)", "GDI", record->width, record->height);
    else
        VideoLog(this, tag, "init video renderer %u : %s (%u x %u)", window, "GDI", w, h);
    CVideoRenderer* renderer = factory.newGdi(this);
    if (!renderer) {
        VideoLog(this, tag, "gdi renderer not available");
        return false;
    }
    renderers[window] = renderer;
    if (renderer->Init(hwnd, w, h, chroma, format)) return true;
    DeleteRenderer(window);
    return false;
}

// Uses the chroma stored by a successful Init, since the host passes only the window and its GDI
// wish.
int CVideoPlayerSw::AttachRenderer(u32 window, HWND hwnd, bool forceGdi) {
    return AttachWith(window, hwnd, [&](u32 w, u32 h) -> int {
        return ChooseRenderer(window, hwnd, w, h, params.chroma, forceGdi, nullptr) ? VideoStatus::Ok
                                                                                  : VideoStatus::RenderFailed;
    });
}

// Answers true only for an RDP size change that has been taken over; every other status is left as
// the failure it is. The new size has to pass the same limits as in Init, and a refused size
// leaves the player unchanged.
bool CVideoPlayerSw::ContinueAfterDecodeStatus(int status) {
    if (status != VideoStatus::SizeChanged || decoder->type != DecoderType::Rdp) return false;
    const u32 w = decoder->changedWidth, h = decoder->changedHeight;
    if (w == 0 || h == 0 || w > CVideoDecoder::kMaxSide || h > CVideoDecoder::kMaxSide) {
        VideoLog(this, tag, "invalid changed size %u x %u", w, h);
        return false;
    }
    VideoLog(this, tag, "RDP video size changed. reset all renderer");
    i420Work.Free();
    nv12Work.Free();
    // From here on RenderWindow measures ranges and work buffers by the new size.
    params.width = w;
    params.height = h;
    // The old renderers and ranges belong to the old picture. A range of 1920 x 1080 would reach
    // outside a picture that shrank to 1280 x 720, so each target is emptied and its window needs
    // a new attach to show anything again.
    for (u32 i = 0; i < kWindows; ++i) {
        if (renderers[i]) {
            VideoLog(this, tag, "detach video renderer %d", static_cast<int>(i));
            DeleteRenderer(i);
        }
        params.targets[i].hwnd = 0;
        params.targets[i].range = RenderRange{0, 0, 0, 0};
    }
    return true;
}

void CVideoPlayerSw::OnDecodedFrame(const u8* picture, u32 pitch) {
    PicturePath(picture, pitch, decoder ? decoder->outputFormat : u32{VideoPictureFormat::Bgrx}, kCscLogCode);
}

// The two layouts RenderWindow can cut: I420 for 4:2:0 and BGRx for the rest.
bool CVideoPlayerSw::HandlesRawFormat(u32 format) const {
    return format == VideoPictureFormat::I420 || format == VideoPictureFormat::Bgrx;
}

int CVideoPlayerSw::RenderWindow(u32 window, const RenderRange& r, const u8* picture, u32 pitch) {
    CVideoRenderer* renderer = renderers[window];
    const u32 w = static_cast<u32>(r.x1 - r.x0), h = static_cast<u32>(r.y1 - r.y0);
    // Comparing sizes is enough: a range inside the picture that is as large as the picture must
    // start at its origin.
    const bool whole = w == params.width && h == params.height;
    const u64 pixels = u64{params.width} * params.height;
    // Anything but 4:2:0 is taken as BGRx with 4 bytes a pixel. A full-size range is rendered
    // straight from the decoder's memory without a copy; a smaller one is packed into bgrxWork
    // with a pitch of w * 4.
    if (params.chroma != VideoChroma::Yuv420) {
        if (whole) return renderer->Render(picture, pitch);
        if (!Ensure(bgrxWork, pixels * 4)) return VideoStatus::Failed;
        CopyBgrxRange(picture, pitch, r, bgrxWork.data);
        return renderer->Render(bgrxWork.data, w * 4);
    }
    u32 i420Pitch = pitch;
    const u8* i420 = CropInto(i420Work, pixels * 3 / 2, &CropI420, picture, &i420Pitch, r);
    if (!i420) return VideoStatus::Failed;
    // Only Direct3D 11 needs the conversion below; other renderers take the I420 planes as they
    // are.
    if (renderer->type != RendererType::D3d11) return renderer->Render(i420, i420Pitch);
    // The Direct3D 11 renderer takes NV12.
    if (!Ensure(nv12Work, pixels * 3 / 2)) return VideoStatus::Failed;
    // The planes lie one after another, each chroma plane with half the pitch and half the rows.
    // With a pitch of 1280 and 720 rows luma is 921,600, so U starts at 921,600 and V 230,400
    // bytes later at 1,152,000.
    const u64 luma = u64{i420Pitch} * h;
    const u8* const planes[3] = {i420, i420 + luma, i420 + luma + luma / 4};
    const i32 steps[3] = {static_cast<i32>(i420Pitch), static_cast<i32>(i420Pitch / 2),
                          static_cast<i32>(i420Pitch / 2)};
    (void)PixI420ToNv12(planes, steps, nv12Work.data, static_cast<i32>(w), nv12Work.data + u64{w} * h,
                        static_cast<i32>(w), static_cast<i32>(w), static_cast<i32>(h));
    // The NV12 copy is packed: its pitch is w whatever the source pitch was, and the UV rows
    // follow directly after w * h bytes of luma.
    return renderer->Render(nv12Work.data, w);
}
