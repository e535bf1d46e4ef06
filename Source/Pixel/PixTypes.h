#pragma once
// Types shared by every pixel primitive of the picture library.
#include "Interface/VcTypes.h"

// The one status type of every pixel primitive. Positive values are warnings,
// negative values errors; an error leaves every destination byte as it was.
enum PixStatus : i32 {
    Ok = 0,
    OddSize = 35,         // odd width or height: the odd last column or row was left as it was
    UnknownCpuType = 21,  // PixSetCpuType: code not in its table
    NoOverlap = 29,       // rotation/warp: source region origin outside the source image
    NothingCovered = 30,  // warp: the warped region covers no destination pixel
    BadSize = -6,
    NullPointer = -8,
    BadStep = -14,
    BadInterpolation = -22,
    DegenerateMap = -56,
    RoiTooSmall = -57,
};
