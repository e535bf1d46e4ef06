/*
 * Uploads decoded pictures to the GPU and presents them in a window. Init builds the device, swap
 * chain, staging texture and up to two video processors. Render runs the chain: Upload fills the
 * staging texture, one processor turns NV12 or AYUV into BGRA, the other scales and turns,
 * CopyIntoBackBuffer centres the result and Present shows it. The staging texture keeps the last
 * picture, so Resize can draw it again without new input. The public operations share a mutex that
 * is not recursive, so Release and Render are called only while it is free.
 */
#include "VideoRenderer/CVideoRendererHwD3d11.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Helper/ComRef.h"
#include "Helper/D3d11Copy.h"
#include "Helper/D3d11Descs.h"
#include "Helper/D3d11DeviceCreate.h"
#include "Helper/FeatureLevelName.h"
#include "Helper/TextureAccess.h"
#include "Helper/VideoAdapters.h"
#include "Interface/VideoLog.h"
#include "Interface/WindowsVersion.h"
#include "VideoRenderer/DecodedColour.h"
#include "VideoRenderer/PlanesToPixels.h"
#include "WinKernel.h"

std::atomic<i32> g_lastPresentError{0};

namespace {

constexpr const char* kTag = "RendrHw";

// Exact match only: 360 or -90 is refused although it equals an accepted angle.
bool RightAngle(i32 degrees) { return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270; }

unsigned Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

// Clamps before the cast, because converting a double that does not fit into u8 is undefined. The
// fraction is cut: 254.9 gives 254.
u8 Clamp255(double v) { return static_cast<u8>(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v); }

// A job of the renderer's processors: BGRA output in full range.
VideoProcessorSettings BgraJob(u32 vendor, u32 inW, u32 inH, u32 inFormat, bool bt709, u32 outW, u32 outH, u32 rotation) {
    // inputBt709 matters only for a YCbCr input; the scaling job has BGRA on both sides and passes
    // false.
    VideoProcessorSettings s;
    s.vendorKind = vendor;
    s.inputWidth = inW;
    s.inputHeight = inH;
    s.inputFormat = inFormat;
    s.inputBt709 = bt709;
    s.outputWidth = outW;
    s.outputHeight = outH;
    s.outputFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
    s.outputFullRange = true;
    s.rotation = rotation;
    return s;
}

// rgb holds red in bits 16-23, green in 8-15 and blue in 0-7, so format must take exactly three
// integers.
void LogRgb(const CVideoObject* owner, const char* format, u32 rgb) {
    VideoLog(owner, kTag, format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

CVideoRendererHwD3d11::CVideoRendererHwD3d11(const CVideoObject* owner, u32 adapterIndex, u32 vendor)
    : CVideoRenderer(RendererType::D3d11, owner), adapterIndex(adapterIndex), vendor(vendor) {}

CVideoRendererHwD3d11::~CVideoRendererHwD3d11() { Release(); }

// Takes the mutex itself, so no caller may hold it. Pointers are nulled, which lets it run again
// or after a partly failed Init. The processors go first because they keep the bare device
// pointer, which has to outlive them.
void CVideoRendererHwD3d11::Release() {
    std::lock_guard<std::mutex> hold(mutex);
    delete cscProcessor;
    cscProcessor = nullptr;
    delete scaleProcessor;
    scaleProcessor = nullptr;
    ReleaseAndClear(stagingTexture);
    ReleaseAndClear(backBuffer);
    ReleaseAndClear(swapChain);
    ReleaseAndClear(context);
    ReleaseAndClear(device);
}

bool CVideoRendererHwD3d11::Init(HWND hwnd, u32 w, u32 h, u32 c, u32 format) {
    Release();
    IDXGIAdapter1* adapter = nullptr;
    bool ok;
    {
        std::lock_guard<std::mutex> hold(mutex);
        ok = InitLocked(hwnd, w, h, c, format, &adapter);
    }
    // InitLocked returns at its first failure with whatever it has made so far; this clean-up,
    // outside the lock, leaves the object holding nothing.
    if (!ok) Release();
    ReleaseAndClear(adapter);
    return ok;
}

bool CVideoRendererHwD3d11::InitLocked(HWND hwnd, u32 w, u32 h, u32 c, u32 format, IDXGIAdapter1** adapter) {
    if (!GetAdapterByIndex(owner, adapterIndex, adapter)) return false;
    D3D_FEATURE_LEVEL level{};
    HRESULT hr = CreateD3d11Device(*adapter, &device, &context, &level);
    if (FAILED(hr)) {
        VideoLog(owner, "Helper", "failed to create d3d11 device, 0x%08X", Hex(hr));
        return false;
    }
    std::string levelName;
    FeatureLevelName(&levelName, &level);
    if (level < D3D_FEATURE_LEVEL_11_0) {
        VideoLog(owner, kTag, "adapter index %u, unsupport feature level %s", adapterIndex, levelName.c_str());
        return false;
    }
    VideoLog(owner, kTag, "adapter index %u, feature level %s", adapterIndex, levelName.c_str());

    ComRef<IDXGIFactory2> factory;
    hr = CreateDXGIFactory1(IidOf<IDXGIFactory2>(), factory.OutVoid());
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to call CreateDXGIFactory1, 0x%08X", Hex(hr));
        return false;
    }
    DXGI_SWAP_CHAIN_DESC desc{};
    // Width and height 0 make DXGI take the window's client size; the real size is read back from
    // the back buffer below.
    desc.BufferDesc = DXGI_MODE_DESC{0, 0, DXGI_RATIONAL{0, 1}, DXGI_FORMAT_B8G8R8A8_UNORM,
                                     DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = hwnd;
    desc.Windowed = TRUE;
    // The flip-discard model needs Windows 10, so level Win81 gets the older effect. The flip
    // model also demands at least two buffers and no multisampling, as set above.
    desc.SwapEffect = GetWindowsVersionLevel() == WindowsVersionLevel::Win81 ? DXGI_SWAP_EFFECT_DISCARD
                                                                            : DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    hr = factory->CreateSwapChain(device, &desc, &swapChain);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to create swap chain, 0x%08X", Hex(hr));
        return false;
    }
    hr = swapChain->GetBuffer(0, IidOf<ID3D11Texture2D>(), reinterpret_cast<void**>(&backBuffer));
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to get swap chain back buffer, 0x%08X", Hex(hr));
        return false;
    }
    const D3D11_TEXTURE2D_DESC bb = DescOf(backBuffer);
    VideoLog(owner, kTag, "render size, %u x %u, %u x %u", w, h, bb.Width, bb.Height);

    // The staging texture has the pixel layout of the video processor's input, or of BGRA when no
    // conversion is needed, so Upload only has to copy or interleave rows.
    const DXGI_FORMAT stagingFormat = format == VideoPictureFormat::Bgrx ? DXGI_FORMAT_B8G8R8A8_UNORM
                                      : c == VideoChroma::Yuv444         ? DXGI_FORMAT_AYUV
                                                                         : DXGI_FORMAT_NV12;
    const D3D11_TEXTURE2D_DESC sd = MakeTexture2DDesc(stagingFormat, w, h, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
    hr = device->CreateTexture2D(&sd, nullptr, &stagingTexture);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to create staging texture, 0x%08X", Hex(hr));
        return false;
    }
    // The conversion keeps the size and leaves scaling to the second processor. Yuv444 is read as
    // BT.709, Nv12 as BT.601. Bgrx leaves cscProcessor null, which Render takes as nothing to
    // convert.
    if (format == VideoPictureFormat::Nv12 || format == VideoPictureFormat::Yuv444) {
        const bool nv12 = format == VideoPictureFormat::Nv12;
        const VideoProcessorSettings s = BgraJob(vendor, w, h, nv12 ? DXGI_FORMAT_NV12 : DXGI_FORMAT_AYUV, !nv12, w, h, 0);
        cscProcessor = new CVideoProcessorHw(owner, device);
        if (!cscProcessor->Create(&s)) {
            VideoLog(owner, kTag, "failed to create video processor for csc");
            return false;
        }
    } else if (format != VideoPictureFormat::Bgrx) {
        VideoLog(owner, kTag, "unsupport input format %d", static_cast<int>(format));
        return false;
    }
    // UpdateScaling reads the picture size from the members, so they are stored before it runs.
    width = w;
    height = h;
    chroma = c;
    inputFormat = format;
    window = nullptr;  // only the GDI renderer keeps the window
    if (!UpdateScaling()) return false;

    ComRef<IDXGIDevice1> dxgi1;
    if (SUCCEEDED(device->QueryInterface(IidOf<IDXGIDevice1>(), dxgi1.OutVoid()))) {
        // At most one frame may queue up, which keeps the delay to the screen short. A failure is
        // logged and otherwise ignored, since rendering works without it.
        hr = dxgi1->SetMaximumFrameLatency(1);
        if (FAILED(hr)) VideoLog(owner, kTag, "failed to increate framerate 1, 0x%08X", Hex(hr));
    }
    ComRef<IDXGIDevice2> dxgi2;
    if (SUCCEEDED(device->QueryInterface(IidOf<IDXGIDevice2>(), dxgi2.OutVoid()))) {
        hr = dxgi2->SetMaximumFrameLatency(1);
        if (FAILED(hr)) VideoLog(owner, kTag, "failed to increate framerate 2, 0x%08X", Hex(hr));
    }
    return true;
}

// Fits the picture into the current back buffer at the current rotation; needs both backBuffer and
// the picture size set. scaleProcessor stays null when a plain centred copy will do, and is also
// null on false.
bool CVideoRendererHwD3d11::UpdateScaling() {
    delete scaleProcessor;
    scaleProcessor = nullptr;
    const D3D11_TEXTURE2D_DESC bb = DescOf(backBuffer);
    const u32 bbW = bb.Width, bbH = bb.Height;
    if (width == bbW && height == bbH && rotation == 0) {
        VideoLog(owner, kTag, "no scale");
        return true;
    }
    const bool quarter = rotation == 90 || rotation == 270;
    // The size after the turn: 1920 x 1080 at 90 degrees is fitted as 1080 x 1920.
    const u32 w = quarter ? height : width, h = quarter ? width : height;
    u32 fw = bbW, fh = bbH;
    if (w != bbW || h != bbH) {
        // The relatively wider picture fills the width and gets a smaller height, otherwise the
        // reverse. 1920 x 1080 in 1280 x 1024 gives a = 1.78 and b = 1.25, so fw stays 1280 and fh
        // becomes 720.
        const float a = float(w) / float(h), b = float(bbW) / float(bbH);
        if (a > b)
            fh = u32(float(bbW) / a);
        else
            fw = u32(float(bbH) * a);
    }
    VideoLog(owner, kTag, "update size, r %d, %u x %u, %u x %u", rotation, w, h, fw, fh);
    // With fw equal to width the picture needs no scaling, only centring: 1920 x 1080 in 1920 x
    // 1200 gets no processor. A turn needs one at any size.
    if (width == fw && rotation == 0) return true;
    const u32 code = rotation == 90 ? 1 : rotation == 180 ? 2 : rotation == 270 ? 3 : 0;
    // The input size is that of the unturned picture, the output size that of the turned one.
    const VideoProcessorSettings s = BgraJob(vendor, width, height, DXGI_FORMAT_B8G8R8A8_UNORM, false, fw, fh, code);
    scaleProcessor = new CVideoProcessorHw(owner, device);
    if (!scaleProcessor->Create(&s)) {
        VideoLog(owner, kTag, "failed to create video processor for scaling");
        delete scaleProcessor;
        scaleProcessor = nullptr;
        return false;
    }
    return true;
}

int CVideoRendererHwD3d11::Upload(const u8* picture, u32 pitch) {
    // Chroma and format together decide the layout; any other pair is refused before the texture
    // is mapped.
    const bool nv12 = chroma == VideoChroma::Yuv420 && inputFormat == VideoPictureFormat::Nv12;
    const bool full = chroma == VideoChroma::Yuv444 && inputFormat == VideoPictureFormat::Yuv444;
    const bool bgrx = chroma == VideoChroma::Yuv444 && inputFormat == VideoPictureFormat::Bgrx;
    if (!nv12 && !full && !bgrx) {
        VideoLog(owner, kTag, "unknown format %d, %d", static_cast<int>(chroma), static_cast<int>(inputFormat));
        return VideoStatus::RenderFailed;
    }
    D3D11_MAPPED_SUBRESOURCE m{};
    const HRESULT hr = context->Map(stagingTexture, 0, D3D11_MAP_WRITE, 0, &m);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, bgrx ? "failed to map video input texture, 0x%08X"
                                   : "failed to map video processor source texture, 0x%08X",
                 Hex(hr));
        return VideoStatus::RenderUploadFailed;
    }
    auto* dst = static_cast<u8*>(m.pData);
    // NV12 has a half-height plane of interleaved U and V below the luma: 1080 picture lines make
    // 1620 rows of the same pitch.
    const u64 rows = nv12 ? u64{height} * 3 / 2 : height;
    if (nv12 || bgrx) {
        // The driver chooses RowPitch. Equal pitches allow one copy; otherwise rows go one by one,
        // and the smaller pitch bounds each copy so that neither side's row is overrun.
        if (m.RowPitch == pitch) {
            std::memcpy(dst, picture, u64{pitch} * rows);
        } else {
            const u32 n = std::min(m.RowPitch, pitch);
            for (u64 y = 0; y < rows; ++y) std::memcpy(dst + y * m.RowPitch, picture + y * pitch, n);
        }
    }
    if (nv12) {
        if (logRenderInfo) {
            logRenderInfo = 0;
            VideoLog(owner, kTag, "render info, src (pitch %u, width %u, height %u), dst (pitch %u, depth %u)", pitch,
                     width, height, m.RowPitch, m.DepthPitch);
        }
        if (logDecodedColour) {
            logDecodedColour = 0;
            // The chroma plane starts after height rows of the texture's pitch, not the picture's.
            const u8* uv = dst + u64{m.RowPitch} * height;
            LogDecodedYuv(owner, kTag, dst[0], uv[0], uv[1]);
        }
    }
    if (full) {
        // The picture is three full-size planes in the order Y, U, V, each pitch x height bytes;
        // every row of the three is interleaved into 4-byte pixels.
        const u64 plane = u64{pitch} * height;
        for (u32 y = 0; y < height; ++y) {
            const u8* Y = picture + u64{y} * pitch;
            PlanesToPixelsRow(Y + 2 * plane, Y + plane, Y, dst + u64{y} * m.RowPitch, width);  // V, U, Y, 0
        }
        if (logDecodedColour) {
            logDecodedColour = 0;
            // The first pixel's RGB worked out on the CPU with two coefficient sets, for
            // comparison with the colour logged after the GPU conversion. Y 16 with U and V 128
            // gives 0 in all six values.
            const double yy = 1.164 * static_cast<double>(static_cast<float>(picture[0]) - 16.0f);
            const double u = static_cast<float>(picture[plane]) - 128.0f;
            const double v = static_cast<float>(picture[2 * plane]) - 128.0f;
            VideoLog(owner, kTag, "[Color] dec Y-%02X%02X%02X (%02X%02X%02X, %02X%02X%02X)", picture[0], picture[plane],
                     picture[2 * plane], Clamp255(yy - 0.002 * u + 1.596 * v), Clamp255(yy - 0.391 * u - 0.813 * v),
                     Clamp255(yy + 2.018 * u - 0.001 * v), Clamp255(yy - 0.001 * u + 1.792 * v),
                     Clamp255(yy - 0.213 * u - 0.534 * v), Clamp255(yy + 2.113 * u));
        }
    }
    // The GPU cannot copy from a mapped texture, so the pixel is read back only after this.
    context->Unmap(stagingTexture, 0);
    if (bgrx && logDecodedColour) {
        logDecodedColour = 0;
        LogRgb(owner, "[Color] dec R-%02X%02X%02X", ReadTopLeftPixel(device, context, stagingTexture));
    }
    return VideoStatus::Ok;
}

void CVideoRendererHwD3d11::CopyIntoBackBuffer(ID3D11Texture2D* source) {
    const D3D11_TEXTURE2D_DESC s = DescOf(source), b = DescOf(backBuffer);
    // CopyResource needs two textures of identical size; every other case goes through the box
    // copy.
    if (s.Width == b.Width && s.Height == b.Height) {
        context->CopyResource(backBuffer, source);
        return;
    }
    // Centred; a picture larger than the back buffer in a direction shows its
    // middle part in that direction, so the copy never leaves either texture.
    const u32 w = std::min(s.Width, b.Width), h = std::min(s.Height, b.Height);
    // In each direction at least one of the two offsets is 0. 1280 x 720 in a 1280 x 1024 buffer
    // gives dx = 0, dy = 152 and sx = sy = 0.
    const u32 dx = (b.Width - w) / 2, dy = (b.Height - h) / 2;
    const u32 sx = (s.Width - w) / 2, sy = (s.Height - h) / 2;
    const D3D11_BOX box{sx, sy, 0, sx + w, sy + h, 1};
    context->CopySubresourceRegion(backBuffer, 0, dx, dy, 0, source, 0, &box);
}

// A null picture skips the upload and runs the chain again on the staging texture. A failing stage
// returns before Present, so no half-processed frame is shown.
int CVideoRendererHwD3d11::Render(const u8* picture, u32 pitch) {
    std::lock_guard<std::mutex> hold(mutex);
    if (!device || !backBuffer) return VideoStatus::NotReady;
    if (!picture) {
        if (nothingUploaded) return VideoStatus::NotReady;
    } else {
        nothingUploaded = 0;
        const int uploaded = Upload(picture, pitch);
        if (uploaded != VideoStatus::Ok) return uploaded;
    }
    // source is the newest result: each stage copies it into its own input texture and replaces it
    // with its output. With neither processor the staging texture goes straight to the back
    // buffer.
    ID3D11Texture2D* source = stagingTexture;
    if (cscProcessor) {
        CopyPicture(context, cscProcessor->inputTexture, source);
        if (!cscProcessor->Process()) {
            VideoLog(owner, kTag, "failed to convert image color");
            return VideoStatus::RenderCscFailed;
        }
        source = cscProcessor->outputTexture;
        // Reading a pixel back from the GPU is slow, so the flag allows it for one picture only.
        if (logCscColour) {
            logCscColour = 0;
            LogRgb(owner, "[Color] dec R-%02X%02X%02X", ReadTopLeftPixel(device, context, source));
        }
    }
    if (scaleProcessor) {
        CopyPicture(context, scaleProcessor->inputTexture, source);
        if (!scaleProcessor->Process()) {
            VideoLog(owner, kTag, "failed to scale/rotate image");
            return VideoStatus::RenderScaleFailed;
        }
        source = scaleProcessor->outputTexture;
        if (logScaleColour) {
            logScaleColour = 0;
            LogRgb(owner, "[Color] scale R-%02X%02X%02X", ReadTopLeftPixel(device, context, source));
        }
    }
    CopyIntoBackBuffer(source);
    const HRESULT hr = swapChain->Present(0, presentFlags);
    if (hr == S_OK) {
        presentFlags = DXGI_PRESENT_DO_NOT_WAIT;
        g_lastPresentError = 0;
        return VideoStatus::Ok;
    }
    // Both codes count as success. After WAS_STILL_DRAWING this frame was not queued, and waiting
    // next time avoids dropping one frame after another; the next S_OK restores presenting without
    // a wait.
    if (hr == DXGI_ERROR_WAS_STILL_DRAWING || hr == DXGI_STATUS_OCCLUDED) {
        presentFlags = 0;  // the next Present waits
        g_lastPresentError = 0;
        return VideoStatus::Ok;
    }
    // exchange stores the new code and returns the former one, so a repeated failure stays silent
    // until a success or another code comes between.
    if (g_lastPresentError.exchange(hr) != hr) VideoLog(owner, kTag, "present error 0x%08X", Hex(hr));
    return VideoStatus::RenderFailed;
}

bool CVideoRendererHwD3d11::Resize() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (!swapChain) return false;
        // ResizeBuffers fails while a reference to a back buffer is held, so this one goes first.
        // Size 0 x 0 takes the window's new client size.
        ReleaseAndClear(backBuffer);
        swapChain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0);
        // Up to ten tries about a millisecond apart. If all fail, backBuffer stays null and Render
        // answers NotReady until a later Resize gets one.
        for (int attempt = 0; attempt < 10 && !backBuffer; ++attempt) {
            if (FAILED(swapChain->GetBuffer(0, IidOf<ID3D11Texture2D>(), reinterpret_cast<void**>(&backBuffer))))
                backBuffer = nullptr;
            if (!backBuffer) Sleep(1);
        }
        if (!backBuffer) return false;
        UpdateScaling();
        logRenderInfo = 1;
    }
    // Render locks the mutex itself, hence the block above ends first. Its status is ignored:
    // before the first picture it is NotReady, yet the resize has succeeded.
    Render(nullptr, 0);
    return true;
}

bool CVideoRendererHwD3d11::SetRotation(i32 degrees) {
    if (!RightAngle(degrees)) {
        VideoLog(owner, kTag, "unsupport rotation %d", degrees);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        // Kept even without a swap chain: Resize then returns false, but the next Init fits its
        // pictures at this angle.
        rotation = degrees;
    }
    return Resize();
}
