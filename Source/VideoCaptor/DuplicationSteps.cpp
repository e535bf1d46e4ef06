/*
 * Runs the desktop duplication steps that the hardware and the software captor have in common, as
 * templates working directly on the captor's fields. Open comes first and sets up the output, the
 * duplication and, for a turned display, a rotator; ProbeAtInit may then test whether real
 * pictures arrive. After that TakePicture delivers one frame at a time, and DrawCursor paints the
 * cursor using the position TakePicture tracked. A lost duplication is made again in Recover, and
 * a null c.duplication marks one that could not be remade. The probe leaves its texture in the
 * captor, where TakePicture picks it up as the first picture.
 */
#include "VideoCaptor/DuplicationSteps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Helper/D3d11Descs.h"
#include "Helper/D3d11DeviceCreate.h"
#include "Helper/FeatureLevelName.h"
#include "Interface/StringUtils.h"
#include "Interface/VideoLog.h"
#include "UserDisplay.h"
#include "VideoCaptor/CVideoCaptorHwDxgi.h"
#include "VideoCaptor/CVideoCaptorSwDxgi.h"
#include "WinCursor.h"
#include "WinGdi.h"
#include "WinKernel.h"
#include "WtsSession.h"

namespace DuplicationSteps {

namespace {

constexpr u32 kFirstDirtyCapacity = 16;
// Retries after the first probe, so up to six probes. If each of them times out, that takes 6 x
// 100 ms of waiting plus 5 x 33 ms of pauses, 765 ms in all.
constexpr int kBlackScreenRetries = 5;
constexpr DWORD kBlackScreenPause = 33;
constexpr UINT kProbeWait = 100;
// In milliseconds: a capture hardly blocks when the desktop is still and reports NoNewFrame
// instead.
constexpr UINT kCaptureWait = 1;
constexpr DWORD kRecoveryPause = 100;
// A duplication lost again right after it was made is left to the next call,
// so a Capture call always ends (the source checks its stop flag between calls).
constexpr int kRecoveriesPerCapture = 1;

// The two captors keep their log owner under different field names; these overloads let the
// templates below ignore that.
CVideoObject* LogOwner(const CVideoCaptorHwDxgi& c) { return c.owner; }
CVideoObject* LogOwner(const CVideoCaptorSwDxgi& c) { return c.ownerLog; }

// Frame latency 1 through both device interfaces: a failure costs latency, not the capture.
void SetFrameLatencyOne(const CVideoObject* owner, ID3D11Device* device) {
    ComRef<IDXGIDevice1> d1;
    HRESULT hr = device->QueryInterface(IID_PPV_ARGS(d1.Out()));
    if (SUCCEEDED(hr)) hr = d1->SetMaximumFrameLatency(1);
    if (FAILED(hr)) VideoLog(owner, kTag, "failed to increate framerate 1, 0x%08X", static_cast<u32>(hr));
    d1.Reset();
    ComRef<IDXGIDevice2> d2;
    hr = device->QueryInterface(IID_PPV_ARGS(d2.Out()));
    if (SUCCEEDED(hr)) hr = d2->SetMaximumFrameLatency(1);
    if (FAILED(hr)) VideoLog(owner, kTag, "failed to increate framerate 2, 0x%08X", static_cast<u32>(hr));
}

// The rotation processor's code of a duplicated rotation: 1, 2, 3 for 90, 180,
// 270 degrees; 0 for an upright output.
u32 RotationCode(DXGI_MODE_ROTATION rotation) {
    // The cases are mapped by name because the DXGI values are offset by one: identity is 1 and a
    // 90 degree turn is 2. Unspecified and identity both end up as 0.
    switch (rotation) {
        case DXGI_MODE_ROTATION_ROTATE90: return 1;
        case DXGI_MODE_ROTATION_ROTATE180: return 2;
        case DXGI_MODE_ROTATION_ROTATE270: return 3;
        default: return 0;
    }
}

// Reads the held frame's changed rectangles, growing the array when asked.
template <class Captor>
i32 ReadDirtyRects(Captor& c) {
    // Needs a frame to be held. The sizes passed and returned are in bytes, and a RECT takes 16,
    // so the first capacity of 16 rectangles is 256 bytes.
    UINT bytes = 0;
    HRESULT hr = c.duplication->GetFrameDirtyRects(c.dirtyCapacity * sizeof(RECT), c.dirtyRects.data(), &bytes);
    if (hr == DXGI_ERROR_MORE_DATA) {
        // On this result bytes holds the size needed: 640 bytes give a capacity of 40. The array
        // gets one element more than that, so its data pointer stays valid even for a count of 0.
        // The larger array is kept for later frames.
        c.dirtyCapacity = bytes / sizeof(RECT);
        c.dirtyRects.assign(c.dirtyCapacity + 1, RECT{});
        hr = c.duplication->GetFrameDirtyRects(c.dirtyCapacity * sizeof(RECT), c.dirtyRects.data(), &bytes);
    }
    if (FAILED(hr)) {
        VideoLog(LogOwner(c), kTag, "failed to get frame dirty rects, 0x%08X", static_cast<u32>(hr));
        return VideoStatus::DirtyRectsFailed;
    }
    // Only the first dirtyCount elements belong to this frame; the rest of the array is left over
    // or zero.
    c.dirtyCount = bytes / sizeof(RECT);
    return VideoStatus::Ok;
}

// Makes the duplication again, from the input desktop, after it was lost.
template <class Captor>
i32 Recover(Captor& c, HRESULT lost) {
    VideoLog(LogOwner(c), kTag, "failed to acquire next frame, 0x%08X", static_cast<u32>(lost));
    // The old duplication has to go first, since DXGI refuses a second duplication of the same
    // output by the same process.
    ReleaseAndClear(c.duplication);
    Sleep(kRecoveryPause);
    // The loss often comes from a desktop switch, such as a lock screen or an elevation prompt,
    // and duplication works only from a thread on the desktop that has the input.
    SwitchToInputDesktop();
    const HRESULT hr = c.dxgiOutput1 ? c.dxgiOutput1->DuplicateOutput(c.device, &c.duplication) : E_POINTER;
    if (FAILED(hr)) {
        // A null duplication is what later ProbeBlackScreen and TakePicture calls test, and they
        // then answer NoDuplication.
        c.duplication = nullptr;
        VideoLog(LogOwner(c), kTag, "failed to re-duplicate output, 0x%08X", static_cast<u32>(hr));
        return VideoStatus::ReduplicationFailed;
    }
    return VideoStatus::Ok;
}

}  // namespace

// Moves the calling thread, not the process, to the desktop that currently receives input. Nothing
// is reported back; callers learn the outcome from the DuplicateOutput call that follows. Windows
// refuses the switch for a thread that owns windows or hooks on its current desktop.
void SwitchToInputDesktop() {
    if (HDESK desktop = OpenInputDesktop(0, FALSE, GENERIC_ALL)) {
        SetThreadDesktop(desktop);
        CloseHandle(desktop);
    }
}

// On success the device and the context are handed out through the two pointers. The feature level
// that was reached serves the log line only.
bool CreateOwnDevice(const CVideoObject* owner, IDXGIAdapter1* adapter, u32 adapterIndex, ID3D11Device** device,
                     ID3D11DeviceContext** context) {
    D3D_FEATURE_LEVEL level{};
    const HRESULT hr = CreateD3d11Device(adapter, device, context, &level);
    if (FAILED(hr)) {
        VideoLog(owner, "Helper", "failed to create d3d11 device, 0x%08X", static_cast<u32>(hr));
        return false;
    }
    std::string name;
    VideoLog(owner, kTag, "adapter index %u, feature level %s", adapterIndex, FeatureLevelName(&name, &level)->c_str());
    return true;
}

// Needs c.device to be set. The steps build on each other: output, its description, the
// IDXGIOutput1 interface, the duplication, then the mode that decides about rotation. A failing
// step returns at once and leaves the interfaces obtained so far in the captor's fields; nothing
// is released here.
template <class Captor>
i32 Open(Captor& c, const Opening& how) {
    CVideoObject* owner = LogOwner(c);
    SetFrameLatencyOne(owner, c.device);

    HRESULT hr = how.adapter->EnumOutputs(how.outputIndex, &c.dxgiOutput);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to adapter output %u, 0x%08X", how.loggedOutputIndex, static_cast<u32>(hr));
        return VideoStatus::CaptureFailed;
    }
    DXGI_OUTPUT_DESC outputDesc{};
    hr = c.dxgiOutput->GetDesc(&outputDesc);
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to get dxgi output desc, 0x%08X", static_cast<u32>(hr));
        return VideoStatus::CaptureFailed;
    }
    hr = c.dxgiOutput->QueryInterface(IID_PPV_ARGS(&c.dxgiOutput1));
    if (FAILED(hr)) {
        VideoLog(owner, kTag, "failed to get dxgi output1 interface, 0x%08X", static_cast<u32>(hr));
        return VideoStatus::CaptureFailed;
    }

    hr = c.dxgiOutput1->DuplicateOutput(c.device, &c.duplication);
    if (FAILED(hr) && how.retryOnInputDesktop) {
        // The first refusal is silent: a thread on another desktop switches and tries again.
        SwitchToInputDesktop();
        hr = c.dxgiOutput1->DuplicateOutput(c.device, &c.duplication);
    }
    if (FAILED(hr)) {
        c.duplication = nullptr;
        VideoLog(owner, kTag, "failed to duplicate output, 0x%08X", static_cast<u32>(hr));
        // Unsupported is told apart only for openings that allow the retry, so that their caller
        // can react to it; other openings get CaptureFailed for the same result.
        return how.retryOnInputDesktop && hr == DXGI_ERROR_UNSUPPORTED ? VideoStatus::DuplicationUnsupported
                                                                       : VideoStatus::CaptureFailed;
    }

    MONITORINFOEXW monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(outputDesc.Monitor, &monitor)) {
        VideoLog(owner, kTag, "failed to get monitor info");
        return VideoStatus::CaptureFailed;
    }
    // The size, the format and the rotation are taken from the duplication itself, since they
    // describe the frames that will arrive.
    DXGI_OUTDUPL_DESC dupDesc{};
    c.duplication->GetDesc(&dupDesc);
    const DXGI_MODE_DESC& mode = dupDesc.ModeDesc;
    const VideoOutputInfo& record = *how.record;
    std::string monitorName;
    VideoLog(owner, kTag, "monitor info : %s [%u x %u (L:%u R:%u T:%u B:%u)], R:%u/%u, F:%d, SO:%d, S:%d, R:%d",
             WideToAnsi(&monitorName, monitor.szDevice)->c_str(), mode.Width, mode.Height,
             static_cast<u32>(record.left), static_cast<u32>(record.left) + record.width, static_cast<u32>(record.top),
             static_cast<u32>(record.top) + record.height, mode.RefreshRate.Numerator, mode.RefreshRate.Denominator,
             static_cast<int>(mode.Format), static_cast<int>(mode.ScanlineOrdering), static_cast<int>(mode.Scaling),
             static_cast<int>(dupDesc.Rotation));
    c.modeWidth = mode.Width;
    c.modeHeight = mode.Height;

    // The probe compares 4 bytes per pixel and the cursor texture has this same format, so any
    // other format is refused here, after the log line above has shown it.
    if (mode.Format != DXGI_FORMAT_B8G8R8A8_UNORM) {
        VideoLog(owner, kTag, "unsupported color, 0x%X", static_cast<u32>(mode.Format));
        return VideoStatus::CaptureFailed;
    }

    if (const u32 turn = RotationCode(dupDesc.Rotation); turn != 0) {
        // The duplicated frame has the mode's size; turned upright it has the
        // output's desktop size, the mode's exchanged at a quarter turn.
        const bool quarter = turn != 2;
        // With a mode of 1920 x 1080, code 1 or 3 gives an output of 1080 x 1920 and code 2 keeps
        // 1920 x 1080. When rotateToRecordSize is set, the size of the output record is used
        // instead. For an upright output no rotator is made.
        VideoProcessorSettings s;
        s.vendorKind = how.vendor;
        s.inputWidth = c.modeWidth;
        s.inputHeight = c.modeHeight;
        s.inputFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
        s.inputBt709 = false;
        s.outputWidth = how.rotateToRecordSize ? record.width : quarter ? c.modeHeight : c.modeWidth;
        s.outputHeight = how.rotateToRecordSize ? record.height : quarter ? c.modeWidth : c.modeHeight;
        s.outputFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
        s.outputFullRange = true;
        s.rotation = turn;
        c.rotator = new CVideoProcessorHw(owner, c.device);
        if (!c.rotator->Create(&s)) {
            VideoLog(owner, kTag, "failed to create video processor for rotation");
            return VideoStatus::CaptureFailed;
        }
    }
    c.dirtyRects.assign(kFirstDirtyCapacity, RECT{});
    c.dirtyCapacity = kFirstDirtyCapacity;
    return VideoStatus::Ok;
}

// Acquires one frame, copies it into a texture the CPU can read and compares it row by row with
// black. Ok means that some row holds something else, BlackScreen that none does. NoNewFrame
// covers both a timeout and a duplication that was just remade, so that the caller probes again.
template <class Captor>
i32 ProbeBlackScreen(Captor& c) {
    const CVideoObject* owner = LogOwner(c);
    if (!c.duplication) {
        VideoLog(owner, kTag, "failed to duplicate output");
        return VideoStatus::NoDuplication;
    }
    DXGI_OUTDUPL_FRAME_INFO frameInfo{};
    HeldFrame frame;
    HRESULT hr = c.duplication->AcquireNextFrame(kProbeWait, &frameInfo, &frame.resource);
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) return VideoStatus::NoNewFrame;
    if (FAILED(hr)) {
        frame.resource = nullptr;
        const i32 r = Recover(c, hr);
        return r == VideoStatus::Ok ? VideoStatus::NoNewFrame : r;
    }
    // Set only now that a frame is really held; the timeout and failure paths above leave it
    // unset.
    frame.duplication = c.duplication;
    // These rectangles stay in the captor, so they still describe the probe's picture when
    // TakePicture hands it out.
    if (const i32 r = ReadDirtyRects(c); r != VideoStatus::Ok) return r;
    hr = frame.resource->QueryInterface(IID_PPV_ARGS(&frame.texture));
    if (FAILED(hr)) {
        frame.texture = nullptr;
        VideoLog(owner, kTag, "failed to get texture from resource, 0x%08X", static_cast<u32>(hr));
        return VideoStatus::NotATexture;
    }
    const D3D11_TEXTURE2D_DESC fd = DescOf(frame.texture);
    // Made once and reused by the repeated probes. Staging usage with read access is what allows
    // the Map below.
    if (!c.probeTexture) {
        const D3D11_TEXTURE2D_DESC d =
            MakeTexture2DDesc(fd.Format, fd.Width, fd.Height, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        if (FAILED(c.device->CreateTexture2D(&d, nullptr, &c.probeTexture))) {
            c.probeTexture = nullptr;
            VideoLog(owner, kTag, "failed to create first texture");
            return VideoStatus::CaptureFailed;
        }
    }
    CopyPicture(c.context, c.probeTexture, frame.texture);

    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the do-not-wait flag, Map blocks until the GPU has finished the copy, so the rows
    // read below are complete.
    if (FAILED(c.context->Map(c.probeTexture, 0, D3D11_MAP_READ, 0, &mapped))) return VideoStatus::CaptureFailed;
    // A reused probe texture of another size is compared over the common box only.
    const D3D11_TEXTURE2D_DESC pd = DescOf(c.probeTexture);
    const std::size_t rowBytes = static_cast<std::size_t>(std::min(fd.Width, pd.Width)) * 4;
    const u32 rows = std::min(fd.Height, pd.Height);
    // Black may come with alpha 0 or with alpha 255, hence two reference rows. A row has to match
    // one of them throughout; a row that mixes the two alphas counts as not black.
    std::vector<u8> zero(rowBytes, 0), opaqueBlack(rowBytes, 0);
    for (std::size_t i = 3; i < rowBytes; i += 4) opaqueBlack[i] = 0xFF;
    i32 result = VideoStatus::BlackScreen;
    for (u32 row = 0; row < rows; ++row) {
        // Rows are found by RowPitch, which may be larger than the pixel bytes; at a width of 1920
        // only the first 7680 bytes of each row are compared.
        const u8* p = static_cast<const u8*>(mapped.pData) + static_cast<std::size_t>(row) * mapped.RowPitch;
        if (std::memcmp(p, zero.data(), rowBytes) != 0 && std::memcmp(p, opaqueBlack.data(), rowBytes) != 0) {
            VideoLog(owner, kTag, "not black screen, %u", row);
            result = VideoStatus::Ok;
            break;
        }
    }
    // Reached after a match and after the early break alike; the texture has to be unmapped before
    // the GPU may use it again.
    c.context->Unmap(c.probeTexture, 0);
    return result;
}

template <class Captor>
i32 ProbeAtInit(Captor& c, bool detect) {
    if (!detect) {
        VideoLog(LogOwner(c), kTag, "skip black screen detection.");
        return VideoStatus::Ok;
    }
    i32 r = ProbeBlackScreen(c);
    // Only a black picture or a missing one is worth another try; Ok and real failures end the
    // loop at once. If the retries run out, the last result is returned as it is, so the caller
    // may receive BlackScreen or NoNewFrame.
    for (int n = 1; (r == VideoStatus::BlackScreen || r == VideoStatus::NoNewFrame) && n <= kBlackScreenRetries; ++n) {
        VideoLog(LogOwner(c), kTag, "black screen detected. frame %d", n);
        Sleep(kBlackScreenPause);
        r = ProbeBlackScreen(c);
    }
    return r;
}

// On Ok held->texture is set. A frame acquired here also stays with held, and it has to be
// released before the next AcquireNextFrame on this duplication, which DXGI would refuse
// otherwise.
template <class Captor>
i32 TakePicture(Captor& c, HeldFrame* held, DXGI_OUTDUPL_FRAME_INFO* frame) {
    if (!c.duplication) {
        VideoLog(LogOwner(c), kTag, "failed to duplicate output");
        return VideoStatus::NoDuplication;
    }
    // This path acquires nothing: *frame stays as the caller passed it, held->duplication is not
    // set, and the dirty rectangles are those of the last probe. The texture is a staging one,
    // unlike those from the duplication.
    if (c.probeTexture) {
        // The probe's frame is the first picture; the captor gives up its reference.
        held->texture = c.probeTexture;
        c.probeTexture = nullptr;
        return VideoStatus::Ok;
    }
    for (int recoveries = 0;;) {
        const HRESULT hr = c.duplication->AcquireNextFrame(kCaptureWait, frame, &held->resource);
        if (hr == DXGI_ERROR_WAIT_TIMEOUT) return VideoStatus::NoNewFrame;
        if (SUCCEEDED(hr)) break;
        held->resource = nullptr;
        // The second loss within one call returns NoNewFrame with the duplication still in place,
        // so the next call meets the error again and starts its own recovery.
        if (recoveries == kRecoveriesPerCapture) return VideoStatus::NoNewFrame;
        ++recoveries;
        if (Recover(c, hr) != VideoStatus::Ok) return VideoStatus::ReduplicationFailed;
        *frame = DXGI_OUTDUPL_FRAME_INFO{};  // the new duplication's first frame at once
    }
    held->duplication = c.duplication;
    if (const i32 r = ReadDirtyRects(c); r != VideoStatus::Ok) return r;
    // Evaluated before the dirty count is tested, because CheckCursorChange also updates the
    // tracked position; skipping it on frames with dirty rectangles would leave DrawCursor with an
    // old position.
    const bool cursorChanged =
        c.drawCursor.load() &&
        CheckCursorChange(*frame, CursorTrack{&c.cursorVisible, &c.cursorScreenX, &c.cursorScreenY, &c.pointerX,
                                              &c.pointerY});
    // A frame may arrive for a pointer move alone. It counts as a new picture only if the cursor
    // is drawn, as the desktop image itself is unchanged.
    if (c.dirtyCount == 0 && !cursorChanged) return VideoStatus::NoNewFrame;
    const HRESULT hr = held->resource->QueryInterface(IID_PPV_ARGS(&held->texture));
    if (FAILED(hr)) {
        held->texture = nullptr;
        VideoLog(LogOwner(c), kTag, "failed to get texture from resource, 0x%08X", static_cast<u32>(hr));
        return VideoStatus::NotATexture;
    }
    return VideoStatus::Ok;
}

// Draws the current system cursor at the position tracked from the duplication. x and y say where
// the output's top-left corner lies in dst. The cursor image and its size come from the icon, the
// position from c.pointerX and c.pointerY, and the frame has to be still held if it brought a new
// pointer shape.
template <class Captor>
void DrawCursor(Captor& c, CursorDrawKind kind, ID3D11Texture2D* dst, u32 pointerShapeBufferSize, u32 x, u32 y) {
    const CVideoObject* owner = LogOwner(c);
    CURSORINFO ci{};
    ci.cbSize = sizeof(ci);
    if (!GetCursorInfo(&ci) || !ci.hCursor) return;
    ICONINFO icon{};
    if (!GetIconInfo(ci.hCursor, &icon)) {
        VideoLog(owner, kTag, "failed to get cursor icon info");
        return;
    }
    // GetIconInfo returns copies of both bitmaps that the caller must delete, so this runs on each
    // way out from here on. The cursor handle itself is shared and is not destroyed.
    auto deleteBitmaps = [&] {
        if (icon.hbmColor) DeleteObject(icon.hbmColor);
        if (icon.hbmMask) DeleteObject(icon.hbmMask);
        icon.hbmColor = icon.hbmMask = nullptr;
    };
    // Local copies: the correction below must not change the tracked position that the next frame
    // is compared with.
    i32 px = c.pointerX, py = c.pointerY;
    // A cursor whose top-left corner lies off the left or top edge is left out.
    if (px < 0 || static_cast<i64>(px) > c.output.width || py < 0 || static_cast<i64>(py) > c.output.height) {
        deleteBitmaps();
        return;
    }
    if (c.duplication) RefreshPointerShape(c.duplication, pointerShapeBufferSize, &c.pointerShape);
    RefreshCursorScale(kind, &c.cursorScale);
    const float scale = c.cursorScale;
    // Differing hot spots mean that the duplicated shape and the icon are not the same size. The
    // corner is moved so that the scaled icon's hot spot falls where the shape's was: with px 100,
    // shape hot spot 10, icon hot spot 5 and scale 1.5, px becomes 100 + 10 - 7.5, cut to 102.
    if (c.pointerShape && (static_cast<i64>(c.pointerShape->HotSpot.x) != static_cast<i64>(icon.xHotspot) ||
                           static_cast<i64>(c.pointerShape->HotSpot.y) != static_cast<i64>(icon.yHotspot))) {
        px = static_cast<i32>(static_cast<float>(c.pointerShape->HotSpot.x) -
                              static_cast<float>(icon.xHotspot) * scale + static_cast<float>(px));
        py = static_cast<i32>(static_cast<float>(c.pointerShape->HotSpot.y) -
                              static_cast<float>(icon.yHotspot) * scale + static_cast<float>(py));
    }
    i32 width = 0, height = 0;
    BITMAP bm{};
    // The mask is measured because monochrome cursors have no colour bitmap. A 32 x 64 mask
    // without one is a 32 x 32 cursor. If nothing can be read, the size stays 0 and the texture
    // step below gives up.
    if (icon.hbmMask && GetObjectW(icon.hbmMask, sizeof(bm), &bm) != 0) {
        width = bm.bmWidth;
        height = std::abs(bm.bmHeight);
        if (!icon.hbmColor) height /= 2;  // a monochrome mask holds the AND and the XOR half
    }
    deleteBitmaps();
    // A 32 pixel cursor at scale 1.5 is drawn 48 pixels wide; fractions are cut off.
    const i32 cw = static_cast<i32>(static_cast<float>(width) * scale);
    const i32 ch = static_cast<i32>(static_cast<float>(height) * scale);

    // The texture is kept between frames and replaced when the cursor's size or the scale changes,
    // since its size has to match the drawn icon.
    if (c.cursorTexture) {
        const D3D11_TEXTURE2D_DESC cd = DescOf(c.cursorTexture);
        if (static_cast<i64>(cd.Width) != cw || static_cast<i64>(cd.Height) != ch) ReleaseAndClear(c.cursorTexture);
    }
    if (!c.cursorTexture) {
        // A GDI-compatible texture needs this BGRA format and the render target binding. Negative
        // sizes are raised to 0 so that the unsigned cast cannot wrap, and an empty size is then
        // refused before any creation is tried.
        D3D11_TEXTURE2D_DESC d = MakeTexture2DDesc(DXGI_FORMAT_B8G8R8A8_UNORM, static_cast<UINT>(std::max(cw, 0)),
                                                   static_cast<UINT>(std::max(ch, 0)), D3D11_USAGE_DEFAULT,
                                                   D3D11_BIND_RENDER_TARGET);
        d.MiscFlags = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
        if (cw <= 0 || ch <= 0 || FAILED(c.device->CreateTexture2D(&d, nullptr, &c.cursorTexture))) {
            c.cursorTexture = nullptr;
            VideoLog(owner, kTag, "failed to create cursor texture");
            return;
        }
    }
    // The correction above can push the corner below 0, so the sign is tested again, in 64 bits,
    // before the unsigned casts.
    const i64 dx = static_cast<i64>(x) + px, dy = static_cast<i64>(y) + py;
    if (dx < 0 || dy < 0) return;
    // Clips at the right and bottom edge of the output: at px 1900 on a 1920 wide output, a 48
    // pixel cursor keeps 20 columns. A pointer exactly on the edge leaves 0 and is skipped.
    const i64 w = std::min<i64>(cw, static_cast<i64>(c.output.width) - px);
    const i64 h = std::min<i64>(ch, static_cast<i64>(c.output.height) - py);
    if (w <= 0 || h <= 0) return;
    DrawCursorThroughTexture(owner, kTag, c.context, c.cursorTexture, dst, ci.hCursor, cw, ch, static_cast<u32>(dx),
                             static_cast<u32>(dy), static_cast<u32>(w), static_cast<u32>(h));
}

// The two captors that use these helpers.
template i32 Open(CVideoCaptorHwDxgi&, const Opening&);
// The template bodies live in this source file, so other files can link only to the combinations
// instantiated here. A further captor type needs its own line for each helper it calls.
template i32 Open(CVideoCaptorSwDxgi&, const Opening&);
template i32 ProbeBlackScreen(CVideoCaptorHwDxgi&);
template i32 ProbeBlackScreen(CVideoCaptorSwDxgi&);
template i32 ProbeAtInit(CVideoCaptorHwDxgi&, bool);
template i32 ProbeAtInit(CVideoCaptorSwDxgi&, bool);
template i32 TakePicture(CVideoCaptorHwDxgi&, HeldFrame*, DXGI_OUTDUPL_FRAME_INFO*);
template i32 TakePicture(CVideoCaptorSwDxgi&, HeldFrame*, DXGI_OUTDUPL_FRAME_INFO*);
template void DrawCursor(CVideoCaptorHwDxgi&, CursorDrawKind, ID3D11Texture2D*, u32, u32, u32);
template void DrawCursor(CVideoCaptorSwDxgi&, CursorDrawKind, ID3D11Texture2D*, u32, u32, u32);

}  // namespace DuplicationSteps
