/*
 * Copies one display output's duplicated desktop to a place in the caller's texture, on a borrowed
 * Direct3D device or one it opens itself. Init clears old state, settles the device, opens the
 * duplication through DuplicationSteps and probes once; Capture depends on what that leaves
 * behind. A picture then passes the size checks, the rotator if there is one, and a bounded GPU
 * copy before the cursor goes on top. The shared steps are handed this object and work on its
 * fields, so both sides use the same pointers.
 */
#include "VideoCaptor/CVideoCaptorHwDxgi.h"

#include <algorithm>

#include "Helper/D3d11Copy.h"
#include "Helper/VideoAdapters.h"
#include "Interface/VideoLog.h"
#include "VideoCaptor/DuplicationSteps.h"

using namespace DuplicationSteps;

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
    // A borrowed device is only forgotten, an own one is released. Both pointers must end null
    // either way: the base destructor runs after this one, finds deviceBorrowed at 0 and would
    // release them again.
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
            // Nothing has been stored yet, so the captor is still as the first Reset left it and
            // fail is not needed.
            VideoLog(owner, kTag, "invalid adapter");
            return VideoStatus::InvalidArgument;
        }
        device = givenDevice;
        context = givenContext;
        deviceBorrowed = 1;
    } else {
        if (!GetAdapterByIndex(owner, select->adapterIndex, ownAdapter.Out())) return fail(VideoStatus::CaptureFailed);
        adapter = ownAdapter.Get();
        if (!CreateOwnDevice(owner, adapter, select->adapterIndex, &device, &context))
            return fail(VideoStatus::CaptureFailed);
        deviceBorrowed = 0;
    }

    Opening how;
    how.adapter = adapter;
    how.outputIndex = select->outputIndex;
    how.loggedOutputIndex = select->outputIndex;
    how.record = info;
    how.vendor = vendor;
    how.retryOnInputDesktop = true;
    if (const i32 r = DuplicationSteps::Open(*this, how); r != VideoStatus::Ok) return fail(r);
    output = *info;
    const i32 r = ProbeAtInit(*this, detectBlackScreen);
    return r == VideoStatus::Ok ? r : fail(r);
}

i32 CVideoCaptorHwDxgi::ProbeBlackScreen() { return DuplicationSteps::ProbeBlackScreen(*this); }

i32 CVideoCaptorHwDxgi::Capture(ID3D11Texture2D* dst, u32 x, u32 y) {
    // Without a duplication the answer is NoDuplication, whatever dst is.
    if (duplication && !dst) return VideoStatus::InvalidArgument;
    DXGI_OUTDUPL_FRAME_INFO frameInfo{};
    HeldFrame frame;
    if (const i32 r = TakePicture(*this, &frame, &frameInfo); r != VideoStatus::Ok) return r;

    const D3D11_TEXTURE2D_DESC dd = DescOf(dst);
    // Widened to 64 bits because a 32-bit sum can wrap: width 1920 at x 4294966000 would come out
    // as 624 and pass.
    if (dd.Width < static_cast<u64>(output.width) + x || dd.Height < static_cast<u64>(output.height) + y) {
        VideoLog(owner, kTag, "invalid resolution, %u+%u x %u+%u to %u x %u", output.width, x, output.height, y,
                 dd.Width, dd.Height);
        return VideoStatus::ResolutionChanged;
    }
    const D3D11_TEXTURE2D_DESC sd = DescOf(frame.texture);
    // The rotator and the copy were prepared for the mode seen at Init, so a frame of another size
    // is reported instead of copied.
    if (sd.Width != modeWidth || sd.Height != modeHeight) {
        VideoLog(owner, kTag, "resolution changed, %dx%d to %dx%d", static_cast<int>(modeWidth),
                 static_cast<int>(modeHeight), static_cast<int>(sd.Width), static_cast<int>(sd.Height));
        return VideoStatus::ResolutionChanged;
    }
    ID3D11Texture2D* picture = frame.texture;
    // A rotated output is duplicated unturned, for instance a 1080 x 1920 desktop as a 1920 x 1080
    // frame, so the output's size fits only the rotator's result.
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
    // Drawn after the copy, which would otherwise paint over it.
    if (drawCursor.load() && cursorVisible) DrawCursor(dst, frameInfo.PointerShapeBufferSize, x, y);
    return VideoStatus::Ok;
}

void CVideoCaptorHwDxgi::DrawCursor(ID3D11Texture2D* dst, u32 pointerShapeBufferSize, u32 x, u32 y) {
    DuplicationSteps::DrawCursor(*this, CursorDrawKind::GpuDuplication, dst, pointerShapeBufferSize, x, y);
}
