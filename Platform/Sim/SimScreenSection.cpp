/*
 * Reads the display's colour depth from the machine description and translates between depths and
 * surface formats. The parser stores whatever number it is given; an unsupported depth only shows
 * in SimFormatOfDepth, as 0.
 */
#include "SimScreenSection.h"

#include "SimMachine.h"
#include "SimSurface.h"

bool ParseScreenSection(const SimJson& value, SimScreenSection& out, std::string* error) {
    SimJsonSection s(value, "screen");
    s.U32("bitsPerPixel", out.bitsPerPixel);
    return s.Finish(error);
}

std::uint32_t SimFormatOfDepth(std::uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 16: return SimFormat::B5G6R5;
    case 24: return SimFormat::B8G8R8;
    case 32: return SimFormat::B8G8R8A8;
    default: return 0;
    }
}

std::uint32_t SimDepthOfFormat(std::uint32_t format) {
    switch (format) {
    case SimFormat::B5G6R5: return 16;
    case SimFormat::B8G8R8: return 24;
    default: return 32;
    }
}

std::uint32_t SimScreenFormat() {
    const std::uint32_t f = SimFormatOfDepth(SimMachine::Description().Get<SimScreenSection>().bitsPerPixel);
    // A depth of 8 yields 0 here, so pixels are kept as B8G8R8A8.
    return f ? f : SimFormat::B8G8R8A8;
}

namespace {
const SimSection<SimScreenSection> kSection("screen", &ParseScreenSection);
}  // namespace
