/*
 * Turns one decoded Y, U, V pixel into 8-bit R, G, B and writes both as a single log line.
 */
#include "VideoRenderer/DecodedColour.h"

#include "Interface/VideoLog.h"

namespace {
u8 Channel(double v) { return static_cast<u8>(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v); }
}  // namespace

DecodedRgb DecodedBt601(u8 y, u8 u, u8 v) {
    // The subtractions in single precision, the rest in double.
    const double luma = 1.164 * static_cast<double>(static_cast<float>(y) - 16.0f);
    const double cu = static_cast<float>(u) - 128.0f;
    const double cv = static_cast<float>(v) - 128.0f;
    // Y 16 with U and V 128 gives 00 00 00; Y 235 gives 254.916 in each channel, logged as FE.
    return {Channel(luma + 1.596 * cv), Channel(luma - 0.392 * cu - 0.813 * cv), Channel(luma + 2.017 * cu)};
}

void LogDecodedYuv(const CVideoObject* owner, const char* tag, u8 y, u8 u, u8 v) {
    const DecodedRgb c = DecodedBt601(y, u, v);
    VideoLog(owner, tag, "[Color] dec Y-%02X%02X%02X (%02X%02X%02X)", y, u, v, c.r, c.g, c.b);
}
