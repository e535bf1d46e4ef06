#pragma once
// A Direct3D 11 device on a simulated adapter. The same object is the video
// device when the adapter has a video processor; its immediate context shares
// its reference count, as on the platform.
#include "ComBase.h"
#include "D3d11.h"
#include "SimGpuSection.h"

class SimD3d11Context;

class SimDxgiAdapter;

// It is also the DXGI device (IDXGIDevice2) and remembers its adapter.
class SimD3d11Device final : public ComObject<ID3D11Device, ID3D11VideoDevice, IDXGIDevice2> {
public:
    // The device keeps a reference on the adapter and the adapter's
    // video-processor capabilities of this moment.
    explicit SimD3d11Device(SimDxgiAdapter* adapter);

    HRESULT QueryInterface(REFIID riid, void** object) override;

    HRESULT GetAdapter(IDXGIAdapter** adapter) override;
    HRESULT SetMaximumFrameLatency(UINT maxLatency) override;
    HRESULT GetMaximumFrameLatency(UINT* maxLatency) override;

    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                            ID3D11Texture2D** texture) override;
    void GetImmediateContext(ID3D11DeviceContext** context) override;

    HRESULT CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                           ID3D11VideoProcessorEnumerator** enumerator) override;
    HRESULT CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversionIndex,
                                 ID3D11VideoProcessor** processor) override;
    HRESULT CreateVideoProcessorInputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                          const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                          ID3D11VideoProcessorInputView** view) override;
    HRESULT CreateVideoProcessorOutputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                           const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                           ID3D11VideoProcessorOutputView** view) override;

    const SimVideoProcessorCaps& VideoCaps() const { return caps_; }
    SimD3d11Context* Context() const { return context_; }
    SimDxgiAdapter* Adapter() const { return adapter_; }
    // Hands out a reference to this device (GetDevice of its children).
    void HandOut(ID3D11Device** device);

protected:
    ~SimD3d11Device() override;

private:
    SimDxgiAdapter* const adapter_;
    const SimVideoProcessorCaps caps_;
    SimD3d11Context* context_;
    std::atomic<UINT> maxFrameLatency_{3};
};
