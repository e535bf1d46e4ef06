#pragma once
// The simulated machine's operating system, as RtlGetVersion reports it.
#include <cstdint>
#include <string>

#include "SimJsonSection.h"

struct SimOsSection {
    std::uint32_t major = 10;  // Windows 10
    std::uint32_t minor = 0;
    std::uint32_t build = 19045;
    std::uint32_t platformId = 2;
    std::u16string servicePack;  // szCSDVersion
    std::uint16_t servicePackMajor = 0;
    std::uint16_t servicePackMinor = 0;
};

bool ParseOsSection(const SimJson& value, SimOsSection& out, std::string* error);
