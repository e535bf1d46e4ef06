#pragma once
// The immediate context of a simulated device; also its video context when the
// device has a video processor, and its multithread-protection switch. Its
// references are the device's.
#include <atomic>
#include <mutex>

#include "ComBase.h"
#include "D3d11.h"

class SimD3d11Device;

class SimD3d11Context final : public ComObject<ID3D11DeviceContext, ID3D11VideoContext, ID3D10Multithread> {
public:
    explicit SimD3d11Context(SimD3d11Device* device) : device_(device) {}
    ~SimD3d11Context() override = default;  // the device deletes it

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    void GetDevice(ID3D11Device** device) override;

    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void Unmap(ID3D11Resource* resource, UINT subresource) override;
    void CopyResource(ID3D11Resource* dst, ID3D11Resource* src) override;
    void CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                               ID3D11Resource* src, UINT srcSubresource, const D3D11_BOX* srcBox) override;

    void VideoProcessorSetStreamRotation(ID3D11VideoProcessor* processor, UINT stream, BOOL enable,
                                         D3D11_VIDEO_PROCESSOR_ROTATION rotation) override;
    void VideoProcessorSetStreamOutputRate(ID3D11VideoProcessor* processor, UINT stream,
                                           D3D11_VIDEO_PROCESSOR_OUTPUT_RATE rate, BOOL repeatFrame,
                                           const DXGI_RATIONAL* customRate) override;
    void VideoProcessorSetStreamAutoProcessingMode(ID3D11VideoProcessor* processor, UINT stream,
                                                   BOOL enable) override;
    void VideoProcessorSetOutputBackgroundColor(ID3D11VideoProcessor* processor, BOOL yCbCr,
                                                const D3D11_VIDEO_COLOR* color) override;
    void VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor* processor, UINT stream,
                                           const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) override;
    void VideoProcessorSetOutputColorSpace(ID3D11VideoProcessor* processor,
                                           const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) override;
    HRESULT VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* view,
                              UINT outputFrame, UINT streamCount,
                              const D3D11_VIDEO_PROCESSOR_STREAM* streams) override;

    void Enter() override;
    void Leave() override;
    BOOL SetMultithreadProtected(BOOL protect) override;
    BOOL GetMultithreadProtected() override;

private:
    // The platform's immediate context is not thread safe: whoever uses it
    // from two threads at once breaks its rule, which the debug layer reports.
    // With protection on, each call holds the context's lock (that of Enter),
    // so calls of two threads, and calls of one thread between Enter and
    // Leave, never meet.
    class Use {
    public:
        Use(SimD3d11Context* context, const char* call);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        SimD3d11Context* context_;
        std::unique_lock<std::recursive_mutex> hold_;  // released after users_ is counted down
    };

    SimD3d11Device* const device_;
    std::atomic<int> users_{0};
    std::recursive_mutex lock_;  // Enter's, and every call's while protected
    std::atomic<bool> protected_{false};
};
