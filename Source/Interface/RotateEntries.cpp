// Slots 45 and 46 of the function table: quarter turns of whole NV12 and I420
// pictures, answered as 1 (success) or 0.
#include "Interface/EntryGuard.h"
#include "Interface/PictureEntries.h"
#include "Pixel/Rotate/PictureOps.h"

std::int32_t VcRotateNv12(const std::uint8_t* src, std::int32_t srcPitch, std::int32_t width,
                          std::int32_t height, std::uint8_t* dst, std::int32_t dstPitch,
                          std::int32_t rotation) {
    return GuardEntry<std::int32_t>(0, [&] {
        return RotateNv12(src, srcPitch, width, height, dst, dstPitch, rotation) ? 1 : 0;
    });
}

std::int32_t VcRotateI420(const std::uint8_t* src, std::int32_t srcPitch, std::int32_t width,
                          std::int32_t height, std::uint8_t* dst, std::int32_t dstPitch,
                          std::int32_t rotation) {
    return GuardEntry<std::int32_t>(0, [&] {
        return RotateI420(src, srcPitch, width, height, dst, dstPitch, rotation) ? 1 : 0;
    });
}
