/*
 * Wraps D3D11CreateDevice with fixed arguments and hands its HRESULT back unchanged.
 */
#include "Helper/D3d11DeviceCreate.h"

HRESULT CreateD3d11Device(IDXGIAdapter* adapter, ID3D11Device** device, ID3D11DeviceContext** context,
                          D3D_FEATURE_LEVEL* level) {
    D3D_FEATURE_LEVEL reached{};
    const HRESULT hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                         nullptr, 0, D3D11_SDK_VERSION, device, &reached, context);
    // Written on success only, so a failure leaves the caller's value alone.
    if (level && SUCCEEDED(hr)) *level = reached;
    return hr;
}
