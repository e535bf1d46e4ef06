// The DXGI factory of the stand-in layer and CreateDXGIFactory1.
#include "ComBase.h"
#include "Dxgi.h"
#include "DxgiAdapter.h"
#include "DxgiSwapChain.h"
#include "SimFaults.h"
#include "SimMachine.h"

// The fault points of these stand-ins.
namespace {
const SimFaultPoint kIDXGIFactory1EnumAdapters1("IDXGIFactory1::EnumAdapters1");
const SimFaultPoint kCreateDXGIFactory1("CreateDXGIFactory1");
}  // namespace

namespace {

// Entry point to the simulated adapters and swap chains. The two swap chain calls pass their
// arguments on unchanged, with no checks or fault points here.
class SimDxgiFactory final : public ComObject<IDXGIFactory2> {
public:
    HRESULT EnumAdapters1(UINT adapter, IDXGIAdapter1** out) override {
        HRESULT hr;
        if (kIDXGIFactory1EnumAdapters1.Check(&hr)) return hr;
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // With two adapters, 0 and 1 succeed and 2 ends the enumeration with *out null.
        if (adapter >= SimMachine::Description().gpu.adapters.size()) return DXGI_ERROR_NOT_FOUND;
        *out = new SimDxgiAdapter(static_cast<int>(adapter));
        return S_OK;
    }
    HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override {
        return SimCreateSwapChain(device, desc, swapChain);
    }
    HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput* restrictToOutput,
                                   IDXGISwapChain1** swapChain) override {
        return SimCreateSwapChainForHwnd(device, window, desc, fullscreen, restrictToOutput, swapChain);
    }
};

}  // namespace

HRESULT CreateDXGIFactory1(REFIID riid, void** factory) {
    HRESULT hr;
    if (kCreateDXGIFactory1.Check(&hr)) return hr;
    if (!factory) return E_POINTER;
    *factory = nullptr;
    auto* created = new SimDxgiFactory;
    // The new factory starts with one reference and a successful query adds the caller's, so the
    // Release below leaves the caller as sole owner. If riid is not supported, that same Release
    // destroys the factory and hr carries the error.
    hr = created->QueryInterface(riid, factory);
    created->Release();
    return hr;
}

// A null adapter gives -1 as well. DuplicateOutput compares the result with its own adapter number
// to reject devices made on a different adapter.
int SimAdapterIndexOf(IDXGIAdapter* adapter) {
    auto* sim = dynamic_cast<SimDxgiAdapter*>(adapter);
    return sim ? sim->Index() : -1;
}
