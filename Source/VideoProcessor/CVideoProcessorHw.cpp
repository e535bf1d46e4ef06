/*
 * Runs one Direct3D 11 video processor job, either colour conversion or scaling and rotation, from
 * an input texture to an output texture. Create checks the settings and lets Build make the whole
 * chain: video interfaces, enumerator, processor, textures and views, each needing the ones before
 * it. Process then runs the blit as often as wanted on whatever the input texture holds. If any
 * step of Build fails, Create releases everything, so a processor that exists means the chain is
 * complete.
 */
#include "VideoProcessor/CVideoProcessorHw.h"

#include "Helper/ComRef.h"
#include "Helper/D3d11Descs.h"
#include "Helper/VendorKind.h"
#include "Interface/VideoLog.h"

namespace {

constexpr const char* kTag = "VProcHw";

// Unpacks a small bit code into the structure's fields: bits 0 to 3 are single flags and bits 4
// and 5 together form Nominal_Range. So 0x20 becomes (0x20 >> 4) & 3 = 2, and 0x4 sets only
// YCbCr_Matrix.
D3D11_VIDEO_PROCESSOR_COLOR_SPACE ColourSpace(UINT bits) {
    D3D11_VIDEO_PROCESSOR_COLOR_SPACE s{};
    s.Usage = bits & 1u;
    s.RGB_Range = (bits >> 1) & 1u;
    s.YCbCr_Matrix = (bits >> 2) & 1u;
    s.YCbCr_xvYCC = (bits >> 3) & 1u;
    s.Nominal_Range = (bits >> 4) & 3u;
    return s;
}

constexpr UINT kBt709 = 0x4;             // YCbCr_Matrix
constexpr UINT kRgbLimited = 0x2;        // RGB_Range 16-235
constexpr UINT kNominal16To235 = 0x10;   // Nominal_Range 1
constexpr UINT kNominal0To255 = 0x20;    // Nominal_Range 2

}  // namespace

// Releases the old chain first, so even a refused call leaves no processor behind.
bool CVideoProcessorHw::Create(const VideoProcessorSettings* s) {
    Release();
    if (!s) {
        VideoLog(owner, kTag, "invalid setting");
        return false;
    }
    const bool csc = s->inputFormat != s->outputFormat;
    const bool scaling = s->inputWidth != s->outputWidth || s->inputHeight != s->outputHeight;
    const bool rotation = s->rotation != 0;
    VideoLog(owner, kTag, "new video processor, %s, %s, %s", csc ? "Y" : "N", scaling ? "Y" : "N",
             rotation ? "Y" : "N");
    // One processor does one kind of job. NV12 at 1920 x 1080 to BGRA at 1280 x 720 is refused,
    // while the same conversion at an unchanged size is accepted.
    if (csc && (scaling || rotation)) {
        VideoLog(owner, kTag, "connot do csc and scaling/rotation at the same time");
        return false;
    }
    // Equal formats and sizes without rotation would be a plain copy, which is refused as well;
    // the caller has to skip the processor in that case.
    if (!csc && !scaling && !rotation) {
        VideoLog(owner, kTag, "there is no need for video processing");
        return false;
    }
    // Build returns at its first failure with the earlier objects still held, so the cleanup is
    // done here for all of its exits.
    if (!Build(*s, csc)) {
        Release();
        return false;
    }
    settings = *s;
    return true;
}

bool CVideoProcessorHw::Build(const VideoProcessorSettings& s, bool csc) {
    // A missing device becomes E_POINTER and takes the same path as a failed query.
    HRESULT hr = device ? device->QueryInterface(IID_PPV_ARGS(&videoDevice)) : E_POINTER;
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to get d3d11 video device, 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    {
        // The block limits the immediate context to this query; videoContext holds a reference of
        // its own afterwards.
        ComRef<ID3D11DeviceContext> immediate;
        device->GetImmediateContext(immediate.Out());
        hr = immediate ? immediate->QueryInterface(IID_PPV_ARGS(&videoContext)) : E_POINTER;
        if (FAILED(hr)) {
            VideoLog(owner, kTag, "failed to get video context, 0x%08X", static_cast<unsigned>(hr));
            return false;
        }
    }

    const D3D11_VIDEO_PROCESSOR_CONTENT_DESC content =
        MakeContentDesc(s.inputWidth, s.inputHeight, s.outputWidth, s.outputHeight);
    hr = videoDevice->CreateVideoProcessorEnumerator(&content, &enumerator);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to create video processor enumerator, 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    // The 0 is the rate conversion index, the first set of capabilities the enumerator offers.
    hr = videoDevice->CreateVideoProcessor(enumerator, 0, &processor);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to create video processor, 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    D3D11_VIDEO_PROCESSOR_CAPS caps{};
    hr = enumerator->GetVideoProcessorCaps(&caps);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to get video processor caps, 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    VideoLog(owner, kTag, "video caps: device:0x%08X, feature:0x%08X, filter:0x%08X, autoStream:0x%08X",
             caps.DeviceCaps, caps.FeatureCaps, caps.FilterCaps, caps.AutoStreamCaps);

    // Checked only when a rotation is wanted, so a processor without this feature can still scale
    // or convert.
    if (s.rotation != 0 && (caps.FeatureCaps & D3D11_VIDEO_PROCESSOR_FEATURE_CAPS_ROTATION) == 0) {
        VideoLog(owner, kTag, "not support rotation");
        return false;
    }
    // Set for every job, as 0 is the identity rotation. The cast means settings.rotation counts in
    // quarter turns: 1 is 90 degrees, 2 is 180 and 3 is 270.
    videoContext->VideoProcessorSetStreamRotation(processor, 0, TRUE,
                                                  static_cast<D3D11_VIDEO_PROCESSOR_ROTATION>(s.rotation));
    videoContext->VideoProcessorSetStreamOutputRate(processor, 0, D3D11_VIDEO_PROCESSOR_OUTPUT_RATE_NORMAL, TRUE,
                                                    nullptr);
    // Turns off the driver's automatic enhancements, which could otherwise alter the picture.
    videoContext->VideoProcessorSetStreamAutoProcessingMode(processor, 0, FALSE);
    const D3D11_VIDEO_COLOR black = OpaqueBlack();
    // FALSE says that the colour is given as RGB and not as YCbCr.
    videoContext->VideoProcessorSetOutputBackgroundColor(processor, FALSE, &black);

    // Full-range output is asked for as nominal range 0-255 only on processors
    // that cannot convert RGB ranges themselves.
    UINT streamSpace = kRgbLimited;
    UINT outputSpace = s.vendorKind == VendorKind::Nvidia ? 0 : kRgbLimited;
    // Replaces both defaults above, which apply to scaling and rotation. Full-range output on a
    // processor without RGB range conversion gets 0x20, thus Nominal_Range 2; with that
    // capability, or for limited output, it gets 0x10, thus 1.
    if (csc) {
        streamSpace = s.inputBt709 ? kBt709 : 0;
        outputSpace = (s.outputFullRange &&
                       (caps.DeviceCaps & D3D11_VIDEO_PROCESSOR_DEVICE_CAPS_RGB_RANGE_CONVERSION) == 0)
                          ? kNominal0To255
                          : kNominal16To235;
    }
    const D3D11_VIDEO_PROCESSOR_COLOR_SPACE stream = ColourSpace(streamSpace);
    const D3D11_VIDEO_PROCESSOR_COLOR_SPACE output = ColourSpace(outputSpace);
    videoContext->VideoProcessorSetStreamColorSpace(processor, 0, &stream);
    videoContext->VideoProcessorSetOutputColorSpace(processor, &output);

    const D3D11_TEXTURE2D_DESC inDesc =
        MakeTexture2DDesc(static_cast<DXGI_FORMAT>(s.inputFormat), s.inputWidth, s.inputHeight);
    hr = device->CreateTexture2D(&inDesc, nullptr, &inputTexture);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to create video processor input texture, 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    // Needs the render target binding because the blit writes to this texture through an output
    // view.
    const D3D11_TEXTURE2D_DESC outDesc =
        MakeTexture2DDesc(static_cast<DXGI_FORMAT>(s.outputFormat), s.outputWidth, s.outputHeight,
                          D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
    hr = device->CreateTexture2D(&outDesc, nullptr, &outputTexture);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to create video processor output texture, 0x%08X", static_cast<unsigned>(hr));
        return false;
    }

    const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inView = MakeInputViewDesc();
    // The views tie the textures to this enumerator, so both have to exist by now, and new
    // textures would need new views.
    hr = videoDevice->CreateVideoProcessorInputView(inputTexture, enumerator, &inView, &inputView);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to create video process input view, 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC outView = MakeOutputViewDesc();
    hr = videoDevice->CreateVideoProcessorOutputView(outputTexture, enumerator, &outView, &outputView);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to create video process output view, 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

// The test of processor covers the other members too, since they are built and released together.
// The result is left in outputTexture.
bool CVideoProcessorHw::Process() {
    if (!processor) return false;
    const D3D11_VIDEO_PROCESSOR_STREAM stream = MakeStream(inputView);
    const HRESULT hr = videoContext->VideoProcessorBlt(processor, outputView, 0, 1, &stream);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to run video processing, 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

// Goes from the views back to the device interfaces, users before what they use. Create calls it
// on an empty or half-built object, so it has to cope with members that are null.
void CVideoProcessorHw::Release() {
    ReleaseAndClear(inputView);
    ReleaseAndClear(outputView);
    ReleaseAndClear(outputTexture);
    ReleaseAndClear(inputTexture);
    ReleaseAndClear(enumerator);
    ReleaseAndClear(processor);
    ReleaseAndClear(videoContext);
    ReleaseAndClear(videoDevice);
}
