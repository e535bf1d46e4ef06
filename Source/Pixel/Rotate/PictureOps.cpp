#include "PictureOps.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "Convert/PixConvert.h"
#include "PixMemory.h"
#include "PixRotate.h"

namespace {

using Size = std::size_t;

// The largest temporary: the pixel library's allocator takes 32-bit sizes.
constexpr std::uint64_t kMaxTemporaryBytes = 0x7FFFFFFF;

// Pitches the conversions take as i32 steps; a larger one would turn negative.
constexpr bool FitsStep(u32 pitch) { return pitch <= 0x7FFFFFFFu; }

// Temporaries come from the pixel library's allocator: no exception, null when
// there is no memory or the size is beyond the allocator's.
struct PictureFree {
    void operator()(u8* p) const { PixFree(p); }
};
using Picture = std::unique_ptr<u8[], PictureFree>;

Picture AllocatePicture(std::uint64_t bytes) {
    if (bytes == 0 || bytes > kMaxTemporaryBytes) return nullptr;
    return Picture(PixAllocBytes(static_cast<i32>(bytes)));
}

void CopyRows(const u8* src, Size srcPitch, u8* dst, Size dstPitch, Size rowBytes, Size rows) {
    if (rowBytes == 0) return;
    for (Size r = 0; r < rows; ++r) std::memcpy(dst + r * dstPitch, src + r * srcPitch, rowBytes);
}

// Turns one plane of w x h elements clockwise by rotation degrees into a tight
// destination of the turned size: the whole shifts of the plane's own size make
// the turned plane cover its destination exactly, by direct copy. One-byte planes
// go through the one-channel entry point; the UV plane of NV12 turns as a plane
// of two-byte elements, each U, V pair moving as the separate U and V planes would.
bool TurnPlaneOf(i32 format, const u8* src, i32 srcPitch, i32 w, i32 h, u8* dst, i32 dstPitch,
                 i32 rotation) {
    const i32 turnedW = rotation == 180 ? w : h, turnedH = rotation == 180 ? h : w;
    double xShift, yShift;
    switch (rotation) {
    case 90: xShift = h - 1; yShift = 0; break;
    case 180: xShift = w - 1; yShift = h - 1; break;
    default: xShift = 0; yShift = w - 1; break;
    }
    const PixSize size{w, h};
    const PixRect from{0, 0, w, h}, to{0, 0, turnedW, turnedH};
    if (format == PixFormatCode(PixC1, Pix8u))
        return PixRotate_8u_C1(src, size, srcPitch, from, dst, dstPitch, to, 360.0 - rotation,
                               xShift, yShift, Nearest) == PixStatus::Ok;
    return PixRotate(src, size, srcPitch, from, dst, dstPitch, to, format, 360.0 - rotation, xShift,
                     yShift, Nearest) == PixStatus::Ok;
}
bool TurnPlane(const u8* src, i32 srcPitch, i32 w, i32 h, u8* dst, i32 dstPitch, i32 rotation) {
    return TurnPlaneOf(PixFormatCode(PixC1, Pix8u), src, srcPitch, w, h, dst, dstPitch, rotation);
}
bool TurnPairs(const u8* src, i32 srcPitch, i32 w, i32 h, u8* dst, i32 dstPitch, i32 rotation) {
    return TurnPlaneOf(PixFormatCode(PixC1, Pix16u), src, srcPitch, w / 2, h / 2, dst, dstPitch,
                       rotation);
}

bool RightAngle(i32 rotation) { return rotation == 90 || rotation == 180 || rotation == 270; }

// Yuv444ToNv12 and Yuv444ToI420: luma copied, chroma averaged over 2 x 2 blocks
// (sum >> 2) and written through the given store.
template <class StoreChroma>
void Yuv444To420(const u8* src, u32 srcPitch, u8* dst, u32 dstPitch, u32 width, u32 height,
                 StoreChroma store) {
    const Size p = srcPitch, plane = p * height;
    const u8* y = src;
    const u8* u = src + plane;
    const u8* v = src + 2 * plane;
    for (Size j = 0; j < height / 2; ++j) {
        const Size r0 = 2 * j * p, r1 = r0 + p;
        u8* d0 = dst + 2 * j * dstPitch;
        u8* d1 = d0 + dstPitch;
        for (Size i = 0; i < width / 2; ++i) {
            const Size c0 = 2 * i, c1 = c0 + 1;
            d0[c0] = y[r0 + c0];
            d0[c1] = y[r0 + c1];
            d1[c0] = y[r1 + c0];
            d1[c1] = y[r1 + c1];
            const u8 uu = u8((u[r0 + c0] + u[r0 + c1] + u[r1 + c0] + u[r1 + c1]) >> 2);
            const u8 vv = u8((v[r0 + c0] + v[r0 + c1] + v[r1 + c0] + v[r1 + c1]) >> 2);
            store(j, i, uu, vv);
        }
    }
}

}  // namespace

bool CropI420(const u8* src, u32 srcPitch, u32 srcHeight, u8* dst, u32 x0, u32 y0, u32 x1, u32 y1) {
    if (x1 < x0 || y1 < y0) return false;
    const Size p = srcPitch, w = x1 - x0, h = y1 - y0;
    CopyRows(src + Size(y0) * p + x0, p, dst, w, w, h);
    const Size cp = p / 2, plane = p * srcHeight;
    const Size origin = Size(y0 / 2) * cp + x0 / 2;
    const u8* srcU = src + plane + origin;
    const u8* srcV = src + plane + plane / 4 + origin;
    u8* dstU = dst + w * h;
    u8* dstV = dst + w * h + (w * h) / 4;
    for (Size r = 0; r < h / 2; ++r) {
        if (w / 2 == 0) break;
        std::memcpy(dstU + r * (w / 2), srcU + r * cp, w / 2);
        std::memcpy(dstV + r * (w / 2), srcV + r * cp, w / 2);
    }
    return true;
}

bool CropNv12(const u8* src, u32 srcPitch, u32 srcHeight, u8* dst, u32 x0, u32 y0, u32 x1, u32 y1) {
    if (x1 < x0 || y1 < y0) return false;
    const Size p = srcPitch, w = x1 - x0, h = y1 - y0;
    CopyRows(src + Size(y0) * p + x0, p, dst, w, w, h);
    // The UV pair of chroma sample (x0 / 2, y0 / 2).
    const u8* srcUV = src + p * srcHeight + Size(y0 / 2) * p + 2 * Size(x0 / 2);
    CopyRows(srcUV, p, dst + w * h, w, w, h / 2);
    return true;
}

bool Crop444(const u8* src, u32 srcPitch, u32 srcHeight, u8* dst, u32 x0, u32 y0, u32 x1, u32 y1) {
    if (x1 < x0 || y1 < y0) return false;
    const Size p = srcPitch, w = x1 - x0, h = y1 - y0;
    const Size srcPlane = p * srcHeight, dstPlane = w * h;
    if (w == 0) return true;
    for (Size r = 0; r < h; ++r)
        for (Size k = 0; k < 3; ++k)
            std::memcpy(dst + k * dstPlane + r * w, src + k * srcPlane + (y0 + r) * p + x0, w);
    return true;
}

bool Bgr24ToBgrx(const u8* src, u32 srcPitch, u8* dst, u32 dstPitch, u32 width, u32 height) {
    // Backwards, each pixel read before it is written: in place works when
    // dstPitch >= srcPitch.
    for (Size r = height; r-- > 0;) {
        const u8* s = src + r * srcPitch;
        u8* d = dst + r * dstPitch;
        for (Size x = width; x-- > 0;) {
            const u8 b = s[3 * x], g = s[3 * x + 1], red = s[3 * x + 2];
            d[4 * x] = b;
            d[4 * x + 1] = g;
            d[4 * x + 2] = red;
            d[4 * x + 3] = 0xFF;
        }
    }
    return true;
}

bool BgrxToNv12(const u8* src, u32 srcPitch, u8* dst, u32 dstPitch, u32 width, u32 height) {
    if (!FitsStep(srcPitch) || !FitsStep(dstPitch)) return false;
    const std::uint64_t luma = std::uint64_t(width) * height;
    auto temp = AllocatePicture(luma * 3 / 2);
    if (!temp) return false;
    const i32 w = static_cast<i32>(width), h = static_cast<i32>(height);
    u8* const planes[3] = {temp.get(), temp.get() + luma, temp.get() + luma + luma / 4};
    const i32 steps[3] = {w, w / 2, w / 2};
    if (PixBgrxToYv12(src, static_cast<i32>(srcPitch), planes, steps, w, h) != PixStatus::Ok) return false;
    const u8* const yv12[3] = {planes[0], planes[1], planes[2]};
    return PixYv12ToNv12(yv12, steps, dst, static_cast<i32>(dstPitch),
                         dst + std::uint64_t(dstPitch) * height, static_cast<i32>(dstPitch), w,
                         h) == PixStatus::Ok;
}

bool BgrxToI420(const u8* src, u32 srcPitch, u8* dst, u32 dstPitch, u32 width, u32 height) {
    if (!FitsStep(srcPitch) || !FitsStep(dstPitch)) return false;
    const std::uint64_t plane = std::uint64_t(dstPitch) * height;
    u8* const planes[3] = {dst, dst + plane, dst + plane + plane / 4};
    const i32 p = static_cast<i32>(dstPitch);
    const i32 steps[3] = {p, p / 2, p / 2};
    return PixBgrxToI420(src, static_cast<i32>(srcPitch), planes, steps, static_cast<i32>(width),
                         static_cast<i32>(height)) == PixStatus::Ok;
}

bool Yuv444ToNv12(const u8* src, u32 srcPitch, u8* dst, u32 dstPitch, u32 width, u32 height) {
    u8* uv = dst + Size(dstPitch) * height;
    Yuv444To420(src, srcPitch, dst, dstPitch, width, height, [&](Size j, Size i, u8 u, u8 v) {
        uv[j * dstPitch + 2 * i] = u;
        uv[j * dstPitch + 2 * i + 1] = v;
    });
    return true;
}

bool Yuv444ToI420(const u8* src, u32 srcPitch, u8* dst, u32 dstPitch, u32 width, u32 height) {
    const Size plane = Size(dstPitch) * height;
    u8* uPlane = dst + plane;
    u8* vPlane = dst + (5 * plane) / 4;
    const Size row = width / 2;
    Yuv444To420(src, srcPitch, dst, dstPitch, width, height, [&](Size j, Size i, u8 u, u8 v) {
        uPlane[j * row + i] = u;
        vPlane[j * row + i] = v;
    });
    return true;
}

bool RotateI420(const u8* src, i32 srcPitch, i32 width, i32 height, u8* dst, i32 dstPitch,
                i32 rotation) {
    if (src == nullptr || dst == nullptr || srcPitch < 1 || dstPitch < 1 || width < 1 ||
        height < 1 || !RightAngle(rotation))
        return false;
    const Size luma = Size(width) * Size(height);
    const Size uOffset = luma, vOffset = luma + luma / 4;
    const i32 cw = width / 2, ch = height / 2;
    const i32 turnedW = rotation == 180 ? width : height;
    const i32 turnedCw = rotation == 180 ? cw : ch;
    return TurnPlane(src, width, width, height, dst, turnedW, rotation) &&
           TurnPlane(src + uOffset, cw, cw, ch, dst + uOffset, turnedCw, rotation) &&
           TurnPlane(src + vOffset, cw, cw, ch, dst + vOffset, turnedCw, rotation);
}

bool RotateNv12(const u8* src, i32 srcPitch, i32 width, i32 height, u8* dst, i32 dstPitch,
                i32 rotation) {
    if (src == nullptr || dst == nullptr || srcPitch < 1 || dstPitch < 1 || width < 1 ||
        height < 1 || !RightAngle(rotation))
        return false;
    const i32 turnedW = rotation == 180 ? width : height;
    const i32 turnedH = rotation == 180 ? height : width;
    // Rows that overlap would be read or written past the picture's buffer; 4:2:0
    // needs two rows and columns.
    if (srcPitch < width || dstPitch < turnedW || width < 2 || height < 2) return false;
    // Pictures whose scratch copy the library could not hold are refused, whichever
    // road below turns them.
    if (std::uint64_t(width) * std::uint64_t(height) * 3 / 2 > kMaxTemporaryBytes) return false;
    if (dstPitch == turnedW && width % 2 == 0 && height % 2 == 0) {
        // A tight turned picture of even size: the scratch copy and the repack
        // below would leave exactly the bytes of the two planes turned straight
        // into place, luma by bytes and chroma by U, V pairs; no temporary.
        return TurnPlane(src, srcPitch, width, height, dst, dstPitch, rotation) &&
               TurnPairs(src + std::uint64_t(srcPitch) * std::uint64_t(height), srcPitch, width,
                         height, dst + std::uint64_t(dstPitch) * std::uint64_t(turnedH), dstPitch,
                         rotation);
    }
    const std::uint64_t luma = std::uint64_t(width) * std::uint64_t(height);
    // The turned picture as tight I420; taken before anything is written.
    auto turned = AllocatePicture(luma * 3 / 2);
    if (!turned) return false;

    // A tight I420 copy of the source in dst: its chroma planes feed the turn.
    u8* const scratch[3] = {dst, dst + luma, dst + luma + luma / 4};
    const i32 scratchSteps[3] = {width, width / 2, width / 2};
    const u8* srcUV = src + std::uint64_t(srcPitch) * std::uint64_t(height);
    if (PixNv12ToI420(src, srcPitch, srcUV, srcPitch, scratch, scratchSteps, width, height) != PixStatus::Ok)
        return false;

    // Luma straight from the source, every row and column of it; the copy above
    // holds only the even part.
    u8* const out[3] = {turned.get(), turned.get() + luma, turned.get() + luma + luma / 4};
    const i32 cw = width / 2, ch = height / 2;
    const i32 turnedCw = rotation == 180 ? cw : ch;
    if (!TurnPlane(src, srcPitch, width, height, out[0], turnedW, rotation) ||
        !TurnPlane(scratch[1], cw, cw, ch, out[1], turnedCw, rotation) ||
        !TurnPlane(scratch[2], cw, cw, ch, out[2], turnedCw, rotation))
        return false;

    const u8* const planes[3] = {out[0], out[1], out[2]};
    const i32 steps[3] = {turnedW, turnedW / 2, turnedW / 2};
    u8* dstUV = dst + std::uint64_t(dstPitch) * std::uint64_t(turnedH);
    if (PixI420ToNv12(planes, steps, dst, dstPitch, dstUV, dstPitch, turnedW, turnedH) != PixStatus::Ok)
        return false;
    // The repack moves the even part of the luma; an odd last column and row of
    // the turned picture follow here.
    const Size pitch = Size(dstPitch), tw = Size(turnedW);
    if (turnedW % 2 != 0)
        for (Size r = 0; r < Size(turnedH); ++r) dst[r * pitch + tw - 1] = out[0][r * tw + tw - 1];
    if (turnedH % 2 != 0)
        std::memcpy(dst + (Size(turnedH) - 1) * pitch, out[0] + (Size(turnedH) - 1) * tw, tw);
    return true;
}
