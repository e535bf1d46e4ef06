#pragma once
// What the simulated video processor does in a blit, on the CPU: the whole
// input, turned by the stream rotation, scaled (nearest sample) onto the whole
// output, converted between RGB and YCbCr (BT.601 or BT.709) and between full
// and limited range as the stream and output colour spaces ask.
//
// Ranges follow the colour spaces only where the device can convert them: the
// RGB range with D3D11_VIDEO_PROCESSOR_DEVICE_CAPS_RGB_RANGE_CONVERSION, the
// YCbCr nominal range with ..._NOMINAL_RANGE; otherwise RGB is full range and
// YCbCr 16-235. Unset colour spaces are full-range RGB, BT.601 16-235 YCbCr.
#include "D3d11.h"
#include "SimVideoProcessor.h"

class SimTexture;

//
// Most conversions run as one affine map in fixed point over rows of samples
// (fast enough for a 60 frames a second pipeline); SimVideoBlitExact computes
// sample by sample in double, and is what the fast path is checked against.
// SimVideoBlit takes straight kernels where it can (NV12 into packed pixels at
// the same width) and splits a large blit in bands of rows over a few threads,
// counted as the caller's video processor time; SimVideoBlitRows is the same
// map on the general row path on the calling thread, and gives the same bytes.
void SimVideoBlit(const SimTexture& in, SimTexture& out, const SimVideoProcessorState& state, UINT deviceCaps);
void SimVideoBlitRows(const SimTexture& in, SimTexture& out, const SimVideoProcessorState& state, UINT deviceCaps);
void SimVideoBlitExact(const SimTexture& in, SimTexture& out, const SimVideoProcessorState& state, UINT deviceCaps);
