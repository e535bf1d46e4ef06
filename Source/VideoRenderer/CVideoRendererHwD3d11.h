#pragma once
// Shows decoded pictures in a host window through a DXGI swap chain on one
// video adapter: each picture goes to the GPU through a CPU-writable staging
// texture, is converted to BGRA and fitted (scaled, turned) into the back
// buffer with the Direct3D 11 video processor, and presented without waiting.
// Logs under "RendrHw".
#include <atomic>

#include "D3d11.h"
#include "Dxgi.h"
#include "VideoProcessor/CVideoProcessorHw.h"
#include "VideoRenderer/CVideoRenderer.h"

// The last Present failure code that any Direct3D 11 renderer of the process
// logged (0 after a success), so a failure repeated by every frame and every
// window is logged once.
extern std::atomic<i32> g_lastPresentError;

class CVideoRendererHwD3d11 : public CVideoRenderer {
public:
    CVideoRendererHwD3d11(const CVideoObject* owner, u32 adapterIndex, u32 vendor);
    ~CVideoRendererHwD3d11() override;

    // Pictures of inputFormat Nv12 (0), Yuv444 (3) or Bgrx (2).
    bool Init(HWND hwnd, u32 width, u32 height, u32 chroma, u32 inputFormat) override;
    // 0, NotReady (-2), RenderFailed (-400), RenderUploadFailed (-401),
    // RenderCscFailed (-402), RenderScaleFailed (-403).
    int Render(const u8* picture, u32 pitch) override;
    // Follows the window's client size and shows the last picture again.
    bool Resize() override;
    // 0, 90, 180 or 270 (any other angle is refused with false), then Resize.
    bool SetRotation(i32 degrees) override;

    const u32 adapterIndex;
    const u32 vendor;  // VendorKind
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11Texture2D* backBuffer = nullptr;
    ID3D11Texture2D* stagingTexture = nullptr;
    CVideoProcessorHw* cscProcessor = nullptr;
    CVideoProcessorHw* scaleProcessor = nullptr;
    u8 nothingUploaded = 1;
    u32 presentFlags = DXGI_PRESENT_DO_NOT_WAIT;
    u8 logCscColour = 1;
    u8 logScaleColour = 1;
    u8 logDecodedColour = 1;
    u8 logRenderInfo = 1;

private:
    void Release();
    bool InitLocked(HWND hwnd, u32 w, u32 h, u32 c, u32 format, IDXGIAdapter1** adapter);
    // Mutex held: fits the picture into the back buffer.
    bool UpdateScaling();
    int Upload(const u8* picture, u32 pitch);
    void CopyIntoBackBuffer(ID3D11Texture2D* source);
};
