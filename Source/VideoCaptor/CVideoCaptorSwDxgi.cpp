#include "VideoCaptor/CVideoCaptorSwDxgi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Helper/ComRef.h"
#include "Helper/D3d11Descs.h"
#include "Helper/D3d11DeviceCreate.h"
#include "Helper/FeatureLevelName.h"
#include "Helper/VendorKind.h"
#include "Helper/VideoAdapters.h"
#include "Helper/VideoOutputs.h"
#include "Interface/StringUtils.h"
#include "Interface/VideoLog.h"
#include "VideoCaptor/CursorDrawing.h"
#include "UserDisplay.h"
#include "WinGdi.h"
#include "WinCursor.h"
#include "WinKernel.h"
#include "WtsSession.h"

namespace {

constexpr const char* kTag = "CaptDxgi";

// The length of a device-name field's text, never past its 256 bytes.
int NameLength(const char (&name)[256]) { return static_cast<int>(strnlen(name, sizeof(name))); }

// The size of a texture.
void SizeOf(ID3D11Texture2D* texture, u32* width, u32* height) {
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    *width = d.Width;
    *height = d.Height;
}

// Frame latency 1 through both device interfaces; failures are only logged.
void SetFrameLatencyOne(const CVideoObject* owner, ID3D11Device* device) {
    ComRef<IDXGIDevice1> d1;
    HRESULT hr = device->QueryInterface(IID_PPV_ARGS(d1.Out()));
    if (SUCCEEDED(hr)) hr = d1->SetMaximumFrameLatency(1);
    if (FAILED(hr)) VideoLog(owner, kTag, "failed to increate framerate 1, 0x%08X", static_cast<unsigned>(hr));
    d1.Reset();
    ComRef<IDXGIDevice2> d2;
    hr = device->QueryInterface(IID_PPV_ARGS(d2.Out()));
    if (SUCCEEDED(hr)) hr = d2->SetMaximumFrameLatency(1);
    if (FAILED(hr)) VideoLog(owner, kTag, "failed to increate framerate 2, 0x%08X", static_cast<unsigned>(hr));
}

// The monitor's line with the duplicated mode; false when the monitor is unknown.
bool LogMonitorInfo(const CVideoObject* owner, HMONITOR monitor, IDXGIOutputDuplication* duplication,
                    const VideoOutputInfo& record, DXGI_OUTDUPL_DESC* desc) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) {
        VideoLog(owner, kTag, "failed to get monitor info");
        return false;
    }
    duplication->GetDesc(desc);
    std::string name;
    const DXGI_MODE_DESC& m = desc->ModeDesc;
    VideoLog(owner, kTag, "monitor info : %s [%u x %u (L:%u R:%u T:%u B:%u)], R:%u/%u, F:%d, SO:%d, S:%d, R:%d",
             WideToAnsi(&name, info.szDevice)->c_str(), m.Width, m.Height, static_cast<unsigned>(record.left),
             static_cast<unsigned>(record.left + static_cast<i32>(record.width)), static_cast<unsigned>(record.top),
             static_cast<unsigned>(record.top + static_cast<i32>(record.height)), m.RefreshRate.Numerator,
             m.RefreshRate.Denominator, static_cast<int>(m.Format), static_cast<int>(m.ScanlineOrdering),
             static_cast<int>(m.Scaling), static_cast<int>(desc->Rotation));
    return true;
}

// The rotation processor's code for a duplicated rotation: 1, 2, 3 for 90,
// 180, 270 degrees; 0 for an upright output.
u32 RotationCode(DXGI_MODE_ROTATION rotation) {
    switch (rotation) {
        case DXGI_MODE_ROTATION_ROTATE90: return 1;
        case DXGI_MODE_ROTATION_ROTATE180: return 2;
        case DXGI_MODE_ROTATION_ROTATE270: return 3;
        default: return 0;
    }
}

// The calling thread onto the desktop that receives input now; failures are ignored.
void SwitchToInputDesktop() {
    if (HDESK desk = OpenInputDesktop(0, FALSE, GENERIC_ALL)) {
        SetThreadDesktop(desk);
        CloseHandle(desk);
    }
}

// Copies picture into texture: whole at equal sizes, else the common top-left box.
void CopyPicture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, ID3D11Texture2D* picture) {
    u32 tw, th, pw, ph;
    SizeOf(texture, &tw, &th);
    SizeOf(picture, &pw, &ph);
    if (tw == pw && th == ph) {
        context->CopyResource(texture, picture);
        return;
    }
    const D3D11_BOX box{0, 0, 0, std::min(tw, pw), std::min(th, ph), 1};
    context->CopySubresourceRegion(texture, 0, 0, 0, 0, picture, 0, &box);
}

}  // namespace

u32 GetAdapterVendorKind(const std::vector<VideoAdapterInfo>& adapters, const VideoOutputInfo& record) {
    return VendorKindOfAdapter(adapters, record.adapterIndex);
}

CVideoCaptorSwDxgi::CVideoCaptorSwDxgi(CVideoObject* owner)
    : CVideoCaptorSw(CaptorType::Dxgi, owner), ownerLog(owner) {
    output.adapterIndex = 0xFFFF;
}

CVideoCaptorSwDxgi::~CVideoCaptorSwDxgi() { Reset(); }

void CVideoCaptorSwDxgi::Reset() {
    ReleaseAndClear(probeTexture);
    ReleaseAndClear(cursorTexture);
    ReleaseAndClear(cursorDrawTexture);
    ReleaseAndClear(stageTexture);
    delete rotator;
    rotator = nullptr;
    delete scaler;
    scaler = nullptr;
    ReleaseAndClear(duplication);
    ReleaseAndClear(dxgiOutput1);
    ReleaseAndClear(dxgiOutput);
    ReleaseAndClear(context);
    ReleaseAndClear(device);
    delete pointerShape;
    pointerShape = nullptr;
    delete[] dirtyRects;
    dirtyRects = nullptr;
    dirtyCapacity = dirtyCount = 0;
}

i32 CVideoCaptorSwDxgi::InitFromOutput(VideoOutputInfo info, RECT unionRect, u32 srcW, u32 srcH, u32 dstW,
                                       u32 dstH, bool detectBlackScreen) {
    Reset();
    const i32 r = InitSteps(info, unionRect, srcW, srcH, dstW, dstH, detectBlackScreen);
    if (r != VideoStatus::Ok) Reset();
    return r;
}

i32 CVideoCaptorSwDxgi::InitSteps(const VideoOutputInfo& info, RECT unionRect, u32 srcW, u32 srcH, u32 dstW,
                                  u32 dstH, bool detectBlackScreen) {
    constexpr i32 kFailed = VideoStatus::CaptureFailed;
    std::vector<VideoAdapterInfo> adapters;
    if (!EnumVideoAdapters(&adapters, false)) {
        VideoLog(ownerLog, kTag, "failed to get video adapter list");
        return kFailed;
    }
    std::vector<VideoOutputInfo> outputs;
    for (const VideoAdapterInfo& a : adapters) EnumVideoOutputs(a.index, &outputs);
    const VideoOutputInfo* found = nullptr;
    for (const VideoOutputInfo& o : outputs) {
        if (std::strncmp(o.deviceName, info.deviceName, sizeof(o.deviceName)) == 0) {
            found = &o;
            break;
        }
    }
    if (!found) {
        VideoLog(ownerLog, kTag, "failed to find the monitor %.*s", NameLength(info.deviceName), info.deviceName);
        return kFailed;
    }
    ComRef<IDXGIAdapter1> adapter;
    if (!GetAdapterByIndex(ownerLog, found->adapterIndex, adapter.Out())) {
        VideoLog(ownerLog, kTag, "failed to create dxgi adaoter");
        return kFailed;
    }
    D3D_FEATURE_LEVEL level{};
    if (const HRESULT hr = CreateD3d11Device(adapter.Get(), &device, &context, &level); FAILED(hr)) {
        VideoLog(ownerLog, "Helper", "failed to create d3d11 device, 0x%08X", static_cast<unsigned>(hr));
        VideoLog(ownerLog, kTag, "failed to create d3d11 device");
        return kFailed;
    }
    std::string levelName;
    VideoLog(ownerLog, kTag, "adapter index %u, feature level %s", found->adapterIndex,
             FeatureLevelName(&levelName, &level)->c_str());
    SetFrameLatencyOne(ownerLog, device);

    HRESULT hr = adapter->EnumOutputs(found->outputIndex, &dxgiOutput);
    if (FAILED(hr)) {
        VideoLog(ownerLog, kTag, "failed to adapter output %u, 0x%08X", info.outputIndex, static_cast<unsigned>(hr));
        return kFailed;
    }
    DXGI_OUTPUT_DESC outputDesc{};
    if (hr = dxgiOutput->GetDesc(&outputDesc); FAILED(hr)) {
        VideoLog(ownerLog, kTag, "failed to get dxgi output desc, 0x%08X", static_cast<unsigned>(hr));
        return kFailed;
    }
    if (hr = dxgiOutput->QueryInterface(IID_PPV_ARGS(&dxgiOutput1)); FAILED(hr)) {
        VideoLog(ownerLog, kTag, "failed to get dxgi output1 interface, 0x%08X", static_cast<unsigned>(hr));
        return kFailed;
    }
    if (hr = dxgiOutput1->DuplicateOutput(device, &duplication); FAILED(hr)) {
        VideoLog(ownerLog, kTag, "failed to duplicate output, 0x%08X", static_cast<unsigned>(hr));
        return kFailed;
    }
    DXGI_OUTDUPL_DESC dupDesc{};
    if (!LogMonitorInfo(ownerLog, outputDesc.Monitor, duplication, *found, &dupDesc)) return kFailed;
    modeWidth = dupDesc.ModeDesc.Width;
    modeHeight = dupDesc.ModeDesc.Height;
    if (dupDesc.ModeDesc.Format != DXGI_FORMAT_B8G8R8A8_UNORM) {
        VideoLog(ownerLog, kTag, "unsupported color, 0x%X", static_cast<unsigned>(dupDesc.ModeDesc.Format));
        return kFailed;
    }
    const u32 vendor = GetAdapterVendorKind(adapters, *found);
    // What reaches the scaler: the frame as duplicated, or the output's desktop
    // once the rotator has turned it upright.
    u32 pictureWidth = modeWidth, pictureHeight = modeHeight;
    if (const u32 turn = RotationCode(dupDesc.Rotation); turn != 0) {
        VideoProcessorSettings s;
        s.vendorKind = vendor;
        s.inputWidth = modeWidth;
        s.inputHeight = modeHeight;
        s.inputFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
        s.outputWidth = pictureWidth = found->width;
        s.outputHeight = pictureHeight = found->height;
        s.outputFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
        s.outputFullRange = true;
        s.rotation = turn;
        rotator = new CVideoProcessorHw(ownerLog, device);
        if (!rotator->Create(&s)) {
            VideoLog(ownerLog, kTag, "failed to create video processor for rotation");
            return kFailed;
        }
    }
    if (srcW != dstW || srcH != dstH) {
        const float r = static_cast<float>(dstW) / static_cast<float>(srcW);
        VideoProcessorSettings s;
        s.vendorKind = vendor;
        s.inputWidth = pictureWidth;
        s.inputHeight = pictureHeight;
        s.inputFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
        s.outputWidth = static_cast<u32>(static_cast<float>(pictureWidth) * r);
        s.outputHeight = static_cast<u32>(static_cast<float>(pictureHeight) * r);
        s.outputFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
        s.outputFullRange = true;
        scaler = new CVideoProcessorHw(ownerLog, device);
        if (!scaler->Create(&s)) {
            VideoLog(ownerLog, kTag, "failed to create video processor for scaling");
            return kFailed;
        }
    }
    dirtyRects = new RECT[16];
    dirtyCapacity = 16;
    output = *found;
    unionLeft = unionRect.left;
    unionTop = unionRect.top;
    srcWidth = srcW;
    srcHeight = srcH;
    dstWidth = dstW;
    dstHeight = dstH;
    if (!detectBlackScreen) {
        VideoLog(ownerLog, kTag, "skip black screen detection.");
        return VideoStatus::Ok;
    }
    i32 r = ProbeBlackScreen();
    for (int n = 1; (r == VideoStatus::BlackScreen || r == VideoStatus::NoNewFrame) && n <= 5; ++n) {
        VideoLog(ownerLog, kTag, "black screen detected. frame %d", n);
        Sleep(33);
        r = ProbeBlackScreen();
    }
    return r;
}

i32 CVideoCaptorSwDxgi::Recover(HRESULT lost) {
    VideoLog(ownerLog, kTag, "failed to acquire next frame, 0x%08X", static_cast<unsigned>(lost));
    ReleaseAndClear(duplication);
    Sleep(100);
    SwitchToInputDesktop();
    if (const HRESULT hr = dxgiOutput1->DuplicateOutput(device, &duplication); FAILED(hr)) {
        duplication = nullptr;
        VideoLog(ownerLog, kTag, "failed to re-duplicate output, 0x%08X", static_cast<unsigned>(hr));
        return VideoStatus::ReduplicationFailed;
    }
    return VideoStatus::Ok;
}

i32 CVideoCaptorSwDxgi::ReadDirtyRects() {
    UINT bytes = 0;
    HRESULT hr = duplication->GetFrameDirtyRects(dirtyCapacity * sizeof(RECT), dirtyRects, &bytes);
    if (hr == DXGI_ERROR_MORE_DATA) {
        delete[] dirtyRects;
        dirtyCapacity = bytes / sizeof(RECT);
        dirtyRects = new RECT[dirtyCapacity + 1];
        hr = duplication->GetFrameDirtyRects(dirtyCapacity * sizeof(RECT), dirtyRects, &bytes);
    }
    if (FAILED(hr)) {
        VideoLog(ownerLog, kTag, "failed to get frame dirty rects, 0x%08X", static_cast<unsigned>(hr));
        return VideoStatus::DirtyRectsFailed;
    }
    dirtyCount = bytes / sizeof(RECT);
    return VideoStatus::Ok;
}

i32 CVideoCaptorSwDxgi::ProbeBlackScreen() {
    if (!duplication) {
        VideoLog(ownerLog, kTag, "failed to duplicate output");
        return VideoStatus::NoDuplication;
    }
    DXGI_OUTDUPL_FRAME_INFO frame{};
    ComRef<IDXGIResource> resource;
    HRESULT hr = duplication->AcquireNextFrame(100, &frame, resource.Out());
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) return VideoStatus::NoNewFrame;
    if (FAILED(hr)) {
        const i32 r = Recover(hr);
        return r == VideoStatus::Ok ? VideoStatus::NoNewFrame : r;
    }
    const i32 r = ProbeFrame(resource.Get());
    resource.Reset();
    duplication->ReleaseFrame();
    return r;
}

i32 CVideoCaptorSwDxgi::ProbeFrame(IDXGIResource* resource) {
    if (const i32 r = ReadDirtyRects(); r != VideoStatus::Ok) return r;
    ComRef<ID3D11Texture2D> texture;
    if (const HRESULT hr = resource->QueryInterface(IID_PPV_ARGS(texture.Out())); FAILED(hr)) {
        VideoLog(ownerLog, kTag, "failed to get texture from resource, 0x%08X", static_cast<unsigned>(hr));
        return VideoStatus::NotATexture;
    }
    D3D11_TEXTURE2D_DESC fd{};
    texture->GetDesc(&fd);
    if (!probeTexture) {
        const D3D11_TEXTURE2D_DESC d =
            MakeTexture2DDesc(fd.Format, fd.Width, fd.Height, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        if (FAILED(device->CreateTexture2D(&d, nullptr, &probeTexture))) {
            probeTexture = nullptr;
            VideoLog(ownerLog, kTag, "failed to create first texture");
            return VideoStatus::CaptureFailed;
        }
    }
    CopyPicture(context, probeTexture, texture.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(probeTexture, 0, D3D11_MAP_READ, 0, &mapped))) return VideoStatus::CaptureFailed;
    u32 width, height;
    SizeOf(probeTexture, &width, &height);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const std::vector<u8> zero(rowBytes, 0);
    std::vector<u8> black(rowBytes, 0);
    for (size_t i = 3; i < rowBytes; i += 4) black[i] = 0xFF;
    i32 r = VideoStatus::BlackScreen;
    for (u32 y = 0; y < height; ++y) {
        const u8* row = static_cast<const u8*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch;
        if (std::memcmp(row, zero.data(), rowBytes) != 0 && std::memcmp(row, black.data(), rowBytes) != 0) {
            VideoLog(ownerLog, kTag, "not black screen, %u", y);
            r = VideoStatus::Ok;
            break;
        }
    }
    context->Unmap(probeTexture, 0);
    return r;
}

i32 CVideoCaptorSwDxgi::Capture(u8* dst, const StopFlag* /*stop*/) {
    if (!dst) return VideoStatus::CaptureFailed;
    for (;;) {
        DXGI_OUTDUPL_FRAME_INFO frame{};
        if (!duplication) {
            VideoLog(ownerLog, kTag, "failed to duplicate output");
            return VideoStatus::NoDuplication;
        }
        if (probeTexture) {
            ComRef<ID3D11Texture2D> picture;
            *picture.Out() = probeTexture;
            probeTexture = nullptr;
            return Deliver(picture.Get(), frame, dst);
        }
        ComRef<IDXGIResource> resource;
        const HRESULT hr = duplication->AcquireNextFrame(1, &frame, resource.Out());
        if (hr == DXGI_ERROR_WAIT_TIMEOUT) return VideoStatus::NoNewFrame;
        if (FAILED(hr)) {
            if (Recover(hr) != VideoStatus::Ok) return VideoStatus::ReduplicationFailed;
            continue;  // the new duplication's first frame at once
        }
        const i32 r = CaptureFrame(resource.Get(), frame, dst);
        resource.Reset();
        duplication->ReleaseFrame();
        return r;
    }
}

i32 CVideoCaptorSwDxgi::CaptureFrame(IDXGIResource* resource, const DXGI_OUTDUPL_FRAME_INFO& frame, u8* dst) {
    if (const i32 r = ReadDirtyRects(); r != VideoStatus::Ok) return r;
    const bool cursorChanged =
        drawCursor.load() &&
        CheckCursorChange(frame, CursorTrack{&cursorVisible, &cursorScreenX, &cursorScreenY, &pointerX, &pointerY});
    if (dirtyCount == 0 && !cursorChanged) return VideoStatus::NoNewFrame;
    ComRef<ID3D11Texture2D> texture;
    if (const HRESULT hr = resource->QueryInterface(IID_PPV_ARGS(texture.Out())); FAILED(hr)) {
        VideoLog(ownerLog, kTag, "failed to get texture from resource, 0x%08X", static_cast<unsigned>(hr));
        return VideoStatus::NotATexture;
    }
    return Deliver(texture.Get(), frame, dst);
}

bool CVideoCaptorSwDxgi::RunProcessor(CVideoProcessorHw* processor, ID3D11Texture2D* picture) {
    CopyPicture(context, processor->inputTexture, picture);
    return processor->Process();
}

i32 CVideoCaptorSwDxgi::Deliver(ID3D11Texture2D* picture, const DXGI_OUTDUPL_FRAME_INFO& frame, u8* dst) {
    if (rotator) {
        if (!RunProcessor(rotator, picture)) {
            VideoLog(ownerLog, kTag, "failed to run video processor, 0x%08X", 0u);
            return VideoStatus::RotationFailed;
        }
        picture = rotator->outputTexture;
    }
    if (drawCursor.load() && cursorVisible) {
        u32 w, h;
        SizeOf(picture, &w, &h);
        if (!cursorDrawTexture) {
            D3D11_TEXTURE2D_DESC d = MakeTexture2DDesc(DXGI_FORMAT_B8G8R8A8_UNORM, w, h, D3D11_USAGE_DEFAULT,
                                                       D3D11_BIND_RENDER_TARGET);
            D3D11_TEXTURE2D_DESC pd{};
            picture->GetDesc(&pd);
            d.Format = pd.Format;
            d.MiscFlags = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
            if (const HRESULT hr = device->CreateTexture2D(&d, nullptr, &cursorDrawTexture); FAILED(hr)) {
                cursorDrawTexture = nullptr;
                VideoLog(ownerLog, kTag, "failed to create cursor draw texture, 0x%08X", static_cast<unsigned>(hr));
                return VideoStatus::CaptureFailed;
            }
        }
        CopyPicture(context, cursorDrawTexture, picture);
        DrawCursor(cursorDrawTexture, frame.PointerShapeBufferSize);
        picture = cursorDrawTexture;
    }
    if (scaler) {
        if (!RunProcessor(scaler, picture)) {
            VideoLog(ownerLog, kTag, "failed to run video processor, 0x%08X", 0u);
            return VideoStatus::ScalingFailed;
        }
        picture = scaler->outputTexture;
    }
    return ReadBack(picture, dst);
}

i32 CVideoCaptorSwDxgi::ReadBack(ID3D11Texture2D* picture, u8* dst) {
    D3D11_TEXTURE2D_DESC pd{};
    picture->GetDesc(&pd);
    if (!stageTexture) {
        const D3D11_TEXTURE2D_DESC d =
            MakeTexture2DDesc(pd.Format, pd.Width, pd.Height, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        if (const HRESULT hr = device->CreateTexture2D(&d, nullptr, &stageTexture); FAILED(hr)) {
            stageTexture = nullptr;
            VideoLog(ownerLog, kTag, "failed to create stage texture, 0x%08X", static_cast<unsigned>(hr));
            return VideoStatus::CaptureFailed;
        }
    } else {
        u32 sw, sh;
        SizeOf(stageTexture, &sw, &sh);
        if (sw != pd.Width || sh != pd.Height) {
            VideoLog(ownerLog, kTag, "resolution changed, %dx%d to %dx%d", static_cast<int>(pd.Width),
                     static_cast<int>(pd.Height), static_cast<int>(sw), static_cast<int>(sh));
            return VideoStatus::ResolutionChanged;
        }
    }
    context->CopyResource(stageTexture, picture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(stageTexture, 0, D3D11_MAP_READ, 0, &mapped))) return VideoStatus::CaptureFailed;
    i64 ox = output.left - unionLeft, oy = output.top - unionTop;
    if (srcWidth != dstWidth || srcHeight != dstHeight) {
        const float r = static_cast<float>(dstWidth) / static_cast<float>(srcWidth);
        ox = static_cast<i64>(static_cast<float>(ox) * r);
        oy = static_cast<i64>(static_cast<float>(oy) * r);
    }
    // Only what lies inside the destination is written: a picture reaching
    // past it (or a place outside it) is cut at its edges.
    if (ox >= 0 && oy >= 0 && ox < dstWidth && oy < dstHeight) {
        const u64 columns = std::min<u64>(pd.Width, dstWidth - static_cast<u64>(ox));
        const u64 rows = std::min<u64>(pd.Height, dstHeight - static_cast<u64>(oy));
        for (u64 i = 0; i < rows; ++i) {
            std::memcpy(dst + ((static_cast<u64>(oy) + i) * dstWidth + static_cast<u64>(ox)) * 4,
                        static_cast<const u8*>(mapped.pData) + i * mapped.RowPitch, columns * 4);
        }
    }
    context->Unmap(stageTexture, 0);
    return VideoStatus::Ok;
}

void CVideoCaptorSwDxgi::DrawCursor(ID3D11Texture2D* dst, u32 shapeBufferSize) {
    CURSORINFO cursor{};
    cursor.cbSize = sizeof(cursor);
    if (!GetCursorInfo(&cursor) || !cursor.hCursor) return;
    ICONINFO icon{};
    if (!GetIconInfo(cursor.hCursor, &icon)) {
        VideoLog(ownerLog, kTag, "failed to get cursor icon info");
        return;
    }
    i32 px = pointerX, py = pointerY;
    const i32 outW = static_cast<i32>(output.width), outH = static_cast<i32>(output.height);
    if (px < 0 || px > outW || py < 0 || py > outH) {
        i32 w, h;
        TakeCursorImageSize(&icon, &w, &h);
        return;
    }
    RefreshPointerShape(duplication, shapeBufferSize, &pointerShape);
    RefreshCursorScale(CursorDrawKind::SystemMemoryDuplication, &cursorScale);
    if (pointerShape && (static_cast<i64>(pointerShape->HotSpot.x) != static_cast<i64>(icon.xHotspot) ||
                         static_cast<i64>(pointerShape->HotSpot.y) != static_cast<i64>(icon.yHotspot))) {
        px = static_cast<i32>(static_cast<float>(pointerShape->HotSpot.x) -
                              static_cast<float>(icon.xHotspot) * cursorScale + static_cast<float>(px));
        py = static_cast<i32>(static_cast<float>(pointerShape->HotSpot.y) -
                              static_cast<float>(icon.yHotspot) * cursorScale + static_cast<float>(py));
    }
    i32 width, height;
    TakeCursorImageSize(&icon, &width, &height);
    const u32 cw = static_cast<u32>(static_cast<float>(width) * cursorScale);
    const u32 ch = static_cast<u32>(static_cast<float>(height) * cursorScale);
    if (cursorTexture) {
        u32 tw, th;
        SizeOf(cursorTexture, &tw, &th);
        if (tw != cw || th != ch) ReleaseAndClear(cursorTexture);
    }
    if (!cursorTexture) {
        D3D11_TEXTURE2D_DESC d =
            MakeTexture2DDesc(DXGI_FORMAT_B8G8R8A8_UNORM, cw, ch, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
        d.MiscFlags = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
        if (FAILED(device->CreateTexture2D(&d, nullptr, &cursorTexture))) {
            cursorTexture = nullptr;
            VideoLog(ownerLog, kTag, "failed to create cursor texture");
            return;
        }
    }
    const i32 dx = px, dy = py;
    if (dx < 0 || dy < 0) return;
    const i32 w = std::min<i32>(static_cast<i32>(cw), outW - px);
    const i32 h = std::min<i32>(static_cast<i32>(ch), outH - py);
    if (w <= 0 || h <= 0) return;
    DrawCursorThroughTexture(ownerLog, kTag, context, cursorTexture, dst, cursor.hCursor, static_cast<i32>(cw),
                             static_cast<i32>(ch), static_cast<u32>(dx), static_cast<u32>(dy), static_cast<u32>(w),
                             static_cast<u32>(h));
}
