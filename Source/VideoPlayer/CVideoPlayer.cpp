/*
 * Takes each encoded frame through the decoder and each resulting picture on to the windows and
 * the raw hook. InputFrame calls Decode, PicturePath runs inside that call, and its outcome comes
 * back through lastResult and qpcDecoded rather than a return value. Rendering comes first, and a
 * failure there ends the picture before the raw stage. The raw stage crops and converts through
 * work buffers that all windows share, so one window's data lasts only until the next one is
 * prepared. Ranges live in params and are checked again for each picture.
 */
#include "VideoPlayer/CVideoPlayer.h"

#include <cstring>

#include "Convert/PixConvert.h"
#include "Interface/VideoLog.h"
#include "Rotate/PictureOps.h"
#include "VideoPlayer/ChromaDoubling.h"
#include "WinKernel.h"

bool IsRenderRangeValid(const RenderRange& r, u32 width, u32 height, u32 chroma) {
    // The OR has its low bit set as soon as one coordinate is odd: 0, 640, 0, 479 fails through
    // 479. An odd edge would split a chroma sample shared by two columns or rows.
    if (chroma == VideoChroma::Yuv420 && ((r.x0 | r.x1 | r.y0 | r.y1) & 1) != 0) return false;
    // Widened so that the comparisons stay signed; against a u32 a coordinate of -1 would turn
    // into 4294967295.
    const i64 w = width, h = height;
    return r.x0 >= 0 && r.x0 < w && r.x1 >= 0 && r.x1 <= w && r.x0 < r.x1 && r.y0 >= 0 && r.y0 < h && r.y1 >= 0 &&
           r.y1 <= h && r.y0 < r.y1;
}

CVideoPlayer::CVideoPlayer(u32 key, const char* tag) : CVideoObject(key), tag(tag) {}

CVideoPlayer::~CVideoPlayer() { Reset(); }

// Can be repeated, as the destructor does after a failed Init: pointers are nulled once deleted,
// and deleting null does nothing.
void CVideoPlayer::Reset() {
    delete decoder;
    decoder = nullptr;
    for (u32 i = 0; i < kWindows; ++i) DeleteRenderer(i);
    rawBuffer.Free();
    yuv444Work.Free();
    bgrxWork.Free();
    i420Work.Free();
    nv12Work.Free();
    cscErrorLogged = false;
}

void CVideoPlayer::DeleteRenderer(u32 window) {
    delete renderers[window];
    renderers[window] = nullptr;
    // A valid range is at least one pixel wide and high, so a size of 0 matches none.
    rendererWidth[window] = 0;
    rendererHeight[window] = 0;
}

bool CVideoPlayer::CheckRange(u32 window, const RenderRange& r, u32 width, u32 height, u32 chroma) {
    if (IsRenderRangeValid(r, width, height, chroma)) return true;
    VideoLog(this, tag, "invalid range %u, %d-%d to %d-%d", window, r.x0, r.y0, r.x1, r.y1);
    return false;
}

// Counts up to the first gap only: handles 5, 0, 7 give 1, and the third slot is not listed.
u32 CVideoPlayer::LogListedTargets(const VideoPlayerParams& record) {
    u32 listed = 0;
    while (listed < kWindows && record.targets[listed].hwnd != 0) {
        const RenderRange& r = record.targets[listed].range;
        VideoLog(this, tag, "render range %u, %d %d to %d %d", listed, r.x0, r.y0, r.x1, r.y1);
        ++listed;
    }
    return listed;
}

const RenderRange* CVideoPlayer::ValidRange(u32 window) const {
    const RenderRange& r = params.targets[window].range;
    return IsRenderRangeValid(r, params.width, params.height, params.chroma) ? &r : nullptr;
}

int CVideoPlayer::InputFrame(const u8* data, u32 size, u64* decodedQpc) {
    if (!decoder) return VideoStatus::NotReady;
    if (inputFrames < 3)
        VideoLog(this, tag, "input frame %llu : size %u", static_cast<unsigned long long>(inputFrames), size);
    ++inputFrames;
    // Cleared before Decode because PicturePath overwrites it during the call; if no picture comes
    // out, Ok stays and the decoder's status decides.
    lastResult = VideoStatus::Ok;
    const int status = decoder->Decode(data, size);
    if (status != VideoStatus::Ok && !ContinueAfterDecodeStatus(status)) return status;
    // Without a picture in this call, this is still the time of the latest earlier one, or 0
    // before the first.
    if (decodedQpc) *decodedQpc = qpcDecoded;
    // A failure in rendering or raw output takes precedence over the decoder's status.
    return lastResult != VideoStatus::Ok ? lastResult : status;
}

bool CVideoPlayer::ContinueAfterDecodeStatus(int) { return false; }

int CVideoPlayer::ResizeRenderers() {
    for (CVideoRenderer* renderer : renderers) {
        if (!renderer) return VideoStatus::Ok;
        if (!renderer->Resize()) return VideoStatus::ResizeFailed;
    }
    return VideoStatus::Ok;
}

int CVideoPlayer::Rotate(u32 window, i32 degrees) {
    if (window >= kWindows) return VideoStatus::InvalidArgument;
    if (!renderers[window]) return VideoStatus::NotReady;
    VideoLog(this, tag, "rotate %u %d", window, degrees);
    if (!renderers[window]->SetRotation(degrees)) return VideoStatus::RenderScaleFailed;
    // Kept only once the renderer has accepted it; AttachWith applies it again to a later renderer
    // of this window.
    rotations[window] = degrees;
    return VideoStatus::Ok;
}

u32 CVideoPlayer::GetPendingFrames() {
    if (!decoder) return 0;
    return static_cast<u32>(decoder->framesIn - decoder->framesOut);
}

int CVideoPlayer::DetachRenderer(u32 window) {
    if (window >= kWindows) return VideoStatus::InvalidArgument;
    if (renderers[window]) {
        VideoLog(this, tag, "detach video renderer %u", window);
        DeleteRenderer(window);
    }
    // AttachWith refuses a slot whose handle is not 0, so this is what frees the window for a new
    // attach. Its range and rotation stay.
    params.targets[window].hwnd = 0;
    return VideoStatus::Ok;
}

// Only stores the range; the renderer is left as it is. Moving x from 0-640 to 100-740 keeps the
// width and shows from the next picture on, while 0-320 stops the window until it is attached
// again.
int CVideoPlayer::SetRenderRange(u32 window, RenderRange r) {
    if (window >= kWindows) return VideoStatus::InvalidArgument;
    if (!CheckRange(window, r, params.width, params.height, params.chroma)) return VideoStatus::InvalidArgument;
    VideoLog(this, tag, "set rander range %u, %d-%d to %d-%d", window, r.x0, r.y0, r.x1, r.y1);
    params.targets[window].range = r;
    return VideoStatus::Ok;
}

// Only the log line is limited to one, for all windows together; the failure status is answered
// every time.
int CVideoPlayer::CscFailed(int code) {
    if (!cscErrorLogged) VideoLog(this, tag, "failed to csc, %d", code);
    cscErrorLogged = true;
    return VideoStatus::PictureCscFailed;
}

// Leaves lastResult untouched, so the caller has to turn false into a status of its own.
bool CVideoPlayer::Ensure(WorkBuffer& buffer, u64 bytes) {
    if (buffer.Ensure(bytes)) return true;
    VideoLog(this, tag, "failed to alloc picture buffer, %llu", static_cast<unsigned long long>(bytes));
    return false;
}

void CVideoPlayer::PicturePath(const u8* picture, u32 pitch, u32 format, int cscLogCode) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Taken before any rendering, so the reported time does not include the windows' work.
    qpcDecoded = static_cast<u64>(now.QuadPart);
    if (pitch != lastPitch) {
        VideoLog(this, tag, "decoded pitch changed, %u to %u", lastPitch, pitch);
        lastPitch = pitch;
    }
    for (u32 i = 0; i < kWindows; ++i) {
        // Reset for each window, so a skipped window counts as Ok.
        lastResult = VideoStatus::Ok;
        if (!renderers[i]) continue;
        const RenderRange* range = ValidRange(i);
        if (!range || static_cast<u32>(range->x1 - range->x0) != rendererWidth[i] ||
            static_cast<u32>(range->y1 - range->y0) != rendererHeight[i])
            continue;  // re-ranged since it was attached: not shown until attached again
        lastResult = RenderWindow(i, *range, picture, pitch);
        if (lastResult != VideoStatus::Ok) return;
    }
    if (!rawEnabled || !rawHook) return;
    const u64 pixels = u64{params.width} * params.height;
    // Sized for the whole picture, so the same buffer serves the smaller ranges too. At 1920 x
    // 1080, 4:4:4 takes 6220800 bytes, and the 4:2:0 layouts take 3110400.
    if (!Ensure(rawBuffer, rawMode == VideoPictureFormat::Yuv444 ? pixels * 3 : pixels * 3 / 2)) {
        lastResult = VideoStatus::Failed;
        return;
    }
    for (u32 i = 0; i < kWindows; ++i) {
        if (!TakesPartInRaw(i)) continue;
        // The renderer's size is not compared here, so a window re-ranged since its attach can
        // still deliver its new range raw.
        const RenderRange* range = ValidRange(i);
        if (!range) continue;
        // Tested inside the loop, so an unhandled format is an error only when some window with a
        // valid range wants raw output.
        if (!HandlesRawFormat(format)) {
            lastResult = VideoStatus::UnknownPictureFormat;
            return;
        }
        const int status = RawPicture(i, *range, picture, pitch, format, cscLogCode);
        if (status != VideoStatus::Ok) {
            lastResult = status;
            return;
        }
    }
}

namespace {

// The planes of an I420 picture in one buffer of luma pitch `pitch` and `rows`
// rows (Byte: const u8 for a source, u8 for a destination).
template <class Byte>
struct I420Layout {
    I420Layout(Byte* base, u32 pitch, u32 rows) {
        // With pitch 640 and 480 rows luma is 307200 bytes, so the second plane starts at 307200
        // and the third at 384000, both with steps of 320.
        const u64 luma = u64{pitch} * rows;
        planes[0] = base;
        planes[1] = base + luma;
        planes[2] = base + luma + luma / 4;
        steps[0] = static_cast<i32>(pitch);
        steps[1] = steps[2] = static_cast<i32>(pitch / 2);
    }
    Byte* planes[3];
    i32 steps[3];
};

// The range's h rows of w 4-byte pixels into dst, rows w * 4 apart, with bytes
// 0 and 2 of every pixel exchanged on the way: the bytes of a copy followed by
// an exchange pass over the copy, in one pass.
void CopyRangeRedBlueExchanged(const u8* picture, u32 pitch, const RenderRange& r, u8* dst) {
    const u32 w = static_cast<u32>(r.x1 - r.x0), h = static_cast<u32>(r.y1 - r.y0);
    const u8* src = picture + u64{static_cast<u32>(r.y0)} * pitch + u64{static_cast<u32>(r.x0)} * 4;
    for (u32 y = 0; y < h; ++y) {
        const u8* in = src + u64{y} * pitch;
        u8* out = dst + u64{y} * w * 4;
        for (u32 x = 0; x < w; ++x) {
            u32 v;
            std::memcpy(&v, in + 4 * x, 4);
            // Bytes 1 and 3 stay in place while 0 and 2 trade places: 0x44332211 becomes
            // 0x44112233.
            v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);  // little-endian: byte 0 is the low one
            std::memcpy(out + 4 * x, &v, 4);
        }
    }
}

}  // namespace

void CVideoPlayer::CopyBgrxRange(const u8* picture, u32 pitch, const RenderRange& r, u8* dst) {
    const u32 w = static_cast<u32>(r.x1 - r.x0), h = static_cast<u32>(r.y1 - r.y0);
    const u8* src = picture + u64{static_cast<u32>(r.y0)} * pitch + u64{static_cast<u32>(r.x0)} * 4;
    // Copied row by row because the source pitch may be larger than the range's w * 4 bytes.
    for (u32 y = 0; y < h; ++y) std::memcpy(dst + u64{y} * w * 4, src + u64{y} * pitch, u64{w} * 4);
}

const u8* CVideoPlayer::CropInto(WorkBuffer& work, u64 bytes, CropFunction crop, const u8* picture, u32* pitch,
                                 const RenderRange& r) {
    const u32 w = static_cast<u32>(r.x1 - r.x0), h = static_cast<u32>(r.y1 - r.y0);
    // Comparing sizes is enough: a valid range as large as the picture can only start at 0, 0. The
    // caller's pitch then stays the decoder's.
    if (w == params.width && h == params.height) return picture;
    if (!Ensure(work, bytes)) return nullptr;
    crop(picture, *pitch, params.height, work.data, static_cast<u32>(r.x0), static_cast<u32>(r.y0),
         static_cast<u32>(r.x1), static_cast<u32>(r.y1));
    *pitch = w;
    return work.data;
}

// Hands the hook either the decoder's own memory with its pitch, when nothing needs changing, or a
// packed result with rows w apart. Both are reused afterwards, so the hook must copy what it wants
// to keep.
int CVideoPlayer::RawPicture(u32 window, const RenderRange& r, const u8* picture, u32 pitch, u32 format,
                             int cscLogCode) {
    const u32 w = static_cast<u32>(r.x1 - r.x0), h = static_cast<u32>(r.y1 - r.y0);
    const bool whole = w == params.width && h == params.height;
    const u64 pixels = u64{params.width} * params.height, part = u64{w} * h;
    const i32 iw = static_cast<i32>(w), ih = static_cast<i32>(h);
    u8* raw = rawBuffer.data;
    const u8* data = raw;
    const u32 stride = w;

    if (whole && format == rawMode) {
        rawHook(this, rawMode, window, picture, pitch, w, h);
        return VideoStatus::Ok;
    }
    switch (format) {
        case VideoPictureFormat::Nv12: {
            u32 srcPitch = pitch;
            // Crops straight into the raw buffer, asking for just the capacity it already has. For
            // Nv12 output that crop is already the result, which is why data starts out as raw.
            const u8* src = CropInto(rawBuffer, rawBuffer.capacity, &CropNv12, picture, &srcPitch, r);
            if (rawMode == VideoPictureFormat::I420) {
                u8* dst = raw;
                // A cropped source already occupies raw, so the conversion needs another
                // destination; a whole picture is read from the decoder's memory and can be
                // written to raw directly.
                if (!whole) {
                    if (!Ensure(i420Work, pixels * 3 / 2)) return VideoStatus::Failed;
                    dst = i420Work.data;
                }
                I420Layout<u8> out(dst, w, h);
                // The interleaved chroma follows h luma rows in both cases: h is the picture's
                // height when whole, and the crop's otherwise.
                const PixStatus s = PixNv12ToI420(src, static_cast<i32>(srcPitch), src + u64{srcPitch} * h,
                                                  static_cast<i32>(srcPitch), out.planes, out.steps, iw, ih);
                if (whole && s != PixStatus::Ok) return CscFailed(cscLogCode);
                data = dst;
            } else if (rawMode == VideoPictureFormat::Yuv444) {
                u8* dst = raw;
                if (!whole) {
                    if (!Ensure(yuv444Work, pixels * 3)) return VideoStatus::Failed;
                    dst = yuv444Work.data;
                }
                DoubleChromaNv12(src, srcPitch, src + u64{srcPitch} * h, srcPitch, dst, w, h);
                data = dst;
            }
            break;
        }
        case VideoPictureFormat::Yuv444: {
            u32 srcPitch = pitch;
            // Cropped outside raw, which leaves raw free as the destination of a conversion; for
            // Yuv444 output the crop itself is handed on.
            const u8* src = CropInto(yuv444Work, pixels * 3, &Crop444, picture, &srcPitch, r);
            if (!src) return VideoStatus::Failed;
            data = src;
            if (rawMode == VideoPictureFormat::Nv12 || rawMode == VideoPictureFormat::I420) {
                const bool ok = rawMode == VideoPictureFormat::Nv12 ? Yuv444ToNv12(src, srcPitch, raw, w, w, h)
                                                                     : Yuv444ToI420(src, srcPitch, raw, w, w, h);
                if (whole && !ok) return CscFailed(cscLogCode);
                data = raw;
            }
            break;
        }
        case VideoPictureFormat::I420: {
            u32 srcPitch = pitch;
            const u8* src = CropInto(i420Work, pixels * 3 / 2, &CropI420, picture, &srcPitch, r);
            if (!src) return VideoStatus::Failed;
            data = src;
            const I420Layout<const u8> in(src, srcPitch, h);
            if (rawMode == VideoPictureFormat::Nv12) {
                // The interleaved chroma goes right behind the packed luma: for 640 x 480 it
                // starts at byte 307200, again with rows of 640.
                const PixStatus s = PixI420ToNv12(in.planes, in.steps, raw, iw, raw + part, iw, iw, ih);
                if (whole && s != PixStatus::Ok) return CscFailed(cscLogCode);
                data = raw;
            } else if (rawMode == VideoPictureFormat::Yuv444) {
                DoubleChromaI420(in.planes[0], srcPitch, in.planes[1], in.planes[2], srcPitch / 2, raw, w, h);
                data = raw;
            }
            break;
        }
        case VideoPictureFormat::Bgrx: {
            const u8* src = picture;
            u32 srcPitch = pitch;
            // The 4:4:4 conversion reads red first while the picture has blue first, so even a
            // whole picture is copied with the two exchanged. The 4:2:0 conversions take the bytes
            // as they are.
            const bool swap = rawMode == VideoPictureFormat::Yuv444;
            if (!whole || swap) {
                if (!Ensure(bgrxWork, pixels * 4)) return VideoStatus::Failed;
                if (swap)
                    CopyRangeRedBlueExchanged(picture, pitch, r, bgrxWork.data);
                else
                    CopyBgrxRange(picture, pitch, r, bgrxWork.data);
                src = bgrxWork.data;
                srcPitch = w * 4;
            }
            bool ok;
            if (rawMode == VideoPictureFormat::Nv12) {
                ok = BgrxToNv12(src, srcPitch, raw, w, w, h);
            } else if (rawMode == VideoPictureFormat::I420) {
                I420Layout<u8> out(raw, w, h);
                ok = PixBgrxToI420(src, static_cast<i32>(srcPitch), out.planes, out.steps, iw, ih) == PixStatus::Ok;
            } else {
                // Three full-size planes one after another: for 640 x 480 they start at 0, 307200
                // and 614400.
                u8* const planes[3] = {raw, raw + part, raw + 2 * part};
                ok = PixRgbxToYuv444(src, static_cast<i32>(srcPitch), planes, iw, iw, ih) == PixStatus::Ok;
            }
            if (whole && !ok) return CscFailed(cscLogCode);
            data = raw;
            break;
        }
        default:
            return VideoStatus::UnknownPictureFormat;
    }
    rawHook(this, rawMode, window, data, stride, w, h);
    return VideoStatus::Ok;
}
