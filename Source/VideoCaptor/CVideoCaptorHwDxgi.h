#pragma once
// The GPU captor: one duplication of one display output. Each new desktop
// frame is turned upright on the GPU when the output is rotated, copied to its
// place in the caller's texture and, when asked, the cursor is drawn over it.
// Init can refuse an output that shows nothing but black; a lost duplication
// is made again on the current input desktop.
//
// Logs under the tag "CaptDxgi" on behalf of its owner. Init, Capture and
// destruction never overlap; Capture runs on one thread, which owns the
// device's immediate context meanwhile.
#include <vector>

#include "VideoCaptor/CVideoCaptorHw.h"
#include "VideoProcessor/CVideoProcessorHw.h"

class CVideoCaptorHwDxgi : public CVideoCaptorHw {
public:
    explicit CVideoCaptorHwDxgi(CVideoObject* owner) : CVideoCaptorHw(owner) {}
    ~CVideoCaptorHwDxgi() override { Reset(); }

    i32 Init(ID3D11Device* device, ID3D11DeviceContext* context, IDXGIAdapter1* adapter,
             const VideoOutputSelect* select, const VideoOutputInfo* info, u32 vendor,
             bool detectBlackScreen) override;
    i32 Capture(ID3D11Texture2D* dst, u32 x, u32 y) override;

    // Releases everything acquired; a device of its own too.
    void Reset();
    // One look at the next frame: Ok when it is not black (kept in
    // probeTexture for the first Capture), BlackScreen, NoNewFrame, or a failure.
    i32 ProbeBlackScreen();
    // Draws the cursor into dst, whose region of this output starts at (x, y).
    void DrawCursor(ID3D11Texture2D* dst, u32 pointerShapeBufferSize, u32 x, u32 y);

    IDXGIOutput* dxgiOutput = nullptr;
    IDXGIOutput1* dxgiOutput1 = nullptr;
    IDXGIOutputDuplication* duplication = nullptr;  // null after a failed re-duplication
    ID3D11Texture2D* probeTexture = nullptr;        // the probed frame, for the first Capture
    CVideoProcessorHw* rotator = nullptr;           // only for a rotated output
    DXGI_OUTDUPL_POINTER_SHAPE_INFO* pointerShape = nullptr;
    u32 dirtyCapacity = 0;
    u32 dirtyCount = 0;
    std::vector<RECT> dirtyRects;
    u32 modeWidth = 0;  // of the duplicated mode at Init
    u32 modeHeight = 0;
};
