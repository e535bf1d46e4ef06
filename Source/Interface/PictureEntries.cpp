// Picture entries of slots 41 to 44: conversions between pictures held in one
// caller buffer each. They answer 1 when every primitive they call returned Ok and
// 0 otherwise (warnings included); they log nothing and keep nothing.
//
// One-buffer layouts with pitch p, width w and height h (divisions discard the
// remainder):
//   I420: Y plane at 0, h rows of p bytes; U plane at p * h, h / 2 rows of p / 2
//         bytes; V plane (p * h) / 4 bytes after the U plane, shaped alike.
//   NV12: Y plane as above; UV plane at p * h, h / 2 rows of p bytes.
// The caller's buffers must hold these layouts; their sizes are not checked.
// A pitch below the bytes of its row (negative ones included) would place rows
// and planes outside a buffer of the layout's size, so such a picture is refused
// with 0 before any byte is read or written.
#include "Interface/PictureEntries.h"

#include <cstddef>
#include <cstdint>

#include "Pixel/Convert/PixConvert.h"
#include "Pixel/Convert/PixPictureRows.h"

namespace {

struct I420Planes {
    const u8* plane[3];
    i32 step[3];
};
struct I420PlanesOut {
    u8* plane[3];
    i32 step[3];
};

// Offsets are formed in pointer width: p * h may exceed 32 bits.
std::ptrdiff_t PlaneBytes(i32 pitch, i32 height) {
    return static_cast<std::ptrdiff_t>(pitch) * height;
}

template <class Byte, class Planes>
Planes OneBufferI420(Byte* buffer, i32 pitch, i32 height) {
    const std::ptrdiff_t luma = PlaneBytes(pitch, height);
    return Planes{{buffer, buffer + luma, buffer + luma + luma / 4}, {pitch, pitch / 2, pitch / 2}};
}

// Whether a source of sourcePitch and a destination of destinationPitch each
// hold a row: the source row needs width bytes (the luma row; the chroma rows
// then fit too), the destination row destinationBytesPerPixel * width.
bool PitchesHoldRows(i32 sourcePitch, i32 destinationPitch, i32 width, i32 destinationBytesPerPixel) {
    const std::int64_t destinationRow = static_cast<std::int64_t>(width) * destinationBytesPerPixel;
    return sourcePitch >= width && destinationPitch >= destinationRow;
}

// The largest picture the NV12-to-BGRA entry takes: its packed I420 form must
// fit a 32-bit byte count. Larger pictures are refused.
constexpr std::uint64_t kMaxTemporaryBytes = 0x7FFFFFFF;

}  // namespace

std::int32_t VcI420ToBgra(const std::uint8_t* src, std::int32_t srcPitch, std::uint8_t* dst,
                          std::int32_t dstPitch, std::int32_t width, std::int32_t height) {
    if (!src || !dst || width < 1 || height < 1) return 0;
    if (!PitchesHoldRows(srcPitch, dstPitch, width, 4)) return 0;
    const I420Planes in = OneBufferI420<const u8, I420Planes>(src, srcPitch, height);
    return PixI420ToBgra(in.plane, in.step, dst, dstPitch, width, height, 0) == PixStatus::Ok ? 1 : 0;
}

std::int32_t VcNv12ToI420(const std::uint8_t* src, std::int32_t srcPitch, std::uint8_t* dst,
                          std::int32_t dstPitch, std::int32_t width, std::int32_t height) {
    if (!src || !dst || width < 1 || height < 1) return 0;
    if (!PitchesHoldRows(srcPitch, dstPitch, width, 1)) return 0;
    const I420PlanesOut out = OneBufferI420<u8, I420PlanesOut>(dst, dstPitch, height);
    return PixNv12ToI420(src, srcPitch, src + PlaneBytes(srcPitch, height), srcPitch, out.plane,
                         out.step, width, height) == PixStatus::Ok
               ? 1
               : 0;
}

std::int32_t VcNv12ToBgra(const std::uint8_t* src, std::int32_t srcPitch, std::uint8_t* dst,
                          std::int32_t dstPitch, std::int32_t width, std::int32_t height) {
    if (!src || !dst || width < 1 || height < 1) return 0;
    if (!PitchesHoldRows(srcPitch, dstPitch, width, 4)) return 0;
    // Pictures whose packed I420 form would not fit a 32-bit byte count stay
    // refused, as when the conversion went through such a picture.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3 / 2;
    if (bytes > kMaxTemporaryBytes) return 0;
    // A picture one pixel wide or high has no chroma sample: nothing is written.
    if (width < 2 || height < 2) return 0;
    // One pass: the chroma pairs of the UV plane are the samples that the I420
    // planes in between would hold, so the bytes are those of the two conversions
    // (the even part; an odd size answers 0 as their OddSize does).
    const u8* srcUV = src + PlaneBytes(srcPitch, height);
    return PixNv12ToBgra(src, srcPitch, srcUV, srcPitch, dst, dstPitch, width, height, 0) ==
                   PixStatus::Ok
               ? 1
               : 0;
}

std::int32_t VcI420ToYuy2(const std::uint8_t* src, std::int32_t srcPitch, std::uint8_t* dst,
                          std::int32_t dstPitch, std::int32_t width, std::int32_t height) {
    // An empty or negative picture is refused like a null buffer, not reported done.
    if (!src || !dst || width < 1 || height < 1) return 0;
    if (!PitchesHoldRows(srcPitch, dstPitch, width, 2)) return 0;
    if ((width & 1) || (height & 1) || dstPitch % 4 != 0) return 0;
    const I420Planes in = OneBufferI420<const u8, I420Planes>(src, srcPitch, height);
    const std::ptrdiff_t chromaPitch = in.step[1];
    // Each chroma sample serves the four pixels of its 2x2 block, two in each
    // output row; no filtering.
    PixI420ToYuy2RowPairFn* const rowPair = PixI420ToYuy2RowPairKernel();
    for (i32 k = 0; k < height / 2; ++k) {
        rowPair(src + PlaneBytes(srcPitch, 2 * k), src + PlaneBytes(srcPitch, 2 * k + 1),
                    in.plane[1] + chromaPitch * k, in.plane[2] + chromaPitch * k, dst + PlaneBytes(dstPitch, 2 * k),
                    dst + PlaneBytes(dstPitch, 2 * k + 1), width / 2);
    }
    return 1;
}
