// Feeds arbitrary bytes to the access-unit probe as H.264 and as H.265, and to
// the two SPS parsers directly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Helper/AccessUnitProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // An exact-size copy, so any read beyond the buffer hits the sanitizer.
    std::vector<std::uint8_t> copy(data, data + size);
    const std::uint32_t n = static_cast<std::uint32_t>(size);
    for (std::uint32_t codec = 0; codec < 2; ++codec) {
        AccessUnitInfo info{};
        const std::int32_t r = ProbeAccessUnit(codec, copy.data(), n, &info);
        if (r != 0 && r != 1) __builtin_trap();
        if (r == 1 && info.isIdr == 0 && info.isSlice == 0) __builtin_trap();
    }
    if (n > 0) {
        std::uint32_t w = 0, h = 0;
        (void)ParseH264Sps(copy.data(), n, &w, &h);
        // An accepted H.265 SPS says so in the record; a refused one does not.
        AccessUnitInfo info{};
        if (ParseH265Sps(copy.data(), n, &info) != (info.hasSps == 1)) __builtin_trap();
    }
    return 0;
}
