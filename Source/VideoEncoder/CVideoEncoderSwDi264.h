#pragma once
// The software H.264 encoder over the di264 library that lies beside the
// host's executable, configured like x264 (preset, tunings, option string).
// Each input picture is copied into the library's sample; the library reports
// no QP, so every output carries 0.
#include "VideoEncoder/CVideoEncoder.h"
#include "WinLoader.h"
#include "di264.h"

class CVideoEncoderSwDi264 : public CVideoEncoder {
public:
    CVideoEncoderSwDi264(const CVideoObject* owner, IVideoEncoderEvent* sink);
    ~CVideoEncoderSwDi264() override;

    // H.264 only; chroma 1 selects the 4:4:4 settings, any other value 4:2:0.
    bool Init(const VideoEncoderParams* params) override;
    bool Encode(const StopFlag* stop) override;
    // Releases everything Init acquired; each field null afterwards.
    void Terminate();

    HMODULE di264Module = nullptr;
    Di264ConfigDefaultFn di264ConfigDefault = nullptr;
    Di264OpenFn di264Open = nullptr;
    Di264EncodeFrameFn di264EncodeFrame = nullptr;
    Di264CloseFn di264Close = nullptr;
    Di264SampleAllocFn di264SampleAlloc = nullptr;
    Di264SampleFreeFn di264SampleFree = nullptr;
    Di264Handle di264Handle = nullptr;
    Di264Config* di264Config = nullptr;  // zeroed at Init, filled by the library's defaults and ours
    Di264Sample* di264Sample = nullptr;  // zeroed at Init, planes allocated by the library
    u8* inputBuffer = nullptr;           // what GetInputFrame fills
};
