/*
 * Maps a vendor, direction, codec and chroma to one atomic flag through a constant table, and
 * reads or clears flags by that mapping. A query loads a single flag, while a failure walks the
 * whole table and clears each flag that depends on the failed configuration. There is no lock, so
 * a query on another thread may see some flags of one failure cleared before the rest.
 */
#include "VideoEncoder/HwCodecUsable.h"

#include "DoZevivArerAz.h"

// One initializer per flag: an entry left out of this list would start as 0, that is, as already
// failed.
std::atomic<u8> g_hwCodecUsable[kHwCodecCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

namespace {

struct Config {
    HwVendor vendor;
    HwDirection direction;
    u32 codec;
    u32 chroma;
    HwCodec flag;
};

constexpr u32 kH264 = VideoCodec::H264;
constexpr u32 kH265 = VideoCodec::H265;
constexpr u32 k420 = VideoChroma::Yuv420;
constexpr u32 k444 = VideoChroma::Yuv444;
constexpr HwDirection kEnc = HwDirection::Encode;
constexpr HwDirection kDec = HwDirection::Decode;

// Rows stand in the order of HwCodec, so row i carries flag i. ClearHwCodec depends on this,
// because it uses a flag's index to pick a row.
constexpr Config kConfigs[kHwCodecCount] = {
    {HwVendor::Amd, kEnc, kH265, k420, HwCodec::AmdEncodeH265},
    {HwVendor::Amd, kEnc, kH264, k420, HwCodec::AmdEncodeH264},
    {HwVendor::Intel, kEnc, kH265, k420, HwCodec::IntelEncodeH265},
    {HwVendor::Intel, kEnc, kH264, k420, HwCodec::IntelEncodeH264},
    {HwVendor::Nvidia, kEnc, kH265, k444, HwCodec::NvidiaEncodeH265Yuv444},
    {HwVendor::Nvidia, kEnc, kH265, k420, HwCodec::NvidiaEncodeH265},
    {HwVendor::Nvidia, kEnc, kH264, k444, HwCodec::NvidiaEncodeH264Yuv444},
    {HwVendor::Nvidia, kEnc, kH264, k420, HwCodec::NvidiaEncodeH264},
    {HwVendor::Amd, kDec, kH265, k420, HwCodec::AmdDecodeH265},
    {HwVendor::Amd, kDec, kH264, k420, HwCodec::AmdDecodeH264},
    {HwVendor::Intel, kDec, kH265, k420, HwCodec::IntelDecodeH265},
    {HwVendor::Intel, kDec, kH264, k420, HwCodec::IntelDecodeH264},
    {HwVendor::Nvidia, kDec, kH265, k444, HwCodec::NvidiaDecodeH265Yuv444},
    {HwVendor::Nvidia, kDec, kH265, k420, HwCodec::NvidiaDecodeH265},
    {HwVendor::Nvidia, kDec, kH264, k420, HwCodec::NvidiaDecodeH264},
};

// Whether a failure of `failed` clears the flag of `flag` (same vendor and
// direction): the basic H.264 4:2:0 underlies everything, H.265 4:2:0 underlies
// H.265 4:4:4, and every configuration its own flag.
bool Clears(const Config& failed, const Config& flag) {
    if (failed.vendor != flag.vendor || failed.direction != flag.direction) return false;
    if (failed.codec == flag.codec && failed.chroma == flag.chroma) return true;
    if (failed.codec == kH264 && failed.chroma == k420) return true;
    return failed.codec == kH265 && failed.chroma == k420 && flag.codec == kH265;
}

}  // namespace

int HwCodecIndex(HwVendor vendor, HwDirection direction, u32 codec, u32 chroma) {
    for (const Config& c : kConfigs)
        if (c.vendor == vendor && c.direction == direction && c.codec == codec && c.chroma == chroma)
            return static_cast<int>(c.flag);
    return -1;
}

bool IsHwCodecUsable(HwVendor vendor, HwDirection direction, u32 codec, u32 chroma) {
    const int index = HwCodecIndex(vendor, direction, codec, chroma);
    // The test for a negative index also keeps -1 from being used as an array position.
    return index < 0 || g_hwCodecUsable[index].load() != 0;
}

void ClearHwCodec(HwVendor vendor, HwDirection direction, u32 codec, u32 chroma) {
    const int index = HwCodecIndex(vendor, direction, codec, chroma);
    if (index < 0) return;
    // For Nvidia encoding, a failed H.265 4:2:0 (index 5) clears flags 4 and 5, and a failed H.264
    // 4:2:0 (index 7) clears 4 to 7. The decode flags 12 to 14 stay as they were.
    for (const Config& c : kConfigs)
        if (Clears(kConfigs[index], c)) g_hwCodecUsable[static_cast<int>(c.flag)].store(0);
}

void ResetHwCodecUsable() {
    for (auto& flag : g_hwCodecUsable) flag.store(1);
}
