// Feeds arbitrary bytes to the graphics decoder library as a run of channel
// messages (each a 16-bit length and that many bytes) to one instance, so the
// surfaces and the decompressor's history carry from message to message.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RdpGfxClient.h"

namespace {
std::int32_t OnFrame(void* user, std::uint32_t width, std::uint32_t height, std::uint32_t, const std::uint8_t* picture) {
    if (width == 0 || height == 0 || width > RDP_GFX_MAX_SIDE || height > RDP_GFX_MAX_SIDE) __builtin_trap();
    // Touch the whole picture so a short one shows.
    std::uint8_t sum = 0;
    const std::size_t n = static_cast<std::size_t>(width) * height * 4;
    for (std::size_t i = 0; i < n; i += 61) sum ^= picture[i];
    sum ^= picture[n - 1];
    *static_cast<std::uint8_t*>(user) ^= sum;
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    std::uint8_t sink = 0;
    RdpGfxClient client(&sink, &OnFrame);
    if (!client.Init(64, 48)) __builtin_trap();
    std::size_t pos = 0;
    while (pos + 2 <= size) {
        const std::size_t n = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        const std::size_t take = n < size - pos ? n : size - pos;
        // An exact-size copy, so any read beyond the message hits the sanitizer.
        std::vector<std::uint8_t> message(data + pos, data + pos + take);
        const std::int32_t r = client.Update(message.data(), static_cast<std::uint32_t>(message.size()));
        if (r < RDP_GFX_OK || r > RDP_GFX_ERROR_CODEC) __builtin_trap();
        pos += take;
    }
    return 0;
}
