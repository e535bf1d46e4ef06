#pragma once
// A texture of the simulated GPU: its bytes in memory, rows one pitch apart,
// the pitch wider than a row. NV12 keeps its UV plane RowPitch x Height bytes
// after the start, Height / 2 rows of Width bytes.
#include <cstdint>
#include <vector>

#include "ComBase.h"
#include "D3d11.h"

class SimD3d11Device;

class SimTexture final : public ComObject<ID3D11Texture2D> {
public:
    // desc must have passed Check.
    SimTexture(SimD3d11Device* device, const D3D11_TEXTURE2D_DESC& desc);
    ~SimTexture() override;

    // S_OK when the platform accepts desc for a texture.
    static HRESULT Check(const D3D11_TEXTURE2D_DESC& desc);
    // Bytes per pixel of a packed format, 0 for NV12.
    static UINT PixelBytes(DXGI_FORMAT format);

    void GetDesc(D3D11_TEXTURE2D_DESC* desc) override;

    const D3D11_TEXTURE2D_DESC& Desc() const { return desc_; }
    SimD3d11Device* Device() const { return device_; }
    UINT RowPitch() const { return rowPitch_; }
    std::uint8_t* Bytes() { return bytes_.data(); }
    const std::uint8_t* Bytes() const { return bytes_.data(); }
    std::uint8_t* Row(UINT y) { return bytes_.data() + static_cast<std::size_t>(y) * rowPitch_; }
    const std::uint8_t* Row(UINT y) const { return bytes_.data() + static_cast<std::size_t>(y) * rowPitch_; }
    // NV12: row y of the UV plane.
    std::uint8_t* UvRow(UINT y) { return Row(desc_.Height + y); }
    const std::uint8_t* UvRow(UINT y) const { return Row(desc_.Height + y); }
    // Bytes of one row of pixels (of the Y plane for NV12).
    UINT RowBytes() const;

    bool mapped = false;

private:
    SimD3d11Device* const device_;  // holds a reference
    const D3D11_TEXTURE2D_DESC desc_;
    UINT rowPitch_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// The texture of this layer behind a resource; null for anything else.
SimTexture* SimTextureOf(ID3D11Resource* resource);
