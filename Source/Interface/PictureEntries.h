/*
 * Declares conversions and rotations as free functions over raw buffers. Each picture is described
 * by one pointer and one pitch, so formats with several planes get no separate plane pointers or
 * steps here. Source and destination pitches are separate arguments.
 */
#pragma once
// The six picture entries of the function table (slots 41 to 46). Each works on
// one caller buffer, takes no handle, logs nothing and answers 1 or 0.
#include <cstdint>

std::int32_t VcI420ToBgra(const std::uint8_t* src, std::int32_t srcPitch, std::uint8_t* dst,
                          std::int32_t dstPitch, std::int32_t width, std::int32_t height);
std::int32_t VcNv12ToI420(const std::uint8_t* src, std::int32_t srcPitch, std::uint8_t* dst,
                          std::int32_t dstPitch, std::int32_t width, std::int32_t height);
std::int32_t VcNv12ToBgra(const std::uint8_t* src, std::int32_t srcPitch, std::uint8_t* dst,
                          std::int32_t dstPitch, std::int32_t width, std::int32_t height);
std::int32_t VcI420ToYuy2(const std::uint8_t* src, std::int32_t srcPitch, std::uint8_t* dst,
                          std::int32_t dstPitch, std::int32_t width, std::int32_t height);
// The picture size comes before dst here, while the conversions above take it last. The bool of
// RotateNv12 becomes 1 or 0, and 0 is also the fallback handed to GuardEntry.
std::int32_t VcRotateNv12(const std::uint8_t* src, std::int32_t srcPitch, std::int32_t width,
                          std::int32_t height, std::uint8_t* dst, std::int32_t dstPitch,
                          std::int32_t rotation);
std::int32_t VcRotateI420(const std::uint8_t* src, std::int32_t srcPitch, std::int32_t width,
                          std::int32_t height, std::uint8_t* dst, std::int32_t dstPitch,
                          std::int32_t rotation);
