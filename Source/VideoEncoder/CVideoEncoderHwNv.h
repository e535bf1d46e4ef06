#pragma once
// The encoder of NVIDIA GPUs: H.264 or H.265, 4:2:0 or 4:4:4, on the source's
// Direct3D 11 device. The session allocates its input textures on that
// device, the source draws each picture into one of them, and the session
// encodes the texture directly.
#include <vector>

#include "D3d11.h"
#include "VideoEncoder/CVideoEncoder.h"

class NvEncoderD3D11;

class CVideoEncoderHwNv : public CVideoEncoder {
public:
    CVideoEncoderHwNv(ID3D11Device* device, ID3D11DeviceContext* context, const CVideoObject* owner,
                      IVideoEncoderEvent* sink);
    ~CVideoEncoderHwNv() override;

    bool Init(const VideoEncoderParams* params) override;
    bool Encode(const StopFlag* stop) override;

    ID3D11Device* const device;           // the source's; not owned
    ID3D11DeviceContext* const context;   // the source's; kept, not used
    NvEncoderD3D11* nvEncoder = nullptr;  // the session; owned

private:
    bool InitImpl(const VideoEncoderParams* params);
    bool EncodeImpl(const StopFlag* stop);
    void EndSession();
    // A failure of the configuration: clears its flag and those built on it.
    static void ClearFlags(u32 codec, u32 chroma);

    // Every session starts with an IDR picture of its own asking.
    bool firstPicture_ = false;
    std::vector<std::vector<u8>> packets_;
    std::vector<i32> packetQp_;
};
