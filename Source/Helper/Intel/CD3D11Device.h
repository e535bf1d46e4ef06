#pragma once
// A Direct3D 11 device of its own for a libmfx session, on the adapter the
// session's implementation runs on; it hands the session the device handle.
#include <mfxvideo.h>

#include "D3d11.h"

class CD3D11Device {
public:
    CD3D11Device() = default;
    ~CD3D11Device();
    CD3D11Device(const CD3D11Device&) = delete;
    CD3D11Device& operator=(const CD3D11Device&) = delete;

    // A device on DXGI adapter adapterNumber. Only off-screen use is offered:
    // window must be null and views 0 (MFX_ERR_UNSUPPORTED otherwise).
    // MFX_ERR_DEVICE_FAILED when there is no such adapter or no device on it.
    mfxStatus Init(mfxHDL window, mfxU16 views, mfxU32 adapterNumber);
    // MFX_HANDLE_D3D11_DEVICE: the device (the object keeps its reference).
    mfxStatus GetHandle(mfxHandleType type, mfxHDL* handle) const;
    // Releases the device.
    void Reset();

private:
    ID3D11Device* device_ = nullptr;
};
