#pragma once
// Family of the GPU captors: each copies the picture of one display output
// into a Direct3D 11 texture at a given place, drawing the cursor when asked.
#include <atomic>

#include "D3d11.h"
#include "DoZevivArerAz.h"
#include "Dxgi.h"
#include "Helper/ComRef.h"
#include "Interface/CVideoObject.h"

class CVideoCaptorHw {
public:
    explicit CVideoCaptorHw(CVideoObject* owner) : owner(owner) { output.adapterIndex = 0xFFFF; }
    CVideoCaptorHw(const CVideoCaptorHw&) = delete;
    CVideoCaptorHw& operator=(const CVideoCaptorHw&) = delete;
    virtual ~CVideoCaptorHw() {
        ReleaseAndClear(cursorTexture);
        if (!deviceBorrowed) {
            ReleaseAndClear(context);
            ReleaseAndClear(device);
        }
    }

    // Nothing calls it; the captors answer Failed.
    virtual i32 InitUnused(u32, u32, u32, u32) { return VideoStatus::Failed; }
    // Ok when ready; any other result (NoNewFrame too) is a failure after which
    // the source deletes the captor. With a null device or context the captor
    // opens a device of its own on the selection's adapter.
    virtual i32 Init(ID3D11Device* device, ID3D11DeviceContext* context, IDXGIAdapter1* adapter,
                     const VideoOutputSelect* select, const VideoOutputInfo* info, u32 vendor,
                     bool detectBlackScreen) = 0;
    // Ok when a new picture of the output was written into dst with its top-left
    // corner at (x, y); NoNewFrame when nothing changed and dst was not touched;
    // a negative capture code on failure.
    virtual i32 Capture(ID3D11Texture2D* dst, u32 x, u32 y) = 0;

    CVideoObject* const owner;  // log lines go out under its key
    u32 type = CaptorType::Dxgi;
    u8 deviceBorrowed = 0;  // device and context are the caller's: not released
    ID3D11Device* device = nullptr;  // where the duplication and the textures live
    ID3D11DeviceContext* context = nullptr;
    VideoOutputInfo output{};  // the captured output; its width and height bound the picture
    // Written by the source's ShowCursor on the host's thread, read while capturing.
    std::atomic<bool> drawCursor{false};
    u8 cursorVisible = 0;  // the cursor is on this output and is drawn
    i32 cursorScreenX = 0;  // system cursor while the duplication last reported the pointer visible
    i32 cursorScreenY = 0;
    i32 pointerX = 0;  // pointer position last reported by the duplication, relative to the output
    i32 pointerY = 0;
    float cursorScale = 1.0f;
    ID3D11Texture2D* cursorTexture = nullptr;  // GDI-compatible, the cursor is drawn in it
};
