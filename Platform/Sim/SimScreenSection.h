#pragma once
// The display as GDI sees it: its colour depth, which window device contexts
// draw in and bitmaps compatible with them take (GetDeviceCaps BITSPIXEL).
#include <cstdint>

#include "SimJsonSection.h"

struct SimScreenSection {
    // 16 (RGB565), 24 (B, G, R) or 32 (B, G, R, x). Any other depth is answered
    // by GetDeviceCaps, while the pixels are kept at 32 bits.
    std::uint32_t bitsPerPixel = 32;
};

// "screen": {"bitsPerPixel": 16}
bool ParseScreenSection(const SimJson& value, SimScreenSection& out, std::string* error);

// The surface format of the display's depth.
std::uint32_t SimScreenFormat();
// The surface format of a depth (16, 24, 32); 0 for others.
std::uint32_t SimFormatOfDepth(std::uint32_t bitsPerPixel);
// The depth of a surface format: 16, 24 or 32.
std::uint32_t SimDepthOfFormat(std::uint32_t format);
