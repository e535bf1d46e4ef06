#pragma once
// Plane-pointer arrays of the planar layouts (P3, P4): the image argument of a
// planar image is an array of plane pointers of the caller's element type.
#include <cstring>

#include "PixGeometryTypes.h"

// Plane k of a plane-pointer array; object pointers of every type share one
// representation, so the array is read bytewise whatever its element type.
inline void* PixPlaneAt(const void* array, i32 k) {
    void* plane;
    std::memcpy(&plane, static_cast<const unsigned char*>(array) + k * sizeof(void*),
                sizeof(void*));
    return plane;
}

// NullPointer when a plane of a planar layout is missing, tested in the order
// source planes 0 to 2, destination planes 0 to 2, then for P4 source plane 3 and
// destination plane 3; Ok otherwise and for packed layouts.
inline PixStatus PixCheckPlanes(const void* src, const void* dst, i32 layout) {
    if (!PixLayoutPlanar(layout)) return PixStatus::Ok;
    for (i32 k = 0; k < 3; ++k)
        if (PixPlaneAt(src, k) == nullptr) return PixStatus::NullPointer;
    for (i32 k = 0; k < 3; ++k)
        if (PixPlaneAt(dst, k) == nullptr) return PixStatus::NullPointer;
    if (layout == PixP4 && (PixPlaneAt(src, 3) == nullptr || PixPlaneAt(dst, 3) == nullptr))
        return PixStatus::NullPointer;
    return PixStatus::Ok;
}
