#pragma once
// What an encoded H.264 or H.265 access unit (Annex B byte stream) holds: a
// picture, an IDR picture, and the picture size its sequence parameter set
// announces. Stateless; logs nothing.
#include <cstdint>

#include "DoZevivArerAz.h"

// 1 when a slice or an IDR NAL unit was found, 0 otherwise. Only sets fields
// of out; the caller zeroes it before each call.
std::int32_t ProbeAccessUnit(std::uint32_t codec, const std::uint8_t* data, std::uint32_t size,
                             AccessUnitInfo* out);

// nal points at the NAL header byte, size counts the bytes from there to the
// end of the buffer. Writes the cropped size; false for a unit that is not an
// SPS or whose crop is larger than the picture.
bool ParseH264Sps(const std::uint8_t* nal, std::uint32_t size, std::uint32_t* width,
                  std::uint32_t* height);

// nal points at the first NAL header byte. Writes profile, level, width and
// height as they are read; sets hasSps only for an accepted SPS.
bool ParseH265Sps(const std::uint8_t* nal, std::uint32_t size, AccessUnitInfo* out);
