#pragma once
// The one job of a CVideoProcessorHw: a colour conversion when the formats
// differ, a scaling when the sizes differ, a rotation when rotation is not 0.
#include "Interface/VcTypes.h"

struct VideoProcessorSettings {
    u32 vendorKind = 0;  // VendorKind of the adapter
    u32 inputWidth = 0;
    u32 inputHeight = 0;
    u32 inputFormat = 0;      // DXGI_FORMAT: 87 B8G8R8A8_UNORM, 103 NV12, 100 AYUV ...
    bool inputBt709 = false;  // a conversion reads YCbCr input as BT.709, else BT.601
    u32 outputWidth = 0;
    u32 outputHeight = 0;
    u32 outputFormat = 0;
    bool outputFullRange = false;  // a conversion asks for 0-255 output, else 16-235
    u32 rotation = 0;              // 0 none, 1 by 90 degrees, 2 by 180, 3 by 270
};
