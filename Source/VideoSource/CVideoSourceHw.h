#pragma once
// The hardware capture source: the whole picture path on one GPU. Init opens a
// device on the encoding adapter, makes one GPU captor per selected output,
// fits the encoded size, optionally proves the adapter can encode at 4K, and
// makes the encoder of the adapter's maker with the video processors that
// convert BGRA to NV12 and scale. On the encode thread GetInputTexture fills
// the encoder's input texture: it waits for a new picture from the captors,
// copies the pictures of outputs on another GPU across through system memory,
// converts and scales.
//
// Init and the destructor run on the host's thread; GetInputTexture and
// CaptureOutput on one thread at a time (the encode thread, or the host's
// during Init's 4K test), which then owns the device's immediate context.
#include <vector>

#include "D3d11.h"
#include "VideoCaptor/CVideoCaptorHw.h"
#include "VideoProcessor/CVideoProcessorHw.h"
#include "VideoSource/CVideoSource.h"

class CVideoSourceHw : public CVideoSource {
public:
    explicit CVideoSourceHw(u32 key);
    ~CVideoSourceHw() override;

    int Init(const VideoSourceParams* params) override;
    bool Start() override { return StartWith(!captors.empty()); }
    bool ShowCursor(bool show) override { return ShowCursorOn(captors, show); }
    u32 GetPendingFrames() override;
    u32 GetCaptorType() override { return captors.empty() ? 0u : static_cast<u32>(CaptorType::Dxgi); }

    i32 GetInputFrame(u8*, const StopFlag*) override { return VideoStatus::Failed; }
    // The next picture at the output size into dst (NV12 for 4:2:0, BGRA for
    // 4:4:4, on device); black without asking a captor while the 4K test runs.
    i32 GetInputTexture(ID3D11Texture2D* dst, POINTL* cursorPos, const StopFlag* stop) override;

    // One capture of the captor's output into target at the output's place in
    // captureRect; an output of another adapter crosses through two staging
    // textures made for this call.
    i32 CaptureOutput(CVideoCaptorHw* captor, ID3D11Texture2D* target);
    // Whether the maker's encoder can be set up at 4096 x 2160 and, for 4:4:4,
    // encode three black pictures there (their output is thrown away).
    bool Test4KEncode(const VideoSourceParams* params, const VideoAdapterInfo& adapter);

    // Deletes the encoder and the captors (last first), the capture texture and
    // the processors, then the context and the device; every pointer null.
    void Release();

    std::vector<CVideoCaptorHw*> captors;  // owned, in the order of the selection slots
    RECT captureRect{0, 0, 0, 0};          // union of the captured outputs' desktop rectangles
    ID3D11Device* device = nullptr;        // on the encoding adapter; owned
    ID3D11DeviceContext* context = nullptr;
    CVideoProcessorHw* cscProcessor = nullptr;    // BGRA to NV12; 4:2:0 without noCsc only
    CVideoProcessorHw* scaleProcessor = nullptr;  // capture size to output size; when the widths differ
    ID3D11Texture2D* captureTexture = nullptr;    // capture target of 4:4:4 and noCsc; made on first use
    bool captureColorPending = true;              // one-shot "[Color]" lines
    bool cscColorPending = true;
    bool scaleColorPending = true;

private:
    // The encoder of the adapter's maker by its PCI vendor identifier; null for
    // a maker without one.
    CVideoEncoder* NewEncoder(u32 vendorId);
    i32 FailInit(i32 code);
    // The capture target of this picture: the conversion's input texture or
    // captureTexture; null (after its log line) when it cannot be made.
    ID3D11Texture2D* CaptureTarget(HRESULT* hr);
    // The picture converted on the CPU into an NV12 staging texture (*nv12).
    i32 ConvertOnCpu(ID3D11Texture2D* picture, ComRef<ID3D11Texture2D>* nv12);
    void LogCaptureColor(ID3D11Texture2D* picture);
    void ReportCursor(POINTL* cursorPos) const;

    u32 vendorKind_ = 0;  // VendorKind of the encoding adapter, for the processors
};
