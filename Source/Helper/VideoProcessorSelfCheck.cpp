/*
 * Runs a fixed table of small blits on one adapter's video processor and collects a pixel from
 * each. TestVideoProcessor converts the colour once, opens a device on the chosen adapter, gets
 * its video interfaces and lends them to a SelfTest, which logs the capabilities and then runs the
 * table for each pair of settings. Run makes its own textures, processor and views, so no
 * processor state passes from one blit to the next. A failure during setup ends the test with the
 * results still zero, while a failing blit only loses its own value.
 */
#include "Helper/VideoProcessorSelfCheck.h"

#include <algorithm>

#include "D3d11.h"
#include "Helper/ComRef.h"
#include "Helper/D3d11Descs.h"
#include "Helper/D3d11DeviceCreate.h"
#include "Helper/TextureAccess.h"
#include "Helper/VideoAdapters.h"
#include "Interface/VideoLog.h"

namespace {

constexpr const char* kTag = "Helper";
// Setting 0 means that no colour space is set; 1 to 6 are the two RGB_Range values times the three
// Nominal_Range values. 7 * 7 pairs times 4 blits gives the 196 of kVideoProcessorTestValues, and
// these must change together because writes to results are not bounds-checked.
constexpr int kSettings = 7;

struct Blit {
    DXGI_FORMAT inputFormat;
    UINT inputWidth, inputHeight;
    DXGI_FORMAT outputFormat;
    UINT outputWidth, outputHeight;
    const char* word;
};

// The row order is the order of the values within a pair of settings. The scale rows keep the
// format and double the size, the csc rows keep 16x8 and change the format. All sizes are even, as
// NV12 requires.
const Blit kBlits[] = {
    {DXGI_FORMAT_B8G8R8A8_UNORM, 8, 4, DXGI_FORMAT_B8G8R8A8_UNORM, 16, 8, "scale"},
    {DXGI_FORMAT_B8G8R8A8_UNORM, 16, 8, DXGI_FORMAT_NV12, 16, 8, "csc"},
    {DXGI_FORMAT_NV12, 8, 4, DXGI_FORMAT_NV12, 16, 8, "scale"},
    {DXGI_FORMAT_NV12, 16, 8, DXGI_FORMAT_B8G8R8A8_UNORM, 16, 8, "csc"},
};

// 0 for 0 and below, at most 255, truncated.
u8 ToByte(double v) {
    if (v <= 0.0) return 0;
    return static_cast<u8>(std::min(v, 255.0));
}

struct Colour {
    u8 r, g, b, y, u, v;
};

// The colour and its BT.601 limited-range YCbCr, as the test fills its NV12
// inputs; in double precision in this order of operations.
Colour MakeColour(u8 r, u8 g, u8 b) {
    // Pure red (255, 0, 0) gives y = 65.535 + 16 = 81.535, u = 128 - 37.74 = 90.26 and v = 111.945
    // + 128 = 239.945, stored as 81, 90 and 239 because ToByte truncates.
    const double y = ((0.257 * r + 0.504 * g) + 0.098 * b) + 16;
    const double u = ((-0.291 * g - 0.148 * r) + 0.439 * b) + 128;
    const double v = ((0.439 * r - 0.368 * g) - 0.071 * b) + 128;
    return {r, g, b, ToByte(y), ToByte(u), ToByte(v)};
}

// Setting 1 to 6: RGB_Range (s - 1) / 3, Nominal_Range (s - 1) % 3, all else 0.
D3D11_VIDEO_PROCESSOR_COLOR_SPACE ColourSpaceOf(int setting) {
    // Setting 5 gives RGB_Range 4 / 3 = 1 and Nominal_Range 4 % 3 = 1. Setting 0 must not come
    // here, since -1 % 3 is negative; Run skips the call for it.
    D3D11_VIDEO_PROCESSOR_COLOR_SPACE space{};
    space.RGB_Range = static_cast<UINT>((setting - 1) / 3);
    space.Nominal_Range = static_cast<UINT>((setting - 1) % 3);
    return space;
}

// Holds plain pointers and takes no references, so the device, the contexts and the owner must
// outlive it.
class SelfTest {
public:
    SelfTest(const CVideoObject* owner, ID3D11Device* device, ID3D11DeviceContext* context,
             ID3D11VideoDevice* videoDevice, ID3D11VideoContext* videoContext)
        : owner_(owner), device_(device), context_(context), videoDevice_(videoDevice), videoContext_(videoContext) {}

    void LogCaps() {
        // The capabilities are read from an enumerator, which cannot be made without a content
        // description, hence this small unscaled one. A failure here is only logged and the blits
        // still run.
        const D3D11_VIDEO_PROCESSOR_CONTENT_DESC content = MakeContentDesc(8, 4, 8, 4);
        ComRef<ID3D11VideoProcessorEnumerator> enumerator;
        HRESULT hr = videoDevice_->CreateVideoProcessorEnumerator(&content, enumerator.Out());
        if (FAILED(hr)) {
            VideoLog(owner_, kTag, "failed to create video processor enumerator, 0x%08X", static_cast<unsigned>(hr));
            return;
        }
        D3D11_VIDEO_PROCESSOR_CAPS caps{};
        hr = enumerator->GetVideoProcessorCaps(&caps);
        if (FAILED(hr)) {
            VideoLog(owner_, kTag, "failed to get video processor caps, 0x%08X", static_cast<unsigned>(hr));
            return;
        }
        VideoLog(owner_, kTag, "video caps: device:0x%08X, feature:0x%08X", caps.DeviceCaps, caps.FeatureCaps);
    }

    // One blit; true with *value set when it ran.
    bool Run(const Blit& blit, int streamSetting, int outputSetting, const Colour& colour, u32* value) {
        ComRef<ID3D11Texture2D> input, output;
        const D3D11_TEXTURE2D_DESC inDesc = MakeTexture2DDesc(blit.inputFormat, blit.inputWidth, blit.inputHeight);
        HRESULT hr = device_->CreateTexture2D(&inDesc, nullptr, input.Out());
        if (FAILED(hr)) return Fail("failed to create video processor input texture for %s, 0x%08X", blit, hr);
        // A video processor output view can only be made on a texture with the render-target bind
        // flag.
        const D3D11_TEXTURE2D_DESC outDesc = MakeTexture2DDesc(blit.outputFormat, blit.outputWidth, blit.outputHeight,
                                                               D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
        hr = device_->CreateTexture2D(&outDesc, nullptr, output.Out());
        if (FAILED(hr)) return Fail("failed to create video processor output texture for %s, 0x%08X", blit, hr);

        const D3D11_VIDEO_PROCESSOR_CONTENT_DESC content =
            MakeContentDesc(blit.inputWidth, blit.inputHeight, blit.outputWidth, blit.outputHeight);
        // The processor and both views are created from this one enumerator, which describes
        // exactly this blit's sizes.
        ComRef<ID3D11VideoProcessorEnumerator> enumerator;
        hr = videoDevice_->CreateVideoProcessorEnumerator(&content, enumerator.Out());
        if (FAILED(hr)) return Fail("failed to create video processor enumerator for %s, 0x%08X", blit, hr);
        ComRef<ID3D11VideoProcessor> processor;
        hr = videoDevice_->CreateVideoProcessor(enumerator.Get(), 0, processor.Out());
        if (FAILED(hr)) return Fail("failed to create video processor for %s, 0x%08X", blit, hr);

        videoContext_->VideoProcessorSetStreamOutputRate(processor.Get(), 0, D3D11_VIDEO_PROCESSOR_OUTPUT_RATE_NORMAL,
                                                         TRUE, nullptr);
        // Automatic processing is on by default and lets the driver apply its own enhancements,
        // which could alter the colour being measured.
        videoContext_->VideoProcessorSetStreamAutoProcessingMode(processor.Get(), 0, FALSE);
        // Leaving the call out keeps the processor's default, which is a different case from
        // setting 1, where a colour space of all zeros is set explicitly.
        if (streamSetting != 0) {
            const D3D11_VIDEO_PROCESSOR_COLOR_SPACE space = ColourSpaceOf(streamSetting);
            videoContext_->VideoProcessorSetStreamColorSpace(processor.Get(), 0, &space);
        }
        if (outputSetting != 0) {
            const D3D11_VIDEO_PROCESSOR_COLOR_SPACE space = ColourSpaceOf(outputSetting);
            videoContext_->VideoProcessorSetOutputColorSpace(processor.Get(), &space);
        }
        const D3D11_VIDEO_COLOR black = OpaqueBlack();
        // FALSE says that the colour is given as RGB, not YCbCr.
        videoContext_->VideoProcessorSetOutputBackgroundColor(processor.Get(), FALSE, &black);

        const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inView = MakeInputViewDesc();
        ComRef<ID3D11VideoProcessorInputView> inputView;
        hr = videoDevice_->CreateVideoProcessorInputView(input.Get(), enumerator.Get(), &inView, inputView.Out());
        if (FAILED(hr)) return Fail("failed to create video process input view for %s, 0x%08X", blit, hr);
        const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC outView = MakeOutputViewDesc();
        ComRef<ID3D11VideoProcessorOutputView> outputView;
        hr = videoDevice_->CreateVideoProcessorOutputView(output.Get(), enumerator.Get(), &outView, outputView.Out());
        if (FAILED(hr)) return Fail("failed to create video process output view for %s, 0x%08X", blit, hr);

        // The fill has to come before the blit and uses the form of the colour that matches the
        // input format.
        if (blit.inputFormat == DXGI_FORMAT_NV12)
            FillTextureNv12(device_, context_, input.Get(), colour.y, colour.u, colour.v);
        else
            FillTextureBgra(device_, context_, input.Get(), colour.r, colour.g, colour.b);

        const D3D11_VIDEO_PROCESSOR_STREAM stream = MakeStream(inputView.Get());
        hr = videoContext_->VideoProcessorBlt(processor.Get(), outputView.Get(), 0, 1, &stream);
        if (FAILED(hr)) return Fail("failed to run video process blt for %s, 0x%08X", blit, hr);

        *value = ReadTopLeftPixel(device_, context_, output.Get());
        return true;
    }

private:
    // The format must take a string and then a 32-bit hex value, in that order. The result is
    // always false, so Run can log and leave in one statement.
    bool Fail(const char* format, const Blit& blit, HRESULT hr) {
        VideoLog(owner_, kTag, format, blit.word, static_cast<unsigned>(hr));
        return false;
    }

    const CVideoObject* owner_;
    ID3D11Device* device_;
    ID3D11DeviceContext* context_;
    ID3D11VideoDevice* videoDevice_;
    ID3D11VideoContext* videoContext_;
};

}  // namespace

void TestVideoProcessor(const CVideoObject* owner, u32 adapterIndex, u8 r, u8 g, u8 b, u32* results) {
    if (!results) return;
    const Colour colour = MakeColour(r, g, b);
    // Cleared before the first step that can fail, so a caller sees zeros and not old values when
    // there is no usable adapter or device.
    std::fill(results, results + kVideoProcessorTestValues, 0u);

    ComRef<IDXGIAdapter1> adapter;
    if (!GetAdapterByIndex(nullptr, adapterIndex, adapter.Out())) {
        VideoLog(owner, kTag, "failed to create video adapter");
        return;
    }
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    if (FAILED(CreateD3d11Device(adapter.Get(), device.Out(), context.Out()))) {
        VideoLog(owner, kTag, "failed to init d3d device");
        return;
    }
    ComRef<ID3D11VideoDevice> videoDevice;
    HRESULT hr = device->QueryInterface(IID_PPV_ARGS(videoDevice.Out()));
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to get d3d11 video device, 0x%08X", static_cast<unsigned>(hr));
        return;
    }
    ComRef<ID3D11VideoContext> videoContext;
    hr = context->QueryInterface(IID_PPV_ARGS(videoContext.Out()));
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to get video context, 0x%08X", static_cast<unsigned>(hr));
        return;
    }

    SelfTest test(owner, device.Get(), context.Get(), videoDevice.Get(), videoContext.Get());
    test.LogCaps();
    int next = 0;
    for (int i = 0; i < kSettings; ++i) {
        for (int o = 0; o < kSettings; ++o) {
            for (const Blit& blit : kBlits) {
                u32 value = 0;
                // The index moves only on success, so values are packed. If every blit ran, pair
                // (i, o) and row k land at (i * 7 + o) * 4 + k, for example 39 for i = 1, o = 2, k
                // = 3; after a failure all later values sit one place lower.
                if (test.Run(blit, i, o, colour, &value)) results[next++] = value;
            }
        }
    }
}
