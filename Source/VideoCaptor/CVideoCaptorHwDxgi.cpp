#include "VideoCaptor/CVideoCaptorHwDxgi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Helper/D3d11Descs.h"
#include "Helper/FeatureLevelName.h"
#include "Helper/VideoAdapters.h"
#include "Interface/StringUtils.h"
#include "Interface/VideoLog.h"
#include "UserDisplay.h"
#include "VideoCaptor/CursorDrawing.h"
#include "WinCursor.h"
#include "WinKernel.h"
#include "WtsSession.h"

namespace {

constexpr const char* kTag = "CaptDxgi";
constexpr u32 kFirstDirtyCapacity = 16;
constexpr int kBlackScreenRetries = 5;
constexpr DWORD kBlackScreenPause = 33;
constexpr UINT kProbeWait = 100;
constexpr UINT kCaptureWait = 1;
constexpr DWORD kRecoveryPause = 100;
// A duplication lost again right after it was made is left to the next call,
// so a Capture call always ends (the source checks its stop flag between calls).
constexpr int kRecoveriesPerCapture = 1;

void SwitchToInputDesktop() {
    HDESK desktop = OpenInputDesktop(0, FALSE, GENERIC_ALL);
    if (desktop) {
        SetThreadDesktop(desktop);
        CloseHandle(desktop);
    }
}

D3D11_TEXTURE2D_DESC DescOf(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    return d;
}

// The whole picture when both have one size, otherwise the common top-left box.
void CopyPicture(ID3D11DeviceContext* context, ID3D11Texture2D* dst, ID3D11Texture2D* src) {
    const D3D11_TEXTURE2D_DESC d = DescOf(dst), s = DescOf(src);
    if (d.Width == s.Width && d.Height == s.Height) {
        context->CopyResource(dst, src);
        return;
    }
    const D3D11_BOX box{0, 0, 0, std::min(d.Width, s.Width), std::min(d.Height, s.Height), 1};
    context->CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0, &box);
}

// Holds one acquired frame and gives it back on every way out.
struct HeldFrame {
    IDXGIOutputDuplication* duplication = nullptr;  // set once a frame is held
    IDXGIResource* resource = nullptr;
    ID3D11Texture2D* texture = nullptr;  // the picture of the call (also a probed one)
    ~HeldFrame() {
        ReleaseAndClear(texture);
        ReleaseAndClear(resource);
        if (duplication) duplication->ReleaseFrame();
    }
};

}  // namespace

void CVideoCaptorHwDxgi::Reset() {
    ReleaseAndClear(probeTexture);
    delete rotator;
    rotator = nullptr;
    ReleaseAndClear(duplication);
    ReleaseAndClear(dxgiOutput1);
    ReleaseAndClear(dxgiOutput);
    delete pointerShape;
    pointerShape = nullptr;
    dirtyRects.clear();
    dirtyRects.shrink_to_fit();
    dirtyCapacity = 0;
    dirtyCount = 0;
    ReleaseAndClear(cursorTexture);
    if (!deviceBorrowed) {
        ReleaseAndClear(context);
        ReleaseAndClear(device);
    }
    context = nullptr;
    device = nullptr;
    deviceBorrowed = 0;
}

i32 CVideoCaptorHwDxgi::Init(ID3D11Device* givenDevice, ID3D11DeviceContext* givenContext, IDXGIAdapter1* adapter,
                             const VideoOutputSelect* select, const VideoOutputInfo* info, u32 vendor,
                             bool detectBlackScreen) {
    Reset();
    if (!select || !info) {
        VideoLog(owner, kTag, "invalid output selection");
        return VideoStatus::InvalidArgument;
    }
    ComRef<IDXGIAdapter1> ownAdapter;
    auto fail = [&](i32 code) {
        Reset();
        return code;
    };
    if (givenDevice && givenContext) {
        if (!adapter) {
            VideoLog(owner, kTag, "invalid adapter");
            return VideoStatus::InvalidArgument;
        }
        device = givenDevice;
        context = givenContext;
        deviceBorrowed = 1;
    } else {
        if (!GetAdapterByIndex(owner, select->adapterIndex, ownAdapter.Out())) return fail(VideoStatus::CaptureFailed);
        adapter = ownAdapter.Get();
        D3D_FEATURE_LEVEL level{};
        const HRESULT hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                             nullptr, 0, D3D11_SDK_VERSION, &device, &level, &context);
        if (FAILED(hr)) {
            VideoLog(owner, "Helper", "failed to create d3d11 device, 0x%08X", static_cast<u32>(hr));
            return fail(VideoStatus::CaptureFailed);
        }
        std::string name;
        VideoLog(owner, kTag, "adapter index %u, feature level %s", select->adapterIndex,
                 FeatureLevelName(&name, &level)->c_str());
        deviceBorrowed = 0;
    }

    // Frame latency 1: a failure costs latency, not the capture.
    {
        ComRef<IDXGIDevice1> d1;
        HRESULT hr = device->QueryInterface(IID_PPV_ARGS(d1.Out()));
        if (SUCCEEDED(hr)) hr = d1->SetMaximumFrameLatency(1);
        if (FAILED(hr)) VideoLog(owner, kTag, "failed to increate framerate 1, 0x%08X", static_cast<u32>(hr));
        ComRef<IDXGIDevice2> d2;
        hr = device->QueryInterface(IID_PPV_ARGS(d2.Out()));
        if (SUCCEEDED(hr)) hr = d2->SetMaximumFrameLatency(1);
        if (FAILED(hr)) VideoLog(owner, kTag, "failed to increate framerate 2, 0x%08X", static_cast<u32>(hr));
    }

    HRESULT hr = adapter->EnumOutputs(select->outputIndex, &dxgiOutput);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to adapter output %u, 0x%08X", select->outputIndex, static_cast<u32>(hr));
        return fail(VideoStatus::CaptureFailed);
    }
    DXGI_OUTPUT_DESC outputDesc{};
    hr = dxgiOutput->GetDesc(&outputDesc);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to get dxgi output desc, 0x%08X", static_cast<u32>(hr));
        return fail(VideoStatus::CaptureFailed);
    }
    hr = dxgiOutput->QueryInterface(IID_PPV_ARGS(&dxgiOutput1));
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to get dxgi output1 interface, 0x%08X", static_cast<u32>(hr));
        return fail(VideoStatus::CaptureFailed);
    }

    hr = dxgiOutput1->DuplicateOutput(device, &duplication);
    if (FAILED(hr)) {
        SwitchToInputDesktop();
        hr = dxgiOutput1->DuplicateOutput(device, &duplication);
    }
    if (FAILED(hr)) {
        duplication = nullptr;
        VideoLog(owner, kTag, "failed to duplicate output, 0x%08X", static_cast<u32>(hr));
        return fail(hr == DXGI_ERROR_UNSUPPORTED ? VideoStatus::DuplicationUnsupported : VideoStatus::CaptureFailed);
    }

    MONITORINFOEXW monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(outputDesc.Monitor, &monitor)) {
        VideoLog(owner, kTag, "failed to get monitor info");
        return fail(VideoStatus::CaptureFailed);
    }

    DXGI_OUTDUPL_DESC dupDesc{};
    duplication->GetDesc(&dupDesc);
    std::string monitorName;
    WideToAnsi(&monitorName, monitor.szDevice);
    VideoLog(owner, kTag, "monitor info : %s [%u x %u (L:%u R:%u T:%u B:%u)], R:%u/%u, F:%d, SO:%d, S:%d, R:%d",
             monitorName.c_str(), dupDesc.ModeDesc.Width, dupDesc.ModeDesc.Height, static_cast<u32>(info->left),
             static_cast<u32>(info->left) + info->width, static_cast<u32>(info->top),
             static_cast<u32>(info->top) + info->height, dupDesc.ModeDesc.RefreshRate.Numerator,
             dupDesc.ModeDesc.RefreshRate.Denominator, static_cast<int>(dupDesc.ModeDesc.Format),
             static_cast<int>(dupDesc.ModeDesc.ScanlineOrdering), static_cast<int>(dupDesc.ModeDesc.Scaling),
             static_cast<int>(dupDesc.Rotation));
    modeWidth = dupDesc.ModeDesc.Width;
    modeHeight = dupDesc.ModeDesc.Height;

    if (dupDesc.ModeDesc.Format != DXGI_FORMAT_B8G8R8A8_UNORM) {
        VideoLog(owner, kTag, "unsupported color, 0x%X", static_cast<u32>(dupDesc.ModeDesc.Format));
        return fail(VideoStatus::CaptureFailed);
    }

    if (dupDesc.Rotation >= DXGI_MODE_ROTATION_ROTATE90 && dupDesc.Rotation <= DXGI_MODE_ROTATION_ROTATE270) {
        // The duplicated frame has the mode's size; turned upright it has the
        // desktop's, which is the mode's exchanged at a quarter turn.
        const bool quarter = dupDesc.Rotation != DXGI_MODE_ROTATION_ROTATE180;
        VideoProcessorSettings s;
        s.vendorKind = vendor;
        s.inputWidth = modeWidth;
        s.inputHeight = modeHeight;
        s.inputFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
        s.inputBt709 = 0;
        s.outputWidth = quarter ? modeHeight : modeWidth;
        s.outputHeight = quarter ? modeWidth : modeHeight;
        s.outputFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
        s.outputFullRange = 1;
        s.rotation = static_cast<u32>(dupDesc.Rotation) - 1;
        rotator = new CVideoProcessorHw(owner, device);
        if (!rotator->Create(&s)) {
            VideoLog(owner, kTag, "failed to create video processor for rotation");
            return fail(VideoStatus::CaptureFailed);
        }
    }

    dirtyRects.assign(kFirstDirtyCapacity, RECT{});
    dirtyCapacity = kFirstDirtyCapacity;
    output = *info;

    if (!detectBlackScreen) {
        VideoLog(owner, kTag, "skip black screen detection.");
        return VideoStatus::Ok;
    }
    i32 r = ProbeBlackScreen();
    for (int n = 1; (r == VideoStatus::BlackScreen || r == VideoStatus::NoNewFrame) && n <= kBlackScreenRetries; ++n) {
        VideoLog(owner, kTag, "black screen detected. frame %d", n);
        Sleep(kBlackScreenPause);
        r = ProbeBlackScreen();
    }
    if (r != VideoStatus::Ok) return fail(r);
    return VideoStatus::Ok;
}

i32 CVideoCaptorHwDxgi::ReadDirtyRects() {
    UINT bytes = 0;
    HRESULT hr = duplication->GetFrameDirtyRects(dirtyCapacity * sizeof(RECT), dirtyRects.data(), &bytes);
    if (hr == DXGI_ERROR_MORE_DATA) {
        dirtyCapacity = bytes / sizeof(RECT);
        dirtyRects.assign(dirtyCapacity + 1, RECT{});
        hr = duplication->GetFrameDirtyRects(dirtyCapacity * sizeof(RECT), dirtyRects.data(), &bytes);
    }
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to get frame dirty rects, 0x%08X", static_cast<u32>(hr));
        return VideoStatus::DirtyRectsFailed;
    }
    dirtyCount = bytes / sizeof(RECT);
    return VideoStatus::Ok;
}

i32 CVideoCaptorHwDxgi::Recover(HRESULT lost) {
    VideoLog(owner, kTag, "failed to acquire next frame, 0x%08X", static_cast<u32>(lost));
    ReleaseAndClear(duplication);
    Sleep(kRecoveryPause);
    SwitchToInputDesktop();
    const HRESULT hr = dxgiOutput1 ? dxgiOutput1->DuplicateOutput(device, &duplication) : E_POINTER;
    if (FAILED(hr)) {
        duplication = nullptr;
        VideoLog(owner, kTag, "failed to re-duplicate output, 0x%08X", static_cast<u32>(hr));
        return VideoStatus::ReduplicationFailed;
    }
    return VideoStatus::Ok;
}

i32 CVideoCaptorHwDxgi::ProbeBlackScreen() {
    if (!duplication) {
        VideoLog(owner, kTag, "failed to duplicate output");
        return VideoStatus::NoDuplication;
    }
    DXGI_OUTDUPL_FRAME_INFO frameInfo{};
    HeldFrame frame;
    HRESULT hr = duplication->AcquireNextFrame(kProbeWait, &frameInfo, &frame.resource);
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) return VideoStatus::NoNewFrame;
    if (FAILED(hr)) {
        frame.resource = nullptr;
        const i32 r = Recover(hr);
        return r == VideoStatus::Ok ? VideoStatus::NoNewFrame : r;
    }
    frame.duplication = duplication;
    if (const i32 r = ReadDirtyRects(); r != VideoStatus::Ok) return r;
    hr = frame.resource->QueryInterface(IID_PPV_ARGS(&frame.texture));
    if (FAILED(hr)) {
        frame.texture = nullptr;
        VideoLog(owner, kTag, "failed to get texture from resource, 0x%08X", static_cast<u32>(hr));
        return VideoStatus::NotATexture;
    }
    const D3D11_TEXTURE2D_DESC fd = DescOf(frame.texture);
    if (!probeTexture) {
        const D3D11_TEXTURE2D_DESC d =
            MakeTexture2DDesc(fd.Format, fd.Width, fd.Height, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        if (FAILED(device->CreateTexture2D(&d, nullptr, &probeTexture))) {
            probeTexture = nullptr;
            VideoLog(owner, kTag, "failed to create first texture");
            return VideoStatus::CaptureFailed;
        }
    }
    CopyPicture(context, probeTexture, frame.texture);

    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(probeTexture, 0, D3D11_MAP_READ, 0, &mapped))) return VideoStatus::CaptureFailed;
    const D3D11_TEXTURE2D_DESC pd = DescOf(probeTexture);
    const std::size_t rowBytes = static_cast<std::size_t>(std::min(fd.Width, pd.Width)) * 4;
    const u32 rows = std::min(fd.Height, pd.Height);
    std::vector<u8> zero(rowBytes, 0), opaqueBlack(rowBytes, 0);
    for (std::size_t i = 3; i < rowBytes; i += 4) opaqueBlack[i] = 0xFF;
    i32 result = VideoStatus::BlackScreen;
    for (u32 row = 0; row < rows; ++row) {
        const u8* p = static_cast<const u8*>(mapped.pData) + static_cast<std::size_t>(row) * mapped.RowPitch;
        if (std::memcmp(p, zero.data(), rowBytes) != 0 && std::memcmp(p, opaqueBlack.data(), rowBytes) != 0) {
            VideoLog(owner, kTag, "not black screen, %u", row);
            result = VideoStatus::Ok;
            break;
        }
    }
    context->Unmap(probeTexture, 0);
    return result;
}

i32 CVideoCaptorHwDxgi::Capture(ID3D11Texture2D* dst, u32 x, u32 y) {
    DXGI_OUTDUPL_FRAME_INFO frameInfo{};
    if (!duplication) {
        VideoLog(owner, kTag, "failed to duplicate output");
        return VideoStatus::NoDuplication;
    }
    if (!dst) return VideoStatus::InvalidArgument;
    HeldFrame frame;
    if (probeTexture) {
        // The probe's frame is the first picture; the captor gives up its reference.
        frame.texture = probeTexture;
        probeTexture = nullptr;
    } else {
        for (int recoveries = 0;;) {
            const HRESULT hr = duplication->AcquireNextFrame(kCaptureWait, &frameInfo, &frame.resource);
            if (hr == DXGI_ERROR_WAIT_TIMEOUT) return VideoStatus::NoNewFrame;
            if (SUCCEEDED(hr)) break;
            frame.resource = nullptr;
            if (recoveries == kRecoveriesPerCapture) return VideoStatus::NoNewFrame;
            ++recoveries;
            if (Recover(hr) != VideoStatus::Ok) return VideoStatus::ReduplicationFailed;
            frameInfo = DXGI_OUTDUPL_FRAME_INFO{};
        }
        frame.duplication = duplication;
        if (const i32 r = ReadDirtyRects(); r != VideoStatus::Ok) return r;
        const bool cursorChanged =
            drawCursor.load() &&
            CheckCursorChange(frameInfo, CursorTrack{&cursorVisible, &cursorScreenX, &cursorScreenY, &pointerX, &pointerY});
        if (dirtyCount == 0 && !cursorChanged) return VideoStatus::NoNewFrame;
        const HRESULT hr = frame.resource->QueryInterface(IID_PPV_ARGS(&frame.texture));
        if (FAILED(hr)) {
            frame.texture = nullptr;
            VideoLog(owner, kTag, "failed to get texture from resource, 0x%08X", static_cast<u32>(hr));
            return VideoStatus::NotATexture;
        }
    }

    const D3D11_TEXTURE2D_DESC dd = DescOf(dst);
    if (dd.Width < static_cast<u64>(output.width) + x || dd.Height < static_cast<u64>(output.height) + y) {
        VideoLog(owner, kTag, "invalid resolution, %u+%u x %u+%u to %u x %u", output.width, x, output.height, y,
                 dd.Width, dd.Height);
        return VideoStatus::ResolutionChanged;
    }
    const D3D11_TEXTURE2D_DESC sd = DescOf(frame.texture);
    if (sd.Width != modeWidth || sd.Height != modeHeight) {
        VideoLog(owner, kTag, "resolution changed, %dx%d to %dx%d", static_cast<int>(modeWidth),
                 static_cast<int>(modeHeight), static_cast<int>(sd.Width), static_cast<int>(sd.Height));
        return VideoStatus::ResolutionChanged;
    }
    ID3D11Texture2D* picture = frame.texture;
    if (rotator) {
        CopyPicture(context, rotator->inputTexture, picture);
        if (!rotator->Process()) {
            VideoLog(owner, kTag, "failed to run video processor");
            return VideoStatus::RotationFailed;
        }
        picture = rotator->outputTexture;
    }
    // The bounds above hold for the output's rectangle: nothing beyond it is written.
    const D3D11_TEXTURE2D_DESC pd = DescOf(picture);
    const D3D11_BOX box{0, 0, 0, std::min(pd.Width, output.width), std::min(pd.Height, output.height), 1};
    context->CopySubresourceRegion(dst, 0, x, y, 0, picture, 0, &box);
    if (drawCursor.load() && cursorVisible) DrawCursor(dst, frameInfo.PointerShapeBufferSize, x, y);
    return VideoStatus::Ok;
}

void CVideoCaptorHwDxgi::DrawCursor(ID3D11Texture2D* dst, u32 pointerShapeBufferSize, u32 x, u32 y) {
    CURSORINFO ci{};
    ci.cbSize = sizeof(ci);
    if (!GetCursorInfo(&ci) || !ci.hCursor) return;
    ICONINFO icon{};
    if (!GetIconInfo(ci.hCursor, &icon)) {
        VideoLog(owner, kTag, "failed to get cursor icon info");
        return;
    }
    auto deleteBitmaps = [&] {
        if (icon.hbmColor) DeleteObject(icon.hbmColor);
        if (icon.hbmMask) DeleteObject(icon.hbmMask);
        icon.hbmColor = icon.hbmMask = nullptr;
    };
    i32 px = pointerX, py = pointerY;
    // A cursor whose top-left corner lies off the left or top edge is left out.
    if (px < 0 || static_cast<i64>(px) > output.width || py < 0 || static_cast<i64>(py) > output.height) {
        deleteBitmaps();
        return;
    }
    if (duplication) RefreshPointerShape(duplication, pointerShapeBufferSize, &pointerShape);
    RefreshCursorScale(CursorDrawKind::GpuDuplication, &cursorScale);
    if (pointerShape && (pointerShape->HotSpot.x != static_cast<LONG>(icon.xHotspot) ||
                         pointerShape->HotSpot.y != static_cast<LONG>(icon.yHotspot))) {
        px = static_cast<i32>(static_cast<float>(pointerShape->HotSpot.x) -
                              static_cast<float>(icon.xHotspot) * cursorScale + static_cast<float>(px));
        py = static_cast<i32>(static_cast<float>(pointerShape->HotSpot.y) -
                              static_cast<float>(icon.yHotspot) * cursorScale + static_cast<float>(py));
    }
    i32 width = 0, height = 0;
    BITMAP bm{};
    if (icon.hbmMask && GetObjectW(icon.hbmMask, sizeof(bm), &bm) != 0) {
        width = bm.bmWidth;
        height = std::abs(bm.bmHeight);
        if (!icon.hbmColor) height /= 2;  // a monochrome mask holds the AND and the XOR half
    }
    deleteBitmaps();
    const i32 cw = static_cast<i32>(static_cast<float>(width) * cursorScale);
    const i32 ch = static_cast<i32>(static_cast<float>(height) * cursorScale);

    if (cursorTexture) {
        const D3D11_TEXTURE2D_DESC cd = DescOf(cursorTexture);
        if (static_cast<i64>(cd.Width) != cw || static_cast<i64>(cd.Height) != ch) ReleaseAndClear(cursorTexture);
    }
    if (!cursorTexture) {
        D3D11_TEXTURE2D_DESC d = MakeTexture2DDesc(DXGI_FORMAT_B8G8R8A8_UNORM, static_cast<UINT>(std::max(cw, 0)),
                                                   static_cast<UINT>(std::max(ch, 0)), D3D11_USAGE_DEFAULT,
                                                   D3D11_BIND_RENDER_TARGET);
        d.MiscFlags = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
        if (cw <= 0 || ch <= 0 || FAILED(device->CreateTexture2D(&d, nullptr, &cursorTexture))) {
            cursorTexture = nullptr;
            VideoLog(owner, kTag, "failed to create cursor texture");
            return;
        }
    }
    const i64 dx = static_cast<i64>(x) + px, dy = static_cast<i64>(y) + py;
    if (dx < 0 || dy < 0) return;
    const i64 w = std::min<i64>(cw, static_cast<i64>(output.width) - px);
    const i64 h = std::min<i64>(ch, static_cast<i64>(output.height) - py);
    if (w <= 0 || h <= 0) return;

    DrawCursorThroughTexture(owner, kTag, context, cursorTexture, dst, ci.hCursor, cw, ch, static_cast<u32>(dx),
                             static_cast<u32>(dy), static_cast<u32>(w), static_cast<u32>(h));
}
