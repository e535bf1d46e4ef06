#pragma once
// What the engine's sessions share.
#include <cstddef>
#include <cstdint>

#include "SimCodecTypes.h"

// NAL unit types found in an Annex B stream.
struct SimNalSummary {
    bool idr = false;       // an IDR slice
    bool parameterSets = false;
};
SimNalSummary SimScanNals(SimCodec codec, const std::uint8_t* data, std::size_t size);
