#pragma once
// The NVIDIA decoder: H.264 4:2:0, H.265 4:2:0 and H.265 4:4:4 with the GPU's
// video decoder on CUDA device 0. Each picture is copied into host memory and
// reported as NV12 or three full planes before Decode returns. Logs under "DecNV".
#include "VideoDecoder/CVideoDecoder.h"
#include "VideoDecoder/Nv/NvDecoder.h"

class CVideoDecoderHwNv : public CVideoDecoder {
public:
    CVideoDecoderHwNv(CVideoObject* owner, IVideoDecoderEvent* sink);
    ~CVideoDecoderHwNv() override;

    // Ok; NotSupported for every refusal and set-up failure; Failed when a
    // fault escaped the set-up.
    int Open(const VideoDecoderParams* params) override;
    // Ok (with or without a picture), DecodeFailed or SizeChanged; any failure
    // leaves the decoder dead (DecodeFailed until it is opened again).
    int Decode(const u8* data, u32 size) override;

    CUcontext cudaContext = nullptr;
    NvDecoder* nvDecoder = nullptr;

private:
    int OpenImpl(const VideoDecoderParams* params);
    int DecodeImpl(const u8* data, u32 size);
    void Release();

    const NvDecodeApi* api_ = nullptr;
};
