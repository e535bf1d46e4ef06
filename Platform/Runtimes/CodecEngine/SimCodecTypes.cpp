/*
 * Answers questions the sessions share: what an adapter's codec engine can do, how codecs and
 * chroma formats are named, and which key NAL units a stream holds. The limits are read from the
 * simulated machine's description on each call.
 */
#include "SimCodecInternal.h"
#include "SimCodecTypes.h"
#include "SimMachine.h"

SimCodecLimits SimCodecLimitsOf(int adapterIndex) {
    SimCodecLimits limits;
    const auto& adapters = SimMachine::Description().gpu.adapters;
    if (adapterIndex < 0 || static_cast<std::size_t>(adapterIndex) >= adapters.size()) return limits;
    const SimCodecCaps& caps = adapters[static_cast<std::size_t>(adapterIndex)].codec;
    limits.maxWidth = caps.maxWidth;
    limits.maxHeight = caps.maxHeight;
    limits.hevc = caps.hevc;
    limits.encode444 = caps.encode444;
    limits.decode444 = caps.decode444;
    limits.asyncEncode = caps.asyncEncode;
    return limits;
}

const char* SimCodecName(SimCodec codec) { return codec == SimCodec::H264 ? "H264" : "H265"; }
const char* SimChromaName(SimChroma chroma) { return chroma == SimChroma::Yuv420 ? "420" : "444"; }

SimNalSummary SimScanNals(SimCodec codec, const std::uint8_t* data, std::size_t size) {
    SimNalSummary s;
    // Adding to i instead of subtracting from size keeps inputs under four bytes from wrapping
    // around. A four-byte start code, 00 00 00 01, matches one position later.
    for (std::size_t i = 0; data && i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const std::uint8_t header = data[i + 3];
        if (codec == SimCodec::H264) {
            // The low five bits hold the type: 0x65 gives 5 (IDR), 0x67 gives 7 (SPS).
            const int type = header & 0x1F;
            if (type == 5) s.idr = true;
            if (type == 7 || type == 8) s.parameterSets = true;
        } else {
            // H.265 keeps the type in bits 1 to 6: 0x26 gives 19 (IDR), 0x40 gives 32 (VPS).
            const int type = (header >> 1) & 0x3F;
            if (type == 19 || type == 20) s.idr = true;
            if (type >= 32 && type <= 34) s.parameterSets = true;
        }
        i += 3;
    }
    return s;
}
