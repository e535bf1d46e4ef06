#pragma once
// A Direct3D 11 device and its immediate context on an adapter, as every part
// of the engine makes them: driver type unknown, no software module, BGRA
// support, the default feature levels, SDK version 7.
#include "D3d11.h"
#include "Dxgi.h"

// On success *device and *context hold one reference each (either may be null
// when the caller does not want it) and *level, when given, the level reached.
HRESULT CreateD3d11Device(IDXGIAdapter* adapter, ID3D11Device** device, ID3D11DeviceContext** context,
                          D3D_FEATURE_LEVEL* level = nullptr);
