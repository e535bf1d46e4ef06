/*
 * Init drops the current device first, then opens a DXGI factory, picks the adapter by number and
 * creates the device on it, so a failed call leaves the object empty and GetHandle answers
 * MFX_ERR_NOT_INITIALIZED.
 */
#include "Helper/Intel/CD3D11Device.h"

#include "Dxgi.h"
#include "Helper/ComRef.h"
#include "Helper/D3d11DeviceCreate.h"

CD3D11Device::~CD3D11Device() { Reset(); }

void CD3D11Device::Reset() { ReleaseAndClear(device_); }

mfxStatus CD3D11Device::Init(mfxHDL window, mfxU16 views, mfxU32 adapterNumber) {
    Reset();
    if (window || views != 0) return MFX_ERR_UNSUPPORTED;
    ComRef<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(IidOf<IDXGIFactory1>(), factory.OutVoid())) || !factory)
        return MFX_ERR_DEVICE_FAILED;
    ComRef<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(adapterNumber, adapter.Out())) || !adapter) return MFX_ERR_DEVICE_FAILED;
    if (FAILED(CreateD3d11Device(adapter.Get(), &device_, nullptr)) || !device_) {
        device_ = nullptr;
        return MFX_ERR_DEVICE_FAILED;
    }
    return MFX_ERR_NONE;
}

mfxStatus CD3D11Device::GetHandle(mfxHandleType type, mfxHDL* handle) const {
    if (!handle) return MFX_ERR_NULL_PTR;
    if (type != MFX_HANDLE_D3D11_DEVICE) return MFX_ERR_UNSUPPORTED;
    // The pointer is handed out without an AddRef, so a caller that takes no reference of its own
    // must stop using it at the next Init or Reset.
    if (!device_) return MFX_ERR_NOT_INITIALIZED;
    *handle = device_;
    return MFX_ERR_NONE;
}
