#pragma once
// The swap chains of the stand-in layer: buffer 0 a texture of the device,
// presented into a simulated window's client area (SimWindows.h).
#include "Dxgi.h"

// The factory's two ways to a swap chain (DxgiFactory.cpp forwards to them).
HRESULT SimCreateSwapChain(IUnknown* device, const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain);
HRESULT SimCreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                  const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput* restrictToOutput,
                                  IDXGISwapChain1** swapChain);
// Swap chains alive now, and Present calls that showed a picture since the reset.
int SimSwapChains();
int SimPresentsShown();
