/*
 * Delivers one output's desktop into its part of a shared picture in system memory. InitFromOutput
 * finds the output by name, opens a device and a duplication, and builds a scaler only when source
 * and destination sizes differ. Capture takes a frame and passes it to Deliver, which rotates,
 * draws the cursor and scales on the GPU, each stage handing its texture to the next; ReadBack
 * then copies the result to the CPU and into place. The cursor and staging textures are made on
 * first use and kept until Reset.
 */
#include "VideoCaptor/CVideoCaptorSwDxgi.h"

#include <algorithm>
#include <cstring>

#include "Helper/ComRef.h"
#include "Helper/D3d11Descs.h"
#include "Helper/VendorKind.h"
#include "Helper/VideoAdapters.h"
#include "Helper/VideoOutputs.h"
#include "Interface/VideoLog.h"
#include "VideoCaptor/DuplicationSteps.h"

namespace {

using namespace DuplicationSteps;

// The length of a device-name field's text, never past its 256 bytes.
int NameLength(const char (&name)[256]) { return static_cast<int>(strnlen(name, sizeof(name))); }

// The size of a texture.
void SizeOf(ID3D11Texture2D* texture, u32* width, u32* height) {
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    *width = d.Width;
    *height = d.Height;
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

// Also runs on a half-built captor after a failed Init, so it accepts any mix of null and set
// pointers. The sizes, the output record and the union's corner keep their old values.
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
    dirtyRects.clear();
    dirtyRects.shrink_to_fit();
    dirtyCapacity = dirtyCount = 0;
}

i32 CVideoCaptorSwDxgi::InitFromOutput(VideoOutputInfo info, RECT unionRect, u32 srcW, u32 srcH, u32 dstW,
                                       u32 dstH, bool detectBlackScreen) {
    Reset();
    // InitSteps returns from many places without cleaning up; the Reset below releases whatever it
    // had acquired by then.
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
    // Outputs of all adapters go into one list, because the caller's record is matched by device
    // name and its indices are not used to find the output.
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
    if (!CreateOwnDevice(ownerLog, adapter.Get(), found->adapterIndex, &device, &context)) {
        VideoLog(ownerLog, kTag, "failed to create d3d11 device");
        return kFailed;
    }
    const u32 vendor = GetAdapterVendorKind(adapters, *found);
    Opening how;
    how.adapter = adapter.Get();
    // The index to open comes from the record just found, while log lines keep the index the
    // caller knows.
    how.outputIndex = found->outputIndex;
    how.loggedOutputIndex = info.outputIndex;
    how.record = found;
    how.vendor = vendor;
    how.retryOnInputDesktop = false;
    how.rotateToRecordSize = true;
    if (const i32 r = DuplicationSteps::Open(*this, how); r != VideoStatus::Ok) return r;
    // What reaches the scaler: the frame as duplicated, or the output's desktop
    // once the rotator has turned it upright.
    const u32 pictureWidth = rotator ? found->width : modeWidth;
    const u32 pictureHeight = rotator ? found->height : modeHeight;
    if (srcW != dstW || srcH != dstH) {
        // One factor, taken from the widths, serves both directions, and fractions are cut off.
        // With a source of 3840 x 1080 and a destination of 1920 x 540 it is 0.5, so a 1920 x 1080
        // picture is scaled to 960 x 540.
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
        // On failure the scaler stays in its field, where InitFromOutput's Reset deletes it.
        if (!scaler->Create(&s)) {
            VideoLog(ownerLog, kTag, "failed to create video processor for scaling");
            return kFailed;
        }
    }
    output = *found;
    unionLeft = unionRect.left;
    unionTop = unionRect.top;
    srcWidth = srcW;
    srcHeight = srcH;
    dstWidth = dstW;
    dstHeight = dstH;
    return ProbeAtInit(*this, detectBlackScreen);
}

i32 CVideoCaptorSwDxgi::ProbeBlackScreen() { return DuplicationSteps::ProbeBlackScreen(*this); }

i32 CVideoCaptorSwDxgi::Capture(u8* dst, const StopFlag* /*stop*/) {
    if (!dst) return VideoStatus::CaptureFailed;
    DXGI_OUTDUPL_FRAME_INFO frame{};
    // Must outlive Deliver, which reads the texture it refers to.
    HeldFrame held;
    if (const i32 r = TakePicture(*this, &held, &frame); r != VideoStatus::Ok) return r;
    return Deliver(held.texture, frame, dst);
}

bool CVideoCaptorSwDxgi::RunProcessor(CVideoProcessorHw* processor, ID3D11Texture2D* picture) {
    CopyPicture(context, processor->inputTexture, picture);
    return processor->Process();
}

// The order matters: the cursor is drawn on the upright picture at the output's own size, and
// scaling afterwards shrinks or enlarges it together with the desktop.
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
            // Takes the picture's own format so that the copy below stays within one format. The
            // GDI flag is needed because the cursor is drawn through GDI, which is why the picture
            // is copied here first.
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
    // The CPU cannot map a default-usage texture, so the picture goes through a staging copy. The
    // first picture fixes its size.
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
        // CopyResource needs equal dimensions, so a later picture of another size ends here.
        if (sw != pd.Width || sh != pd.Height) {
            VideoLog(ownerLog, kTag, "resolution changed, %dx%d to %dx%d", static_cast<int>(pd.Width),
                     static_cast<int>(pd.Height), static_cast<int>(sw), static_cast<int>(sh));
            return VideoStatus::ResolutionChanged;
        }
    }
    context->CopyResource(stageTexture, picture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Mapping for reading waits until the GPU has finished the copy queued above.
    if (FAILED(context->Map(stageTexture, 0, D3D11_MAP_READ, 0, &mapped))) return VideoStatus::CaptureFailed;
    // The output's place is relative to the union's corner, which may be negative: left 0 in a
    // union starting at -1920 gives 1920, and 960 after scaling by 0.5. The factor is computed as
    // in InitSteps, so place and size agree.
    i64 ox = output.left - unionLeft, oy = output.top - unionTop;
    if (srcWidth != dstWidth || srcHeight != dstHeight) {
        const float r = static_cast<float>(dstWidth) / static_cast<float>(srcWidth);
        ox = static_cast<i64>(static_cast<float>(ox) * r);
        oy = static_cast<i64>(static_cast<float>(oy) * r);
    }
    // Only what lies inside the destination is written: a picture reaching
    // past it (or a place outside it) is cut at its edges.
    if (ox >= 0 && oy >= 0 && ox < dstWidth && oy < dstHeight) {
        // The test above has ruled out negative offsets, so these casts and subtractions cannot
        // wrap. A picture 960 wide placed at 1280 in a destination of 1920 keeps 640 columns.
        const u64 columns = std::min<u64>(pd.Width, dstWidth - static_cast<u64>(ox));
        const u64 rows = std::min<u64>(pd.Height, dstHeight - static_cast<u64>(oy));
        for (u64 i = 0; i < rows; ++i) {
            // Mapped rows are RowPitch bytes apart, which can exceed the pixels' own length, while
            // destination rows are packed at 4 bytes per pixel. With dstWidth 1920, ox 960 and oy
            // 0, row 2 starts at byte (2 * 1920 + 960) * 4 = 19200.
            std::memcpy(dst + ((static_cast<u64>(oy) + i) * dstWidth + static_cast<u64>(ox)) * 4,
                        static_cast<const u8*>(mapped.pData) + i * mapped.RowPitch, columns * 4);
        }
    }
    // Reached even when nothing was written, since the texture must be unmapped before the next
    // picture is copied into it.
    context->Unmap(stageTexture, 0);
    return VideoStatus::Ok;
}

// The place is (0, 0) because dst covers this output alone; the offset within the union is applied
// later, in ReadBack.
void CVideoCaptorSwDxgi::DrawCursor(ID3D11Texture2D* dst, u32 shapeBufferSize) {
    DuplicationSteps::DrawCursor(*this, CursorDrawKind::SystemMemoryDuplication, dst, shapeBufferSize, 0, 0);
}
