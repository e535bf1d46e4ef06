#pragma once
// What the two duplication captors (the GPU one and the system-memory one) do
// alike with the duplication of their output: open it and describe it, probe
// it for a black desktop at Init, make it again after access was lost, keep the
// changed-rectangle array, acquire a frame with its change test, and draw the
// cursor over a picture at the hot spot the duplication reports.
//
// Each captor keeps the state in its own fields (duplication, dirtyRects,
// probeTexture, pointerShape, ...); the helpers are templates over the captor,
// made for CVideoCaptorHwDxgi and CVideoCaptorSwDxgi only. Every line goes out
// under the tag "CaptDxgi" on behalf of the captor's owner.
#include "D3d11.h"
#include "Dxgi.h"
#include "DoZevivArerAz.h"
#include "Helper/ComRef.h"
#include "Helper/D3d11Copy.h"
#include "VideoCaptor/CursorDrawing.h"

class CVideoObject;

namespace DuplicationSteps {

inline constexpr const char* kTag = "CaptDxgi";

// The calling thread onto the desktop that receives input now; failures are ignored.
void SwitchToInputDesktop();

// A device of the captor's own on adapter: on failure "failed to create d3d11
// device, 0x%08X" under "Helper" and false; on success the line "adapter index
// %u, feature level %s" with adapterIndex.
bool CreateOwnDevice(const CVideoObject* owner, IDXGIAdapter1* adapter, u32 adapterIndex, ID3D11Device** device,
                     ID3D11DeviceContext** context);

// Holds one acquired frame (or a probed picture) and gives it back on every way out.
struct HeldFrame {
    IDXGIOutputDuplication* duplication = nullptr;  // set once a frame is held
    IDXGIResource* resource = nullptr;
    ID3D11Texture2D* texture = nullptr;  // the picture of the call
    HeldFrame() = default;
    HeldFrame(const HeldFrame&) = delete;
    HeldFrame& operator=(const HeldFrame&) = delete;
    ~HeldFrame() {
        ReleaseAndClear(texture);
        ReleaseAndClear(resource);
        if (duplication) duplication->ReleaseFrame();
    }
};

// How one captor opens its duplication; the captors differ in these details.
struct Opening {
    IDXGIAdapter1* adapter = nullptr;
    u32 outputIndex = 0;        // of the output on adapter
    u32 loggedOutputIndex = 0;  // named by "failed to adapter output %u, 0x%08X"
    const VideoOutputInfo* record = nullptr;  // its rectangle goes into the monitor line
    u32 vendor = 0;                           // VendorKind for the rotator
    // A refused duplication is tried once more from the input desktop, and a
    // second DXGI_ERROR_UNSUPPORTED answers DuplicationUnsupported (GPU captor);
    // otherwise one try and CaptureFailed.
    bool retryOnInputDesktop = false;
    // The rotator's output: the record's size, or the mode's size exchanged at a
    // quarter turn (both are the output's desktop).
    bool rotateToRecordSize = false;
};

// From the device's frame latency to the rotator: frame latency 1 (failures
// logged only), the output and its IDXGIOutput1, the duplication, the monitor
// line, modeWidth and modeHeight, the B8G8R8A8 check and, for an output turned
// by 90, 180 or 270 degrees, the rotator; last the changed-rectangle array of
// 16. Ok or the failure's code, with its line logged; the caller resets the
// captor on failure.
template <class Captor>
i32 Open(Captor& captor, const Opening& how);

// One look at the next frame: Ok when it is not all black (kept in
// probeTexture for the first Capture), BlackScreen, NoNewFrame, or a failure.
template <class Captor>
i32 ProbeBlackScreen(Captor& captor);

// Init's last step: "skip black screen detection." and Ok when detect is off;
// otherwise the probe, repeated up to five times 33 ms apart while it sees
// black or nothing, each repeat logged as "black screen detected. frame %d".
template <class Captor>
i32 ProbeAtInit(Captor& captor, bool detect);

// Capture's picture: NoDuplication without a duplication; the probed picture
// when there is one (frame untouched); otherwise the next frame, after at most
// one recovery of lost access, with its changed rectangles read and, when
// drawing the cursor, the cursor check run. NoNewFrame when nothing changed.
// On Ok held->texture is the picture and *frame its frame information.
template <class Captor>
i32 TakePicture(Captor& captor, HeldFrame* held, DXGI_OUTDUPL_FRAME_INFO* frame);

// Draws the cursor over dst, in which the output's picture starts at (x, y),
// at the pointer position less the scaled hot spot where the duplication's
// shape names another hot spot than the cursor's; clipped at the output's
// right and bottom edges, left out past its left or top edge.
template <class Captor>
void DrawCursor(Captor& captor, CursorDrawKind kind, ID3D11Texture2D* dst, u32 pointerShapeBufferSize, u32 x,
                u32 y);

}  // namespace DuplicationSteps
