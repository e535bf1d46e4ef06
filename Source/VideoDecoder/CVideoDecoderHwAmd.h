#pragma once
// The AMD decoder: H.264 or H.265 in 4:2:0 through the AMD media runtime on a
// Direct3D 11 device of the runtime's own. Each input is submitted, at most one
// decoded surface is taken back, moved to host memory and reported as NV12 at
// the surface's Y pitch before Decode returns.
#include "AmfComponents.h"
#include "AmfCore.h"
#include "AmfFactoryHelper.h"
#include "VideoDecoder/CVideoDecoder.h"

class CVideoDecoderHwAmd : public CVideoDecoder {
public:
    CVideoDecoderHwAmd(CVideoObject* owner, IVideoDecoderEvent* sink);
    ~CVideoDecoderHwAmd() override;

    int Open(const VideoDecoderParams* params) override;
    int Decode(const u8* data, u32 size) override;
    // Releases the component, the context and this decoder's hold on the runtime.
    void Terminate();

    AMFFactoryHelper factoryHelper;
    AMFContext* amfContext = nullptr;
    AMFComponent* amfDecoder = nullptr;

private:
    bool OpenSteps(const VideoDecoderParams& p);
    int DecodeSteps(const u8* data, u32 size);
    // The converted surface into outputBuffer and on to the sink; 0 or a status.
    int Report(AMFSurface* surface);
};
