#pragma once
// The AMD encoder: H.264 or H.265 in 4:2:0 through the AMD media runtime, on
// the source's Direct3D 11 device. Each step allocates an NV12 surface on that
// device, lets the source draw into its texture, submits it and delivers the
// encoded buffer with the picture's QP from the encoder's statistics.
#include "AmfComponents.h"
#include "AmfCore.h"
#include "AmfFactoryHelper.h"
#include "D3d11.h"
#include "VideoEncoder/CVideoEncoder.h"

class CVideoEncoderHwAmd : public CVideoEncoder {
public:
    // device and context are the source's and stay its own.
    CVideoEncoderHwAmd(ID3D11Device* device, ID3D11DeviceContext* context, const CVideoObject* owner,
                       IVideoEncoderEvent* sink);
    ~CVideoEncoderHwAmd() override;

    bool Init(const VideoEncoderParams* params) override;
    bool Encode(const StopFlag* stop) override;
    // Releases the component, the context and this encoder's hold on the runtime.
    void Terminate();
    // Sets "HevcTier" on the component; the runtime's result.
    AMF_RESULT SetHevcTier(amf_int64 tier);

    ID3D11Device* const device;
    ID3D11DeviceContext* const context;
    AMFFactoryHelper factoryHelper;
    AMFContext* amfContext = nullptr;
    AMFComponent* amfEncoder = nullptr;
    u32 surfaceFormat = AMF_SURFACE_NV12;

private:
    bool InitSteps(const VideoEncoderParams& p);
    bool SetAvcProperties(const VideoEncoderParams& p);
    bool SetHevcProperties(const VideoEncoderParams& p);
    // Sets one checked property; logs and answers false when refused.
    bool SetChecked(const WCHAR* name, const AMFVariantStruct& value, int call, bool resolution = false);
    bool SetChecked(const WCHAR* name, amf_int64 value, int call);
    // Sets the reference-frame count from the capability capName, unchecked.
    void SetReferenceFrames(const WCHAR* capName, const WCHAR* name);
    bool EncodeSteps(const StopFlag* stop);
    void Deliver(AMFData* data, u64 tStart, u64 tInput, const StopFlag* stop);
};
