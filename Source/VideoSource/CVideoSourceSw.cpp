/*
 * Captures the selected displays into one BGRx picture in system memory and hands it, converted or
 * copied, to a software H.264 encoder. Init picks the displays, fixes the output size, allocates
 * the picture, then creates the captors and last the encoder, since each step uses results of the
 * ones before. After that GetInputFrame has the captors fill the shared frameBuffer and writes the
 * encoder's input from it. Captors, encoder and frameBuffer belong to the source and are freed
 * together by Release.
 */
#include "VideoSource/CVideoSourceSw.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "Helper/VideoOutputs.h"
#include "Interface/VideoLog.h"
#include "Rotate/PictureOps.h"
#include "VideoCaptor/CVideoCaptorSwDxgi.h"
#include "VideoCaptor/CVideoCaptorSwGdi.h"
#include "VideoCaptor/CVideoCaptorSwMirror.h"
#include "VideoEncoder/CVideoEncoderSwDi264.h"
#include "VideoEncoder/CVideoEncoderSwX264.h"
#include "VideoSource/SourceInit.h"

CVideoSourceSw::CVideoSourceSw(u32 key) : CVideoSource(key, "SourceSw", true) {}

CVideoSourceSw::~CVideoSourceSw() {
    LogLifeLine(tag, "release");
    // Threads are stopped before Release because GetInputFrame uses the captors and frameBuffer
    // that it deletes.
    StopThreads();
    Release();
}

namespace {

// Whether a selection names a display: the whole name, byte by byte, within
// the 256 bytes of the fields (a name that fills its field is not read past it).
bool SameDeviceName(const char (&a)[256], const char (&b)[256]) { return std::strncmp(a, b, sizeof(a)) == 0; }

// The first display of the list that selection slot names; null when none.
const VideoOutputInfo* FindDisplay(const std::vector<VideoOutputInfo>& displays, const VideoOutputSelect& slot) {
    for (const VideoOutputInfo& d : displays)
        if (SameDeviceName(d.deviceName, slot.deviceName)) return &d;
    return nullptr;
}

// Starts from an inverted rectangle so that the first display replaces all four edges. Displays of
// 1920 x 1080 at (0, 0) and 1280 x 1024 at (-1280, 0) give (-1280, 0, 1920, 1080). An empty list
// returns the inverted rectangle, whose width must not be computed; InitSteps then ends at its
// empty selection check before passing it on.
RECT BoundsOf(const std::vector<VideoOutputInfo>& displays) {
    RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const VideoOutputInfo& d : displays) {
        r.left = std::min<i32>(r.left, d.left);
        r.top = std::min<i32>(r.top, d.top);
        r.right = std::max<i32>(r.right, d.left + static_cast<i32>(d.width));
        r.bottom = std::max<i32>(r.bottom, d.top + static_cast<i32>(d.height));
    }
    return r;
}

}  // namespace

// InitSteps may return at any step with the picture, captors or encoder already made; this is the
// one place that frees them after a failure.
int CVideoSourceSw::Init(const VideoSourceParams* p) {
    const i32 status = InitSteps(p);
    if (status != VideoStatus::Ok) Release();
    return status;
}

i32 CVideoSourceSw::InitSteps(const VideoSourceParams* p) {
    // A repeated Init drops the objects of the previous one first, as the pointers are overwritten
    // below.
    Release();
    if (const i32 status = CheckParamsGiven(*this, p); status != VideoStatus::Ok) return status;
    if (p->codec != VideoCodec::H264) {
        VideoLog(this, tag, "not support software %s encoding", CodecName(p->codec));
        return VideoStatus::NotSupported;
    }
    if (p->captureSourceType != 1) {
        VideoLog(this, tag, "unsupported capt source type %d", static_cast<int>(p->captureSourceType));
        return VideoStatus::Failed;
    }
    if (const i32 status = CheckMinFrameRate(*this, *p); status != VideoStatus::Ok) return status;

    std::vector<VideoOutputInfo> displays;
    EnumDisplaysGdi(&displays);
    const RECT bounds = BoundsOf(displays);
    // Inverted start values again: the first selected display sets the edges and later ones widen
    // them.
    captureRect = RECT{65535, 65535, -65535, -65535};
    std::vector<VideoOutputInfo> selected;
    for (const VideoOutputSelect& slot : p->outputs) {
        if (slot.adapterIndex == 0xFFFF) continue;
        const VideoOutputInfo* d = FindDisplay(displays, slot);
        // A selected display that is not in the current list is skipped; Init fails only when no
        // slot matches.
        if (!d) continue;
        selected.push_back(*d);
        captureRect.left = std::min<i32>(captureRect.left, d->left);
        captureRect.top = std::min<i32>(captureRect.top, d->top);
        captureRect.right = std::max<i32>(captureRect.right, d->left + static_cast<i32>(d->width));
        captureRect.bottom = std::max<i32>(captureRect.bottom, d->top + static_cast<i32>(d->height));
    }
    // Also keeps the size below from being computed from the inverted start rectangle.
    if (selected.empty()) return VideoStatus::InvalidArgument;
    const i32 width = captureRect.right - captureRect.left, height = captureRect.bottom - captureRect.top;
    VideoLog(this, tag, "capturing range: pos (%d, %d), size %d x %d", static_cast<int>(captureRect.left),
             static_cast<int>(captureRect.top), static_cast<int>(width), static_cast<int>(height));
    FitOutputSize(width, height, 4096, 2160);
    VideoLog(this, tag, "source size: %d x %d, output size: %d x %d", static_cast<int>(captureWidth),
             static_cast<int>(captureHeight), static_cast<int>(outputWidth), static_cast<int>(outputHeight));
    // The cast makes the product size_t, and the trailing parentheses zero the picture. At 4096 x
    // 2160 it takes 35,389,440 bytes.
    frameBuffer = new u8[static_cast<size_t>(outputWidth) * outputHeight * 4]();

    ChooseCaptors(*p, displays, selected, bounds);
    if (captors.empty()) {
        VideoLog(this, tag, "no available captor");
        return VideoStatus::CaptureFailed;
    }

    VideoEncoderParams e;
    e.codec = p->codec;
    e.chroma = p->chroma;
    e.reserved = 0xFFFF;
    e.width = outputWidth;
    e.height = outputHeight;
    e.bitrateKbps = p->bitrateKbps;
    e.peakBitrateKbps = p->peakBitrateKbps;
    e.frameRate = p->frameRate;
    e.qp = p->qp;
    e.minQp = p->minQp;
    e.maxQp = p->maxQp;
    e.gop = p->gop;
    VideoLog(this, tag, "init video encoder: %s %s-%s (%u %u %u %u %u %u %u)", p->useDi264 ? "di264" : "x264",
             CodecName(p->codec), ChromaName(p->chroma), p->bitrateKbps, p->peakBitrateKbps, p->frameRate, p->qp,
             p->minQp, p->maxQp, p->gop);
    IVideoEncoderEvent* sink = this;
    if (p->useDi264) {
        encoder = new CVideoEncoderSwDi264(this, sink);
    } else {
        encoder = new CVideoEncoderSwX264(this, sink);
    }
    // An encoder that fails here stays in the member, and Init's Release deletes it.
    if (!encoder->Init(&e)) {
        VideoLog(this, tag, "failed to init encoder");
        return VideoStatus::EncoderFailed;
    }
    // Stored only once everything has succeeded; GetInputFrame takes the chroma format from this
    // copy.
    params = *p;
    return VideoStatus::Ok;
}

// Falls back to GDI when the preferred captor fails. A failed mirror captor goes straight to GDI,
// even if useDxgi is also set, because the two are branches of one condition. If GDI fails too,
// captors stays empty and InitSteps reports it.
void CVideoSourceSw::ChooseCaptors(const VideoSourceParams& p, const std::vector<VideoOutputInfo>& displays,
                                   const std::vector<VideoOutputInfo>& selected, RECT bounds) {
    if (p.useMirror) {
        VideoLog(this, tag, "init video captor: mirror driver");
        auto* mirror = new CVideoCaptorSwMirror(this);
        if (mirror->InitFromOutputs(selected, bounds, captureWidth, captureHeight, outputWidth, outputHeight) !=
            VideoStatus::Ok) {
            VideoLog(this, tag, "failed to init mirror captor");
            delete mirror;
        } else {
            captors.push_back(mirror);
            return;
        }
    } else if (p.useDxgi) {
        VideoLog(this, tag, "init video captor: dxgi");
        // Walks the slots with the same two skips as InitSteps, so a display named twice counts
        // twice in both and the size comparison below holds.
        for (u32 i = 0; i < 16; ++i) {
            const VideoOutputSelect& slot = p.outputs[i];
            if (slot.adapterIndex == 0xFFFF) continue;
            const VideoOutputInfo* d = FindDisplay(displays, slot);
            if (!d) continue;
            auto* dxgi = new CVideoCaptorSwDxgi(this);
            const i32 r = dxgi->InitFromOutput(*d, captureRect, captureWidth, captureHeight, outputWidth,
                                               outputHeight, p.detectBlackScreen != 0);
            if (r != VideoStatus::Ok) {
                VideoLog(this, tag, "failed to init dxgi captor, %d", static_cast<int>(i));
                delete dxgi;
                continue;
            }
            captors.push_back(dxgi);
        }
        // All or nothing: with three displays selected and two captors started, both are deleted
        // and a single GDI captor takes all three displays.
        if (captors.size() == selected.size()) return;
        DeleteLastFirst(&captors);
    }
    VideoLog(this, tag, "init video captor: gdi");
    auto* gdi = new CVideoCaptorSwGdi(this, p.gdiCaptureBltMode);
    if (gdi->InitFromOutputs(selected, bounds, captureWidth, captureHeight, outputWidth, outputHeight) !=
        VideoStatus::Ok) {
        VideoLog(this, tag, "failed to init gdi captor");
        delete gdi;
        return;
    }
    captors.push_back(gdi);
}

i32 CVideoSourceSw::GetInputFrame(u8* dst, const StopFlag* stop) {
    if (!dst || !frameBuffer) return VideoStatus::CaptureFailed;
    // Every captor writes into the same frameBuffer. On any status but Ok, dst is left untouched.
    const i32 status =
        WaitForPicture(captors, [this, stop](CVideoCaptorSw* c) { return c->Capture(frameBuffer, stop); }, stop);
    if (status != VideoStatus::Ok) return status;
    // Logged for the first picture only: its top left pixel, read in B, G, R byte order, with the
    // YUV values to expect.
    if (logCaptureColor) {
        logCaptureColor = false;
        const u8 b = frameBuffer[0], g = frameBuffer[1], r = frameBuffer[2];
        const ColorCheck bt601 = ExpectedYuv(r, g, b, false);
        VideoLog(this, tag, "[Color] capt R-%02X%02X%02X (%02X%02X%02X)", r, g, b, bt601.y, bt601.u, bt601.v);
    }
    const u64 pixels = static_cast<u64>(outputWidth) * outputHeight;
    // dst must hold 4 bytes per pixel for 4:4:4, but one and a half for I420.
    if (params.chroma == VideoChroma::Yuv444) {
        std::memcpy(dst, frameBuffer, pixels * 4);
        return VideoStatus::Ok;
    }
    if (!BgrxToI420(frameBuffer, outputWidth * 4, dst, outputWidth, outputWidth, outputHeight)) {
        VideoLog(this, tag, "failed to csc, %d", 685);
        return VideoStatus::CaptureFailed;
    }
    if (logCscColor) {
        logCscColor = false;
        // First byte of each I420 plane, to compare with the expected values logged above. U
        // starts after the full Y plane and V a quarter of that size later: at 1920 x 1080,
        // offsets 2,073,600 and 2,592,000.
        VideoLog(this, tag, "[Color] csc Y-%02X%02X%02X", dst[0], dst[pixels], dst[pixels * 5 / 4]);
    }
    return VideoStatus::Ok;
}

// Runs from the destructor, at the start of InitSteps and after a failed Init, so it must cope
// with members that are still null. The picture goes last, after the captors that write into it.
void CVideoSourceSw::Release() {
    delete encoder;
    encoder = nullptr;
    DeleteLastFirst(&captors);
    delete[] frameBuffer;
    frameBuffer = nullptr;
}
