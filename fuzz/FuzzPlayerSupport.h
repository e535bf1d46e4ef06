#pragma once
// What the player fuzz targets share: a raw-picture callback that reads every
// byte the layout of its mode describes, and the split of the input's tail
// into access units, each preceded by its size in two bytes (little-endian).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DoZevivArerAz.h"

namespace fuzzplayer {

inline volatile std::uint8_t g_sink;

inline std::uint8_t Sum(const std::uint8_t* data, std::uint64_t bytes) {
    std::uint8_t sum = 0;
    for (std::uint64_t k = 0; k < bytes; ++k) sum = static_cast<std::uint8_t>(sum + data[k]);
    return sum;
}

inline void ReadRaw(CVideoPlayer*, std::uint32_t mode, std::uint32_t, const std::uint8_t* data, std::uint32_t stride,
                    std::uint32_t, std::uint32_t h, void*) {
    const std::uint64_t bytes = mode == VideoPictureFormat::Yuv444 ? std::uint64_t{stride} * h * 3
                                                                   : std::uint64_t{stride} * h * 3 / 2;
    g_sink = Sum(data, bytes);
}

// Calls feed(unit) for each non-empty access unit from data + at on; each unit
// is an exact-size copy, so any read beyond it hits the sanitizer.
template <typename Feed>
void ForEachAccessUnit(const std::uint8_t* data, std::size_t size, std::size_t at, Feed feed) {
    while (at + 2 <= size) {
        const std::size_t n = data[at] | std::size_t{data[at + 1]} << 8;
        at += 2;
        const std::size_t take = n < size - at ? n : size - at;
        std::vector<std::uint8_t> au(data + at, data + at + take);
        at += take;
        if (!au.empty()) feed(au);
    }
}

}  // namespace fuzzplayer
