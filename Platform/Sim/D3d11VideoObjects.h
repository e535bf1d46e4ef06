#pragma once
// The video processor enumerator, processor and views of a simulated device.
// Each holds a reference on the device; views also on their texture.
#include "ComBase.h"
#include "D3d11.h"
#include "SimVideoProcessor.h"

class SimD3d11Device;
class SimTexture;

// Keeps a device reference for the lifetime of a device child.
class SimDeviceRef {
public:
    explicit SimDeviceRef(SimD3d11Device* device);
    ~SimDeviceRef();
    SimDeviceRef(const SimDeviceRef&) = delete;
    SimDeviceRef& operator=(const SimDeviceRef&) = delete;
    SimD3d11Device* Get() const { return device_; }

private:
    SimD3d11Device* device_;
};

class SimVpEnumerator final : public ComObject<ID3D11VideoProcessorEnumerator> {
public:
    static constexpr UINT kRateConversionCaps = 1;

    SimVpEnumerator(SimD3d11Device* device, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& content)
        : device_(device), content_(content) {}

    HRESULT GetVideoProcessorCaps(D3D11_VIDEO_PROCESSOR_CAPS* caps) override;
    void GetDevice(ID3D11Device** device) override;

    SimD3d11Device* Device() const { return device_.Get(); }
    const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& Content() const { return content_; }

private:
    SimDeviceRef device_;
    const D3D11_VIDEO_PROCESSOR_CONTENT_DESC content_;
};

class SimVideoProcessor final : public ComObject<ID3D11VideoProcessor> {
public:
    SimVideoProcessor(SimD3d11Device* device, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& content, UINT rateIndex)
        : device_(device) {
        state.content = content;
        state.rateConversionIndex = rateIndex;
    }

    SimD3d11Device* Device() const { return device_.Get(); }
    void GetDevice(ID3D11Device** device) override;

    SimVideoProcessorState state;

private:
    SimDeviceRef device_;
};

// A view of one texture of the device; it holds a reference on the texture.
template <class View>
class SimVpView final : public ComObject<View> {
public:
    SimVpView(SimD3d11Device* device, SimTexture* texture);
    ~SimVpView() override;
    void GetDevice(ID3D11Device** device) override;

    SimD3d11Device* Device() const { return device_.Get(); }
    SimTexture* Texture() const { return texture_; }

private:
    SimDeviceRef device_;
    SimTexture* texture_;
};

using SimVpInputView = SimVpView<ID3D11VideoProcessorInputView>;
using SimVpOutputView = SimVpView<ID3D11VideoProcessorOutputView>;
