/*
 * Backs the base session's ring with Direct3D 11 textures, one per slot. The base calls back to
 * create and register them, and the destructor ends the session before the textures and the device
 * reference go.
 */
#include "VideoEncoder/Nv/NvEncoderD3D11.h"

#include "Helper/ComRef.h"
#include "Helper/D3d11Descs.h"

namespace {

DXGI_FORMAT TextureFormat(NV_ENC_BUFFER_FORMAT format) {
    switch (format) {
        case NV_ENC_BUFFER_FORMAT_NV12: return DXGI_FORMAT_NV12;
        // Named from the high byte of a 32-bit word down; in little-endian memory that is B, G, R,
        // A.
        case NV_ENC_BUFFER_FORMAT_ARGB: return DXGI_FORMAT_B8G8R8A8_UNORM;
        default: return DXGI_FORMAT_UNKNOWN;
    }
}

}  // namespace

NvEncoderD3D11::NvEncoderD3D11(ID3D11Device* device, u32 width, u32 height, NV_ENC_BUFFER_FORMAT format,
                               u32 extraOutputDelay)
    : NvEncoder(NV_ENC_DEVICE_TYPE_DIRECTX, device, width, height, format, extraOutputDelay), device_(device) {
    device_->AddRef();
}

NvEncoderD3D11::~NvEncoderD3D11() {
    // Must happen here: once the base destructor runs, virtual calls no longer reach
    // ReleaseInputBuffers of this class.
    DestroyEncoder();
    ReleaseInputBuffers();
    device_->Release();
}

void NvEncoderD3D11::AllocateInputBuffers(u32 count) {
    const DXGI_FORMAT format = TextureFormat(BufferFormat());
    if (format == DXGI_FORMAT_UNKNOWN) throw NVENCException("Unsupported input buffer format", NV_ENC_ERR_INVALID_PARAM);
    const D3D11_TEXTURE2D_DESC desc =
        MakeTexture2DDesc(format, Width(), Height(), D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
    std::vector<void*> resources;
    for (u32 i = 0; i < count; ++i) {
        ID3D11Texture2D* texture = nullptr;
        if (FAILED(device_->CreateTexture2D(&desc, nullptr, &texture)) || !texture)
            throw NVENCException("Failed to create d3d11textures", NV_ENC_ERR_OUT_OF_MEMORY);
        // Stored before the next creation can throw, so the destructor still releases the textures
        // already made.
        textures_.push_back(texture);
        resources.push_back(texture);
    }
    RegisterInputResources(resources, NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX);
}

void NvEncoderD3D11::ReleaseInputBuffers() {
    for (ID3D11Texture2D*& texture : textures_) ReleaseAndClear(texture);
    textures_.clear();
}
