/*
 * Validates texture descriptions, then backs each texture with a shared surface and lends that
 * surface to GDI on request. Check has to pass before construction, because the constructor has no
 * way to report a bad description. GetDC and ReleaseDC work as a pair through dc, which is
 * non-null exactly while a context is out, and GetDC also refuses while mapped is set.
 */
#include "D3d11Texture.h"

#include "D3d11Device.h"
#include "SimGdi.h"

namespace {
// Staging rows come out wider than the picture, as on real GPUs.
constexpr UINT kPitchAlign = 64;
// Added after the rounding, so even a row that is already a multiple of 64 bytes ends in padding.
constexpr UINT kPitchExtra = 64;
}  // namespace

HRESULT SimTexture::Check(const D3D11_TEXTURE2D_DESC& d) {
    const bool nv12 = d.Format == DXGI_FORMAT_NV12;
    const bool known = nv12 || d.Format == DXGI_FORMAT_R8G8B8A8_UNORM || d.Format == DXGI_FORMAT_B8G8R8A8_UNORM ||
                       d.Format == DXGI_FORMAT_AYUV;
    if (!known) return E_INVALIDARG;
    if (d.Width == 0 || d.Height == 0 || d.Width > SimSurface::kMaxSize || d.Height > SimSurface::kMaxSize)
        return E_INVALIDARG;
    // One chroma pair covers a 2 x 2 block of pixels, so odd sizes would leave a partial block.
    if (nv12 && (d.Width % 2 != 0 || d.Height % 2 != 0)) return E_INVALIDARG;
    if (d.MipLevels != 1 || d.ArraySize != 1 || d.SampleDesc.Count != 1 || d.SampleDesc.Quality != 0)
        return E_INVALIDARG;
    if ((d.MiscFlags & ~D3D11_RESOURCE_MISC_GDI_COMPATIBLE) != 0) return E_INVALIDARG;
    // GDI draws into B8G8R8A8 render targets only.
    if ((d.MiscFlags & D3D11_RESOURCE_MISC_GDI_COMPATIBLE) &&
        (d.Format != DXGI_FORMAT_B8G8R8A8_UNORM || d.Usage != D3D11_USAGE_DEFAULT ||
         (d.BindFlags & D3D11_BIND_RENDER_TARGET) == 0))
        return E_INVALIDARG;
    switch (d.Usage) {
    case D3D11_USAGE_DEFAULT:
        if (d.CPUAccessFlags != 0) return E_INVALIDARG;
        if ((d.BindFlags & ~(D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) != 0) return E_INVALIDARG;
        return S_OK;
    case D3D11_USAGE_STAGING:
        if (d.BindFlags != 0) return E_INVALIDARG;
        // Staging needs at least one of read and write, and no other bits.
        if (d.CPUAccessFlags == 0 || (d.CPUAccessFlags & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) != 0)
            return E_INVALIDARG;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

SimTexture::SimTexture(SimD3d11Device* device, const D3D11_TEXTURE2D_DESC& desc) : device_(device), desc_(desc) {
    device_->AddRef();
    const std::uint64_t rowBytes = SimSurface::RowBytesOf(desc.Format, desc.Width);
    // A 400-byte row rounds up to 448 and gets a pitch of 512; a 256-byte row gets 320.
    const auto pitch = static_cast<std::uint32_t>((rowBytes + kPitchAlign - 1) / kPitchAlign * kPitchAlign + kPitchExtra);
    surface_ = SimSurface::Create(desc.Format, desc.Width, desc.Height, pitch);
}

SimTexture::~SimTexture() {
    // A context still out at destruction is dropped here.
    if (dc) SimGdiDropSurfaceDc(dc);
    device_->Release();
}

void SimTexture::GetDevice(ID3D11Device** device) { device_->HandOut(device); }

void SimTexture::GetDesc(D3D11_TEXTURE2D_DESC* desc) {
    if (desc) *desc = desc_;
}

HRESULT SimTexture::GetDesc(DXGI_SURFACE_DESC* desc) {
    if (!desc) return E_INVALIDARG;
    *desc = DXGI_SURFACE_DESC{desc_.Width, desc_.Height, desc_.Format, desc_.SampleDesc};
    return S_OK;
}

HRESULT SimTexture::GetDC(BOOL discard, HDC* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if ((desc_.MiscFlags & D3D11_RESOURCE_MISC_GDI_COMPATIBLE) == 0 || dc || mapped) return DXGI_ERROR_INVALID_CALL;
    if (discard) SimFillRect(*surface_, SimRect{0, 0, desc_.Width, desc_.Height}, 0);
    dc = SimGdiSurfaceDc(surface_);
    // On failure dc stays null, so GetDC can be tried again, but a requested discard has already
    // cleared the picture.
    if (!dc) return E_OUTOFMEMORY;
    *out = dc;
    return S_OK;
}

HRESULT SimTexture::ReleaseDC(RECT* dirty) {
    (void)dirty;
    if (!dc) return DXGI_ERROR_INVALID_CALL;
    SimGdiDropSurfaceDc(dc);
    // Lets the next GetDC succeed and keeps the destructor from dropping the same context twice.
    dc = nullptr;
    surface_->Touch();
    return S_OK;
}

// A null resource gives null too.
SimTexture* SimTextureOf(ID3D11Resource* resource) { return dynamic_cast<SimTexture*>(resource); }
