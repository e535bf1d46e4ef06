#pragma once
// The descriptions the engine's Direct3D 11 work is built from: a single
// texture of one mip level, one array slice and one sample; a progressive
// playback stream for a video processor; views on mip 0, slice 0.
#include "D3d11.h"

inline D3D11_TEXTURE2D_DESC MakeTexture2DDesc(DXGI_FORMAT format, UINT width, UINT height,
                                              D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT bindFlags = 0,
                                              UINT cpuAccess = 0) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = width;
    d.Height = height;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = format;
    d.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    d.Usage = usage;
    d.BindFlags = bindFlags;
    d.CPUAccessFlags = cpuAccess;
    d.MiscFlags = 0;
    return d;
}

// Frame rates 0/0, usage playback normal.
inline D3D11_VIDEO_PROCESSOR_CONTENT_DESC MakeContentDesc(UINT inputWidth, UINT inputHeight, UINT outputWidth,
                                                          UINT outputHeight) {
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC d{};
    d.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    d.InputFrameRate = DXGI_RATIONAL{0, 0};
    d.InputWidth = inputWidth;
    d.InputHeight = inputHeight;
    d.OutputFrameRate = DXGI_RATIONAL{0, 0};
    d.OutputWidth = outputWidth;
    d.OutputHeight = outputHeight;
    d.Usage = D3D11_VIDEO_USAGE_PLAYBACK_NORMAL;
    return d;
}

// A two-dimensional texture, mip slice 0, array slice 0, no FourCC.
inline D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC MakeInputViewDesc() {
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC d{};
    d.FourCC = 0;
    d.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    d.Texture2D = D3D11_TEX2D_VPIV{0, 0};
    return d;
}

// A two-dimensional texture, mip slice 0.
inline D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC MakeOutputViewDesc() {
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC d{};
    d.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
    d.Texture2D = D3D11_TEX2D_VPOV{0};
    return d;
}

// One enabled stream of input frame 0 on the view, no past or future frames.
inline D3D11_VIDEO_PROCESSOR_STREAM MakeStream(ID3D11VideoProcessorInputView* input) {
    D3D11_VIDEO_PROCESSOR_STREAM s{};
    s.Enable = TRUE;
    s.OutputIndex = 0;
    s.InputFrameOrField = 0;
    s.PastFrames = 0;
    s.FutureFrames = 0;
    s.pInputSurface = input;
    return s;
}

// Opaque black given as RGB.
inline D3D11_VIDEO_COLOR OpaqueBlack() {
    D3D11_VIDEO_COLOR c{};
    c.RGBA = D3D11_VIDEO_COLOR_RGBA{0.0f, 0.0f, 0.0f, 1.0f};
    return c;
}
