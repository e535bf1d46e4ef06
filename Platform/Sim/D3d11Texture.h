#pragma once
// A texture of the simulated GPU: a surface (SimSurface) whose rows are one
// pitch apart, the pitch wider than a row as on real GPUs. NV12 keeps its UV
// plane RowPitch x Height bytes after the start, Height / 2 rows of Width bytes.
//
// Every texture answers IDXGISurface1; a GDI-compatible one
// (D3D11_RESOURCE_MISC_GDI_COMPATIBLE) hands out a device context over its
// surface through GetDC.
#include <cstdint>
#include <memory>

#include "ComBase.h"
#include "D3d11.h"
#include "SimSurface.h"

class SimD3d11Device;

class SimTexture final : public ComObject<ID3D11Texture2D, IDXGISurface1> {
public:
    // desc must have passed Check.
    SimTexture(SimD3d11Device* device, const D3D11_TEXTURE2D_DESC& desc);
    ~SimTexture() override;

    // S_OK when the platform accepts desc for a texture.
    static HRESULT Check(const D3D11_TEXTURE2D_DESC& desc);
    // Bytes per pixel of a packed format, 0 for NV12.
    static UINT PixelBytes(DXGI_FORMAT format) { return SimSurface::PixelBytes(format); }

    void GetDevice(ID3D11Device** device) override;
    void GetDesc(D3D11_TEXTURE2D_DESC* desc) override;
    HRESULT GetDesc(DXGI_SURFACE_DESC* desc) override;
    HRESULT GetDC(BOOL discard, HDC* dc) override;
    HRESULT ReleaseDC(RECT* dirty) override;

    const D3D11_TEXTURE2D_DESC& Desc() const { return desc_; }
    SimD3d11Device* Device() const { return device_; }
    SimSurface& Surface() { return *surface_; }
    const SimSurface& Surface() const { return *surface_; }
    const std::shared_ptr<SimSurface>& SharedSurface() const { return surface_; }

    UINT RowPitch() const { return surface_->Pitch(); }
    std::uint8_t* Bytes() { return surface_->Bytes(); }
    const std::uint8_t* Bytes() const { return surface_->Bytes(); }
    std::uint8_t* Row(UINT y) { return surface_->Row(y); }
    const std::uint8_t* Row(UINT y) const { return surface_->Row(y); }
    std::uint8_t* UvRow(UINT y) { return surface_->UvRow(y); }
    const std::uint8_t* UvRow(UINT y) const { return surface_->UvRow(y); }
    UINT RowBytes() const { return surface_->RowBytes(); }

    bool mapped = false;
    HDC dc = nullptr;  // while GetDC's device context is out

private:
    SimD3d11Device* const device_;  // holds a reference
    const D3D11_TEXTURE2D_DESC desc_;
    std::shared_ptr<SimSurface> surface_;
};

// The texture of this layer behind a resource; null for anything else.
SimTexture* SimTextureOf(ID3D11Resource* resource);
