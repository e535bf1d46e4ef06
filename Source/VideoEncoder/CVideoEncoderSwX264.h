#pragma once
// The software H.264 encoder over the x264 wrapper library that lies beside
// the host's executable. The source fills the input buffer, which is the
// library's instance's planes; each encoded picture is copied out and handed
// on with the QP the library reports.
#include "Rev264AduvizaVev.h"
#include "VideoEncoder/CVideoEncoder.h"
#include "WinLoader.h"

class CVideoEncoderSwX264 : public CVideoEncoder {
public:
    CVideoEncoderSwX264(const CVideoObject* owner, IVideoEncoderEvent* sink);
    ~CVideoEncoderSwX264() override;

    // H.264 4:2:0 or 4:4:4 only.
    bool Init(const VideoEncoderParams* params) override;
    bool Encode(const StopFlag* stop) override;
    // Releases everything Init acquired, in the library's order; each field null.
    void Terminate();

    HMODULE x264Module = nullptr;
    Qvx264Handle x264Handle = nullptr;
    Qvx264InitFn x264Init = nullptr;
    Qvx264AllocFn x264Alloc = nullptr;
    Qvx264FreeFn x264Free = nullptr;
    Qvx264SetPlaneBufferFn x264SetPlaneBuffer = nullptr;
    Qvx264GetPlaneAddrFn x264GetPlaneAddr = nullptr;  // looked up, not called
    Qvx264SetPictureTypeFn x264SetPictureType = nullptr;
    Qvx264EncodeFrameFn x264EncodeFrame = nullptr;
    Qvx264MemMallocFn x264MemMalloc = nullptr;
    Qvx264MemFreeFn x264MemFree = nullptr;
    Qvx264ResetBitrateFn x264ResetBitrate = nullptr;  // looked up, not called
    u8* inputBuffer = nullptr;   // from x264MemMalloc; the instance's planes
    u8* outputBuffer = nullptr;  // array new; at least width x height bytes, grown for a larger picture
    u32 outputBufferSize = 0;
    u32 allocFlag = 0;  // third argument of the instance's allocation

private:
    bool loggedEncodeFailure_ = false;
};
