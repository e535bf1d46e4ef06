#pragma once
// Hooks of the simulated video processor (D3d11.h) for tests.
#include "D3d11.h"

// What a video processor was told, as its context recorded it.
struct SimVideoProcessorState {
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};  // of the enumerator it was made with
    UINT rateConversionIndex = 0;
    bool rotationSet = false;
    BOOL rotationEnabled = FALSE;
    D3D11_VIDEO_PROCESSOR_ROTATION rotation = D3D11_VIDEO_PROCESSOR_ROTATION_IDENTITY;
    bool outputRateSet = false;
    D3D11_VIDEO_PROCESSOR_OUTPUT_RATE outputRate = D3D11_VIDEO_PROCESSOR_OUTPUT_RATE_NORMAL;
    BOOL repeatFrame = FALSE;
    bool customRateGiven = false;
    bool autoProcessingSet = false;
    BOOL autoProcessing = TRUE;
    bool backgroundSet = false;
    BOOL backgroundYCbCr = FALSE;
    D3D11_VIDEO_COLOR background{};
    bool streamColorSpaceSet = false;
    UINT streamColorSpace = 0;  // the bits of D3D11_VIDEO_PROCESSOR_COLOR_SPACE
    bool outputColorSpaceSet = false;
    UINT outputColorSpace = 0;
    int blits = 0;  // successful VideoProcessorBlt calls
};

// The state of a processor of this layer; false for anything else.
bool SimGetVideoProcessorState(ID3D11VideoProcessor* processor, SimVideoProcessorState* state);

// The bits of a colour space as one number (Usage in bit 0 ... Nominal_Range in bits 4 and 5).
UINT SimColorSpaceBits(const D3D11_VIDEO_PROCESSOR_COLOR_SPACE& space);
