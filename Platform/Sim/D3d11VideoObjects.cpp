/*
 * Ties the video processor enumerator, processor and views to their device and copies the device's
 * capability record out to callers. Each object takes its references when it is built and drops
 * them when it is destroyed, so the device, and a view's texture, stay alive at least as long. The
 * processor's settings sit in its public state member, and SimGetVideoProcessorState hands out a
 * copy of them.
 */
#include "D3d11VideoObjects.h"

#include "D3d11Device.h"
#include "D3d11Texture.h"
#include "SimFaults.h"

// The fault points of these stand-ins.
namespace {
const SimFaultPoint kID3D11VideoProcessorEnumeratorGetVideoProcessorCaps("ID3D11VideoProcessorEnumerator::GetVideoProcessorCaps");
}  // namespace

SimDeviceRef::SimDeviceRef(SimD3d11Device* device) : device_(device) { device_->AddRef(); }
SimDeviceRef::~SimDeviceRef() { device_->Release(); }

HRESULT SimVpEnumerator::GetVideoProcessorCaps(D3D11_VIDEO_PROCESSOR_CAPS* caps) {
    HRESULT hr;
    if (kID3D11VideoProcessorEnumeratorGetVideoProcessorCaps.Check(&hr)) return hr;
    if (!caps) return E_INVALIDARG;
    const SimVideoProcessorCaps& c = device_.Get()->VideoCaps();
    *caps = D3D11_VIDEO_PROCESSOR_CAPS{};
    caps->DeviceCaps = c.deviceCaps;
    caps->FeatureCaps = c.featureCaps;
    caps->FilterCaps = c.filterCaps;
    caps->InputFormatCaps = c.inputFormatCaps;
    caps->AutoStreamCaps = c.autoStreamCaps;
    // The counts from here on are fixed for the simulation and do not come from the device's
    // record.
    caps->RateConversionCapsCount = kRateConversionCaps;
    caps->MaxInputStreams = 1;
    caps->MaxStreamStates = 1;
    return S_OK;
}

template <class View>
SimVpView<View>::SimVpView(SimD3d11Device* device, SimTexture* texture) : device_(device), texture_(texture) {
    texture_->AddRef();
}

template <class View>
SimVpView<View>::~SimVpView() {
    // The destructor body runs before members are destroyed, so device_ still holds the device
    // while the texture is released.
    texture_->Release();
}

template <class View>
void SimVpView<View>::GetDevice(ID3D11Device** device) {
    device_.Get()->HandOut(device);
}

void SimVpEnumerator::GetDevice(ID3D11Device** device) { device_.Get()->HandOut(device); }
void SimVideoProcessor::GetDevice(ID3D11Device** device) { device_.Get()->HandOut(device); }

// The template members are defined in this source file, so both view kinds are instantiated here
// for other files to link against.
template class SimVpView<ID3D11VideoProcessorInputView>;
template class SimVpView<ID3D11VideoProcessorOutputView>;

bool SimGetVideoProcessorState(ID3D11VideoProcessor* processor, SimVideoProcessorState* state) {
    // The cast gives null for a null pointer or another implementation's processor; the result is
    // then false and *state is left untouched.
    auto* p = dynamic_cast<SimVideoProcessor*>(processor);
    if (!p || !state) return false;
    *state = p->state;
    return true;
}

// Packs the fields into one number, Nominal_Range from bit 4 up: RGB_Range 1 and Nominal_Range 2
// with the rest 0 give 2 + 32 = 34.
UINT SimColorSpaceBits(const D3D11_VIDEO_PROCESSOR_COLOR_SPACE& s) {
    return s.Usage | (s.RGB_Range << 1) | (s.YCbCr_Matrix << 2) | (s.YCbCr_xvYCC << 3) | (s.Nominal_Range << 4);
}
