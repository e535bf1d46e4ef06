#include "D3d11Texture.h"

#include "D3d11Device.h"

namespace {
constexpr UINT kMaxTextureSize = 16384;
// Staging rows come out wider than the picture, as on real GPUs.
constexpr UINT kPitchAlign = 64;
constexpr UINT kPitchExtra = 64;
}  // namespace

UINT SimTexture::PixelBytes(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_AYUV:
        return 4;
    default:
        return 0;
    }
}

HRESULT SimTexture::Check(const D3D11_TEXTURE2D_DESC& d) {
    const bool nv12 = d.Format == DXGI_FORMAT_NV12;
    if (!nv12 && PixelBytes(d.Format) == 0) return E_INVALIDARG;
    if (d.Width == 0 || d.Height == 0 || d.Width > kMaxTextureSize || d.Height > kMaxTextureSize) return E_INVALIDARG;
    if (nv12 && (d.Width % 2 != 0 || d.Height % 2 != 0)) return E_INVALIDARG;
    if (d.MipLevels != 1 || d.ArraySize != 1 || d.SampleDesc.Count != 1 || d.SampleDesc.Quality != 0)
        return E_INVALIDARG;
    if (d.MiscFlags != 0) return E_INVALIDARG;
    switch (d.Usage) {
    case D3D11_USAGE_DEFAULT:
        if (d.CPUAccessFlags != 0) return E_INVALIDARG;
        if ((d.BindFlags & ~(D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) != 0) return E_INVALIDARG;
        return S_OK;
    case D3D11_USAGE_STAGING:
        if (d.BindFlags != 0) return E_INVALIDARG;
        if (d.CPUAccessFlags == 0 || (d.CPUAccessFlags & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) != 0)
            return E_INVALIDARG;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

SimTexture::SimTexture(SimD3d11Device* device, const D3D11_TEXTURE2D_DESC& desc) : device_(device), desc_(desc) {
    device_->AddRef();
    const UINT rowBytes = RowBytes();
    rowPitch_ = (rowBytes + kPitchAlign - 1) / kPitchAlign * kPitchAlign + kPitchExtra;
    const std::size_t rows = desc_.Format == DXGI_FORMAT_NV12 ? desc_.Height + desc_.Height / 2 : desc_.Height;
    bytes_.assign(rows * rowPitch_, 0);
}

SimTexture::~SimTexture() { device_->Release(); }

UINT SimTexture::RowBytes() const {
    return desc_.Format == DXGI_FORMAT_NV12 ? desc_.Width : desc_.Width * PixelBytes(desc_.Format);
}

void SimTexture::GetDesc(D3D11_TEXTURE2D_DESC* desc) {
    if (desc) *desc = desc_;
}

SimTexture* SimTextureOf(ID3D11Resource* resource) { return dynamic_cast<SimTexture*>(resource); }
