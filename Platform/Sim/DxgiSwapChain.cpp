/*
 * Both factory calls reduce their arguments to one DXGI_SWAP_CHAIN_DESC1 and meet in Create, which
 * checks it, settles the size and makes the chain. A chain draws through a single texture,
 * whatever BufferCount says: GetBuffer hands it out, Present brings it into the window's client
 * surface, and ResizeBuffers replaces it once the caller has let go of it. Calls that can be made
 * to fail ask their fault point before anything else. Two process-wide atomic counters record the
 * chains alive and the pictures shown.
 */
#include "DxgiSwapChain.h"

#include <atomic>

#include "ComBase.h"
#include "D3d11Device.h"
#include "D3d11Texture.h"
#include "SimFaults.h"
#include "SimGdiDraw.h"
#include "SimMeter.h"
#include "SimRegister.h"
#include "SimWindows.h"

// The fault points of these stand-ins. Present and ResizeBuffers name the
// window (its handle in decimal).
namespace {
const SimFaultPoint kIDXGIFactoryCreateSwapChain("IDXGIFactory::CreateSwapChain");
const SimFaultPoint kIDXGISwapChainPresent("IDXGISwapChain::Present");
const SimFaultPoint kIDXGISwapChainGetBuffer("IDXGISwapChain::GetBuffer");
const SimFaultPoint kIDXGISwapChainResizeBuffers("IDXGISwapChain::ResizeBuffers");
}  // namespace

namespace {

std::atomic<int> g_swapChains{0};
std::atomic<int> g_presentsShown{0};
// The reset clears only the count of presents. g_swapChains follows living objects, and zeroing it
// while a chain is alive would let that chain's destructor take it below zero.
const SimResetRegistration kReset("swap chains", [] { g_presentsShown = 0; });

D3D11_TEXTURE2D_DESC BufferDesc(UINT width, UINT height) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = width;
    d.Height = height;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    d.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_RENDER_TARGET;
    return d;
}

// A width or height of 0 takes the client size (at least one pixel).
void SizeFor(HWND window, UINT* width, UINT* height) {
    const SimWindowInfo w = SimWindowState(window);
    // A minimised window counts as 1 x 1, and so does a side of length 0, because a texture needs
    // at least one pixel each way.
    const UINT cw = w.minimised || w.width == 0 ? 1 : w.width, ch = w.minimised || w.height == 0 ? 1 : w.height;
    // Each side is filled in on its own: a request of 0 x 200 for a 640 x 480 client becomes 640 x
    // 200.
    if (*width == 0) *width = cw;
    if (*height == 0) *height = ch;
}

class SimSwapChain final : public ComObject<IDXGISwapChain1> {
public:
    // desc must already hold its final size, since the texture is made from it directly; Create
    // runs SizeFor first. The chain keeps its own reference on the device until it is destroyed.
    SimSwapChain(SimD3d11Device* device, HWND window, const DXGI_SWAP_CHAIN_DESC1& desc)
        : device_(device), window_(window), desc_(desc) {
        device_->AddRef();
        buffer_ = new SimTexture(device_, BufferDesc(desc.Width, desc.Height));
        ++g_swapChains;
    }
    ~SimSwapChain() override {
        // The texture was made on device_, so it is released while the chain still holds its
        // reference to the device.
        buffer_->Release();
        device_->Release();
        --g_swapChains;
    }

    HRESULT Present(UINT, UINT) override {
        const SimMeterGuard meter(SimMeterKind::Present);
        HRESULT hr;
        if (kIDXGISwapChainPresent.Check(&hr, SimWindowName(window_))) return hr;
        // A window that is gone is an error, but one that exists and is not showing gives
        // DXGI_STATUS_OCCLUDED, which is a success code. Callers that test only for failure go on,
        // and the present is not counted as shown.
        if (!SimWindowState(window_).exists) return DXGI_ERROR_INVALID_CALL;
        if (!SimWindowShowing(window_)) return DXGI_STATUS_OCCLUDED;
        const SimSurface& b = buffer_->Surface();
        SimPaintWindow(window_, [&](SimSurface& client) {
            // A buffer of the client's size and format is one plain copy, which runs in bands.
            if (client.Width() == b.Width() && client.Height() == b.Height() && client.Format() == b.Format())
                SimCopySurface(client, b, true);
            else
                SimStretchRect(client, 0, 0, int(client.Width()), int(client.Height()), b, 0, 0, int(b.Width()),
                               int(b.Height()), false);
        });
        ++g_presentsShown;
        return S_OK;
    }
    HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) override {
        HRESULT hr;
        if (kIDXGISwapChainGetBuffer.Check(&hr)) return hr;
        if (!surface) return E_POINTER;
        *surface = nullptr;
        // Index 0 is the only one served, even when the description asks for more buffers.
        if (buffer != 0) return DXGI_ERROR_INVALID_CALL;
        // The reference gained here is the caller's, and ResizeBuffers refuses to work until it
        // has been released.
        return buffer_->QueryInterface(riid, surface);
    }
    HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT) override {
        HRESULT hr;
        if (kIDXGISwapChainResizeBuffers.Check(&hr, SimWindowName(window_))) return hr;
        // The chain itself accounts for one reference. This and the checks below come before any
        // change, so a refused call leaves both the description and the texture as they were.
        if (buffer_->RefCount() > 1) return DXGI_ERROR_INVALID_CALL;  // the caller still holds a buffer
        // DXGI_FORMAT_UNKNOWN means keep the format, and there is just one format to keep, so
        // desc_.Format needs no update.
        if (format != DXGI_FORMAT_UNKNOWN && format != DXGI_FORMAT_B8G8R8A8_UNORM) return DXGI_ERROR_INVALID_CALL;
        if (count > 16) return DXGI_ERROR_INVALID_CALL;
        if (!SimWindowState(window_).exists) return DXGI_ERROR_INVALID_CALL;
        SizeFor(window_, &width, &height);
        if (width > SimSurface::kMaxSize || height > SimSurface::kMaxSize) return E_INVALIDARG;
        // A count of 0 keeps the present BufferCount, while a width or height of 0 was turned into
        // the client size above.
        if (count) desc_.BufferCount = count;
        desc_.Width = width;
        desc_.Height = height;
        buffer_->Release();
        buffer_ = new SimTexture(device_, BufferDesc(width, height));
        return S_OK;
    }
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
        if (!desc) return E_INVALIDARG;
        *desc = DXGI_SWAP_CHAIN_DESC{};
        desc->BufferDesc.Width = desc_.Width;
        desc->BufferDesc.Height = desc_.Height;
        desc->BufferDesc.Format = desc_.Format;
        desc->SampleDesc = desc_.SampleDesc;
        desc->BufferUsage = desc_.BufferUsage;
        desc->BufferCount = desc_.BufferCount;
        desc->OutputWindow = window_;
        desc->Windowed = TRUE;
        desc->SwapEffect = desc_.SwapEffect;
        desc->Flags = desc_.Flags;
        return S_OK;
    }
    HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) override {
        if (!desc) return E_INVALIDARG;
        *desc = desc_;
        return S_OK;
    }
    HRESULT GetHwnd(HWND* window) override {
        if (!window) return E_INVALIDARG;
        *window = window_;
        return S_OK;
    }

private:
    SimD3d11Device* const device_;
    const HWND window_;
    DXGI_SWAP_CHAIN_DESC1 desc_;
    SimTexture* buffer_;
};

// d is a copy, so the size filled in below never reaches the caller's structure; it shows up in
// the chain's GetDesc and GetDesc1. On failure after the null check, *out is null.
HRESULT Create(IUnknown* device, HWND window, DXGI_SWAP_CHAIN_DESC1 d, IDXGISwapChain1** out) {
    HRESULT hr;
    if (kIDXGIFactoryCreateSwapChain.Check(&hr)) return hr;
    if (!out) return DXGI_ERROR_INVALID_CALL;
    *out = nullptr;
    // A null device also ends up here as a null sim, and so gets the same answer as a device of
    // another class.
    auto* sim = dynamic_cast<SimD3d11Device*>(device);
    if (!sim || !SimWindowState(window).exists) return DXGI_ERROR_INVALID_CALL;
    // The flip effects need at least two buffers, the older ones only one: BufferCount 1 passes
    // with DXGI_SWAP_EFFECT_DISCARD and is refused with DXGI_SWAP_EFFECT_FLIP_DISCARD.
    const bool flip = d.SwapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD || d.SwapEffect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    const bool known = flip || d.SwapEffect == DXGI_SWAP_EFFECT_DISCARD || d.SwapEffect == DXGI_SWAP_EFFECT_SEQUENTIAL;
    if (d.Format != DXGI_FORMAT_B8G8R8A8_UNORM || d.SampleDesc.Count != 1 || d.SampleDesc.Quality != 0 || !known ||
        d.BufferCount < (flip ? 2u : 1u) || d.BufferCount > 16 || (d.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) == 0)
        return DXGI_ERROR_INVALID_CALL;
    // The limit is tested after the zeros are replaced, so it covers sizes taken from the window
    // too.
    SizeFor(window, &d.Width, &d.Height);
    if (d.Width > SimSurface::kMaxSize || d.Height > SimSurface::kMaxSize) return E_INVALIDARG;
    *out = new SimSwapChain(sim, window, d);
    return S_OK;
}

}  // namespace

HRESULT SimCreateSwapChain(IUnknown* device, const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) {
    if (!desc || !swapChain) return DXGI_ERROR_INVALID_CALL;
    *swapChain = nullptr;
    if (!desc->Windowed) return DXGI_ERROR_INVALID_CALL;  // the simulated desktop is never given away
    DXGI_SWAP_CHAIN_DESC1 d{};
    d.Width = desc->BufferDesc.Width;
    d.Height = desc->BufferDesc.Height;
    d.Format = desc->BufferDesc.Format;
    d.SampleDesc = desc->SampleDesc;
    d.BufferUsage = desc->BufferUsage;
    d.BufferCount = desc->BufferCount;
    d.SwapEffect = desc->SwapEffect;
    d.Flags = desc->Flags;
    // Stays null when Create fails, so the caller gets a null pointer along with the error.
    IDXGISwapChain1* chain = nullptr;
    const HRESULT hr = Create(device, desc->OutputWindow, d, &chain);
    *swapChain = chain;
    return hr;
}

HRESULT SimCreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                  const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput* restrictToOutput,
                                  IDXGISwapChain1** swapChain) {
    if (!desc || !swapChain) return DXGI_ERROR_INVALID_CALL;
    *swapChain = nullptr;
    if (fullscreen || restrictToOutput || desc->Stereo) return DXGI_ERROR_INVALID_CALL;
    return Create(device, window, *desc, swapChain);
}

int SimSwapChains() { return g_swapChains.load(); }
int SimPresentsShown() { return g_presentsShown.load(); }
