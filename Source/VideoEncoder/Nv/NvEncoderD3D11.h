#pragma once
// An encode session on a Direct3D 11 device: the ring's inputs are textures of
// the session's size on that device (NV12 or 32-bit BGRA by the buffer format),
// which the caller draws into before each EncodeFrame.
#include <vector>

#include "D3d11.h"
#include "VideoEncoder/Nv/NvEncoder.h"

class NvEncoderD3D11 : public NvEncoder {
public:
    // Throws NVENCException when the encode API cannot be loaded or the
    // session cannot be opened on device.
    NvEncoderD3D11(ID3D11Device* device, u32 width, u32 height, NV_ENC_BUFFER_FORMAT format,
                   u32 extraOutputDelay = 0);
    ~NvEncoderD3D11() override;

private:
    void AllocateInputBuffers(u32 count) override;
    void ReleaseInputBuffers() override;

    ID3D11Device* device_;  // a reference of the session's own
    std::vector<ID3D11Texture2D*> textures_;
};
