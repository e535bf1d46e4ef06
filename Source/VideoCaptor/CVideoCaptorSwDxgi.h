#pragma once
// Duplicates one output on a Direct3D 11 device of its own, turns the frame
// upright when the output is rotated, draws the cursor, scales on the GPU to
// the source's output size, reads the picture back and writes it at the
// output's (scaled) place into the source's BGRx picture, which all captors
// of the source share.
#include <vector>

#include "D3d11.h"
#include "Dxgi.h"
#include "VideoCaptor/CVideoCaptorSw.h"
#include "VideoProcessor/CVideoProcessorHw.h"

class CVideoCaptorSwDxgi : public CVideoCaptorSw {
public:
    explicit CVideoCaptorSwDxgi(CVideoObject* owner);
    ~CVideoCaptorSwDxgi() override;

    // info names the output by its device name among the DXGI outputs of all
    // adapters; unionRect is the union of the source's outputs. Ok or a
    // failure code (the captor is then reset).
    i32 InitFromOutput(VideoOutputInfo info, RECT unionRect, u32 srcWidth, u32 srcHeight, u32 dstWidth,
                       u32 dstHeight, bool detectBlackScreen) override;
    // Ok when this output's picture was written into its place in dst (clipped
    // to dst); NoNewFrame when nothing changed and dst was not touched.
    i32 Capture(u8* dst, const StopFlag* stop) override;

    // Releases everything Init acquired; each pointer becomes null.
    void Reset();
    // One look at the next frame at Init: Ok when it is not all black.
    i32 ProbeBlackScreen();

    CVideoObject* const ownerLog;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGIOutput* dxgiOutput = nullptr;
    IDXGIOutput1* dxgiOutput1 = nullptr;
    IDXGIOutputDuplication* duplication = nullptr;
    ID3D11Texture2D* probeTexture = nullptr;  // handed to the first Capture
    CVideoProcessorHw* rotator = nullptr;
    CVideoProcessorHw* scaler = nullptr;
    DXGI_OUTDUPL_POINTER_SHAPE_INFO* pointerShape = nullptr;
    VideoOutputInfo output{};  // the DXGI record of the captured output
    i32 unionLeft = 0;
    i32 unionTop = 0;
    u32 dirtyCapacity = 0;
    u32 dirtyCount = 0;
    std::vector<RECT> dirtyRects;
    ID3D11Texture2D* cursorTexture = nullptr;
    ID3D11Texture2D* cursorDrawTexture = nullptr;
    ID3D11Texture2D* stageTexture = nullptr;
    u32 modeWidth = 0;  // of the duplicated mode at Init: the size of each frame
    u32 modeHeight = 0;

private:
    i32 InitSteps(const VideoOutputInfo& info, RECT unionRect, u32 srcW, u32 srcH, u32 dstW, u32 dstH,
                  bool detectBlackScreen);
    // The picture into processor's input texture and one blit; false when it fails.
    bool RunProcessor(CVideoProcessorHw* processor, ID3D11Texture2D* picture);
    i32 ReadBack(ID3D11Texture2D* picture, u8* dst);
    // Rotation, cursor, scaling and the read-back of one picture.
    i32 Deliver(ID3D11Texture2D* picture, const DXGI_OUTDUPL_FRAME_INFO& frame, u8* dst);
    // The cursor into dst, a texture of the output's size, clipped at its edges.
    void DrawCursor(ID3D11Texture2D* dst, u32 shapeBufferSize);
};

// The maker of the adapter that record's adapter index names; Other when none matches.
u32 GetAdapterVendorKind(const std::vector<VideoAdapterInfo>& adapters, const VideoOutputInfo& record);
