/*
 * Creates simulated Direct3D 11 devices and the objects that belong to them. D3D11CreateDevice
 * picks an adapter and a feature level, then builds a device that holds a reference on its
 * adapter, a copy of its video capabilities and its one immediate context. The device makes
 * textures, and for video work an enumerator, from which come the processor and the views. Each
 * creation call asks its fault point first, so a test can make it fail before its arguments are
 * looked at. Children are accepted only when they were made by this same device.
 */
#include "D3d11Device.h"

#include <algorithm>
#include <cstring>

#include "D3d11Context.h"
#include "D3d11Texture.h"
#include "D3d11VideoObjects.h"
#include "DxgiAdapter.h"
#include "SimFaults.h"
#include "SimMachine.h"

// The fault points of these stand-ins.
namespace {
const SimFaultPoint kID3D11DeviceQueryInterfaceID3D11VideoDevice("ID3D11Device::QueryInterface(ID3D11VideoDevice)");
const SimFaultPoint kID3D11DeviceCreateTexture2D("ID3D11Device::CreateTexture2D");
const SimFaultPoint kID3D11VideoDeviceCreateVideoProcessorEnumerator("ID3D11VideoDevice::CreateVideoProcessorEnumerator");
const SimFaultPoint kID3D11VideoDeviceCreateVideoProcessor("ID3D11VideoDevice::CreateVideoProcessor");
const SimFaultPoint kID3D11VideoDeviceCreateVideoProcessorInputView("ID3D11VideoDevice::CreateVideoProcessorInputView");
const SimFaultPoint kID3D11VideoDeviceCreateVideoProcessorOutputView("ID3D11VideoDevice::CreateVideoProcessorOutputView");
const SimFaultPoint kD3D11CreateDevice("D3D11CreateDevice");
const SimFaultPoint kIDXGIDevice1SetMaximumFrameLatency("IDXGIDevice1::SetMaximumFrameLatency");
}  // namespace

namespace {

// An index outside the machine's list gives capabilities marked as not available, which makes
// QueryInterface refuse the video device.
SimVideoProcessorCaps CapsOf(int adapter) {
    const auto& adapters = SimMachine::Description().gpu.adapters;
    if (adapter < 0 || static_cast<std::size_t>(adapter) >= adapters.size()) {
        SimVideoProcessorCaps none;
        none.available = false;
        return none;
    }
    return adapters[adapter].video;
}

bool Lists(const std::vector<std::uint32_t>& formats, DXGI_FORMAT format) {
    return std::find(formats.begin(), formats.end(), static_cast<std::uint32_t>(format)) != formats.end();
}

}  // namespace

// The context receives this pointer before the device is fully built, which works because its
// constructor only stores it. The reference taken here is given back in the destructor.
SimD3d11Device::SimD3d11Device(SimDxgiAdapter* adapter)
    : adapter_(adapter), caps_(CapsOf(adapter->Index())), context_(new SimD3d11Context(this)) {
    adapter_->AddRef();
}

SimD3d11Device::~SimD3d11Device() {
    // Deleted directly, because the context's Release would only count down the device that is
    // already being destroyed.
    delete context_;
    adapter_->Release();
}

HRESULT SimD3d11Device::GetAdapter(IDXGIAdapter** adapter) {
    if (!adapter) return E_INVALIDARG;
    // The caller gets a reference of its own and must release it.
    adapter_->AddRef();
    *adapter = adapter_;
    return S_OK;
}

HRESULT SimD3d11Device::SetMaximumFrameLatency(UINT maxLatency) {
    HRESULT hr;
    if (kIDXGIDevice1SetMaximumFrameLatency.Check(&hr)) return hr;
    if (maxLatency > 16) return DXGI_ERROR_INVALID_CALL;
    // Zero asks for the default of 3, the same value the field starts with. So 0 stores 3, 16
    // stores 16, and 17 was refused above with the old value kept.
    maxFrameLatency_ = maxLatency == 0 ? 3 : maxLatency;
    return S_OK;
}

HRESULT SimD3d11Device::GetMaximumFrameLatency(UINT* maxLatency) {
    if (!maxLatency) return DXGI_ERROR_INVALID_CALL;
    *maxLatency = maxFrameLatency_;
    return S_OK;
}

void SimD3d11Device::HandOut(ID3D11Device** device) {
    if (!device) return;
    // Counted before the pointer is handed over, so the receiver owns one reference.
    AddRef();
    *device = this;
}

HRESULT SimD3d11Device::QueryInterface(REFIID riid, void** object) {
    if (riid == IidOf<ID3D11VideoDevice>()) {
        if (!object) return E_POINTER;
        *object = nullptr;
        HRESULT hr;
        if (kID3D11DeviceQueryInterfaceID3D11VideoDevice.Check(&hr)) return hr;
        // The base class would hand out the video device on any adapter, so an adapter without a
        // video processor has to be turned away here.
        if (!caps_.available) return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(riid, object);
}

HRESULT SimD3d11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                        ID3D11Texture2D** texture) {
    HRESULT hr;
    if (kID3D11DeviceCreateTexture2D.Check(&hr)) return hr;
    if (!desc) return E_INVALIDARG;
    // The description is checked before the texture pointer, so a caller can test a description by
    // passing no pointer: a bad one gives the error, a good one S_FALSE.
    hr = SimTexture::Check(*desc);
    if (FAILED(hr)) return hr;
    if (!texture) return S_FALSE;  // the platform's answer to a check without a texture
    *texture = nullptr;
    auto* t = new SimTexture(this, *desc);
    if (initial) {
        if (!initial->pSysMem) {
            // The texture exists already but has not been handed out, so this drops its only
            // reference.
            t->Release();
            return E_INVALIDARG;
        }
        const auto* src = static_cast<const std::uint8_t*>(initial->pSysMem);
        // The source must hold the chroma rows as well: an NV12 height of 720 means 720 + 360 =
        // 1080 rows, laid out one after another at the same pitch.
        const UINT rows = desc->Format == DXGI_FORMAT_NV12 ? desc->Height + desc->Height / 2 : desc->Height;
        // Copied row by row because the two pitches may differ; only RowBytes of each row are read
        // and padding is skipped. The row number is widened first so that the offset is not
        // computed in 32 bits.
        for (UINT y = 0; y < rows; ++y)
            std::memcpy(t->Row(y), src + static_cast<std::size_t>(y) * initial->SysMemPitch, t->RowBytes());
    }
    *texture = t;
    return S_OK;
}

void SimD3d11Device::GetImmediateContext(ID3D11DeviceContext** context) {
    if (!context) return;
    // This counts up the device, as the context shares its references.
    context_->AddRef();
    *context = context_;
}

HRESULT SimD3d11Device::CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                                       ID3D11VideoProcessorEnumerator** enumerator) {
    HRESULT hr;
    if (kID3D11VideoDeviceCreateVideoProcessorEnumerator.Check(&hr)) return hr;
    if (!desc || !enumerator) return E_INVALIDARG;
    *enumerator = nullptr;
    // All four sizes must be nonzero. The two enum values are tested against their highest known
    // member.
    if (desc->InputWidth == 0 || desc->InputHeight == 0 || desc->OutputWidth == 0 || desc->OutputHeight == 0 ||
        desc->InputFrameFormat > D3D11_VIDEO_FRAME_FORMAT_INTERLACED_BOTTOM_FIELD_FIRST ||
        desc->Usage > D3D11_VIDEO_USAGE_OPTIMAL_QUALITY)
        return E_INVALIDARG;
    *enumerator = new SimVpEnumerator(this, *desc);
    return S_OK;
}

HRESULT SimD3d11Device::CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversionIndex,
                                             ID3D11VideoProcessor** processor) {
    HRESULT hr;
    if (kID3D11VideoDeviceCreateVideoProcessor.Check(&hr)) return hr;
    if (!processor) return E_INVALIDARG;
    *processor = nullptr;
    auto* e = dynamic_cast<SimVpEnumerator*>(enumerator);
    // The index is zero-based, so it must stay below the number of rate conversions. An enumerator
    // of another device is refused, as its content description belongs there.
    if (!e || e->Device() != this || rateConversionIndex >= SimVpEnumerator::kRateConversionCaps) return E_INVALIDARG;
    *processor = new SimVideoProcessor(this, e->Content(), rateConversionIndex);
    return S_OK;
}

HRESULT SimD3d11Device::CreateVideoProcessorInputView(ID3D11Resource* resource,
                                                      ID3D11VideoProcessorEnumerator* enumerator,
                                                      const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                                      ID3D11VideoProcessorInputView** view) {
    HRESULT hr;
    if (kID3D11VideoDeviceCreateVideoProcessorInputView.Check(&hr)) return hr;
    if (!view || !desc) return E_INVALIDARG;
    *view = nullptr;
    SimTexture* t = SimTextureOf(resource);
    auto* e = dynamic_cast<SimVpEnumerator*>(enumerator);
    if (!t || t->Device() != this || !e || e->Device() != this) return E_INVALIDARG;
    if (desc->FourCC != 0 || desc->ViewDimension != D3D11_VPIV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0 ||
        desc->Texture2D.ArraySlice != 0)
        return E_INVALIDARG;
    // The texture must have default usage, so a staging texture that can be mapped cannot become a
    // blit input. Its format must be in the adapter's input list.
    if (t->Desc().Usage != D3D11_USAGE_DEFAULT || !Lists(caps_.inputFormats, t->Desc().Format)) return E_INVALIDARG;
    *view = new SimVpInputView(this, t);
    return S_OK;
}

HRESULT SimD3d11Device::CreateVideoProcessorOutputView(ID3D11Resource* resource,
                                                       ID3D11VideoProcessorEnumerator* enumerator,
                                                       const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                                       ID3D11VideoProcessorOutputView** view) {
    HRESULT hr;
    if (kID3D11VideoDeviceCreateVideoProcessorOutputView.Check(&hr)) return hr;
    if (!view || !desc) return E_INVALIDARG;
    *view = nullptr;
    SimTexture* t = SimTextureOf(resource);
    auto* e = dynamic_cast<SimVpEnumerator*>(enumerator);
    if (!t || t->Device() != this || !e || e->Device() != this) return E_INVALIDARG;
    if (desc->ViewDimension != D3D11_VPOV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0) return E_INVALIDARG;
    // Outputs are judged by bind flag instead of usage, and against a list of their own, so a
    // format may be fine as input and still be refused here.
    if ((t->Desc().BindFlags & D3D11_BIND_RENDER_TARGET) == 0 || !Lists(caps_.outputFormats, t->Desc().Format))
        return E_INVALIDARG;
    *view = new SimVpOutputView(this, t);
    return S_OK;
}

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context) {
    // Cleared before anything can fail, so a caller never finds an old pointer after an error.
    if (device) *device = nullptr;
    if (context) *context = nullptr;
    HRESULT hr;
    if (kD3D11CreateDevice.Check(&hr)) return hr;
    (void)flags;
    if (sdkVersion != D3D11_SDK_VERSION || software) return E_INVALIDARG;
    // Without an adapter the first one in the machine's list is used, and the driver type must
    // then be hardware. With an adapter given, the type must be unknown.
    int index = 0;
    if (adapter) {
        if (driverType != D3D_DRIVER_TYPE_UNKNOWN) return E_INVALIDARG;
        index = SimAdapterIndexOf(adapter);
    } else if (driverType != D3D_DRIVER_TYPE_HARDWARE) {
        return E_INVALIDARG;
    }
    const auto& adapters = SimMachine::Description().gpu.adapters;
    if (index < 0 || static_cast<std::size_t>(index) >= adapters.size()) return E_INVALIDARG;
    const SimAdapter& a = adapters[index];
    if (!a.canCreateDevice) return DXGI_ERROR_UNSUPPORTED;
    // Used when the caller gives no list. It starts at 11_0, so an adapter with a higher level
    // still gets 11_0 unless the caller asks for more.
    static const D3D_FEATURE_LEVEL kDefault[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                 D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                 D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    if (!featureLevels) {
        if (featureLevelCount != 0) return E_INVALIDARG;
        featureLevels = kDefault;
        featureLevelCount = 6;
    }
    const D3D_FEATURE_LEVEL* chosen = nullptr;
    // The caller's order decides, not the highest level. On an 11_0 adapter the list 11_1, 11_0,
    // 10_1 gives 11_0, while 10_0, 11_0 gives 10_0. An empty list chooses nothing and ends as
    // unsupported.
    for (UINT i = 0; i < featureLevelCount && !chosen; ++i)
        if (featureLevels[i] <= a.featureLevel) chosen = &featureLevels[i];
    if (!chosen) return DXGI_ERROR_UNSUPPORTED;
    if (featureLevel) *featureLevel = *chosen;
    // With neither pointer given the call is only a question: the feature level is already written
    // and no device is made.
    if (!device && !context) return S_FALSE;
    // A simulator adapter is shared, so it gets a temporary reference; otherwise a new one is
    // made, which starts with one. Either way this function owns one reference, which it drops
    // once the device has taken its own.
    auto* sim = dynamic_cast<SimDxgiAdapter*>(adapter);
    if (sim) sim->AddRef();
    else sim = new SimDxgiAdapter(index);
    auto* created = new SimD3d11Device(sim);
    sim->Release();
    // The context is handed out before the creation reference may be dropped. If only the context
    // is wanted, the count goes from 1 to 2 and back to 1, so the device lives on through its
    // context; in the other order it would be destroyed first.
    if (context) created->GetImmediateContext(context);
    if (device)
        *device = created;
    else
        created->Release();
    return S_OK;
}
