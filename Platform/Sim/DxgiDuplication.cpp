/*
 * Runs desktop duplication: DuplicateOutput checks device and desktop and makes the object,
 * AcquireNextFrame waits for a new picture or pointer change, and the frame getters read the
 * metadata it stored until ReleaseFrame. One texture serves all frames of a duplication, so a
 * frame has to be released before the next acquire. lock_ guards the per-frame state, while the
 * mode, access epoch and input desktop noted at creation are compared later to detect lost access.
 */
#include "DxgiDuplication.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "DxgiAdapter.h"
#include "DxgiOutput.h"
#include "SimClock.h"
#include "SimCursor.h"
#include "SimDesktop.h"
#include "SimFaults.h"
#include "SimMeter.h"
#include "SimState.h"

// The fault points of these stand-ins.
namespace {
// Instances: the output's device name, e.g. "\\\\.\\DISPLAY2".
const SimFaultPoint kDuplicateOutput("IDXGIOutput1::DuplicateOutput");
const SimFaultPoint kAcquireNextFrame("IDXGIOutputDuplication::AcquireNextFrame");
const SimFaultPoint kGetFrameDirtyRects("IDXGIOutputDuplication::GetFrameDirtyRects");
const SimFaultPoint kGetFrameMoveRects("IDXGIOutputDuplication::GetFrameMoveRects");
const SimFaultPoint kGetFramePointerShape("IDXGIOutputDuplication::GetFramePointerShape");

// Shared by all duplications, whose own lock_ covers just one object, hence atomic.
std::atomic<int> g_alive{0};
std::atomic<int> g_held{0};

// The desktop image of one acquired frame; its texture is what
// QueryInterface(ID3D11Texture2D) finds.
class SimFrameResource final : public ComObject<IDXGIResource> {
public:
    // The resource has its own reference, so the texture outlives the duplication if the caller
    // keeps the resource longer.
    explicit SimFrameResource(SimTexture* texture) : texture_(texture) { texture_->AddRef(); }
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // IUnknown is answered here and not by the texture, so the resource keeps its own COM
        // identity; other unknown interfaces go on to the texture.
        if (riid == IUnknown::kIid || com_detail::Implements<IDXGIResource>(riid))
            return ComObject<IDXGIResource>::QueryInterface(riid, object);
        return texture_->QueryInterface(riid, object);
    }

protected:
    ~SimFrameResource() override { texture_->Release(); }

private:
    SimTexture* const texture_;
};

// Odd rotations are quarter turns to the side, where scan-out exchanges the sides: a 1080 x 1920
// desktop at rotation 1 is scanned out as 1920 x 1080.
bool ScanOutSwapped(const SimOutputMode& m) { return m.rotation % 2 == 1; }

// Stores the needed byte count even when the buffer is too small, so the caller can retry with it.
// Three RECTs need 48 bytes: a bufferSize of 32 gives DXGI_ERROR_MORE_DATA and copies nothing. An
// empty list succeeds with 0 bytes and a null out.
template <class T>
HRESULT CopyOut(const std::vector<T>& items, UINT bufferSize, T* out, UINT* required) {
    const std::uint64_t need = static_cast<std::uint64_t>(items.size()) * sizeof(T);
    if (!required) return E_INVALIDARG;
    *required = static_cast<UINT>(need);
    if (bufferSize < need) return DXGI_ERROR_MORE_DATA;
    if (!items.empty()) {
        if (!out) return E_INVALIDARG;
        std::memcpy(out, items.data(), static_cast<std::size_t>(need));
    }
    return S_OK;
}

}  // namespace

SimDxgiDuplication::SimDxgiDuplication(int adapter, int output, SimD3d11Device* device, const SimOutputMode& mode)
    : adapter_(adapter),
      output_(output),
      name_(SimInstanceName(adapter, output)),
      device_(device),
      mode_(mode),
      accessEpoch_(SimDesktop::AccessEpoch(adapter, output)),
      desktop_(SimDesktop::InputDesktop()) {
    device_->AddRef();
    D3D11_TEXTURE2D_DESC d{};
    d.Width = ScanOutSwapped(mode) ? mode.height : mode.width;
    d.Height = ScanOutSwapped(mode) ? mode.width : mode.height;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    d.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_RENDER_TARGET;
    texture_ = new SimTexture(device_, d);
    ++g_alive;
}

SimDxgiDuplication::~SimDxgiDuplication() {
    // A duplication destroyed with a frame still held takes that frame out of the count, or
    // HeldFrames() would stay too high.
    if (held_) --g_held;
    texture_->Release();
    device_->Release();
    --g_alive;
}

int SimDxgiDuplication::Alive() { return g_alive.load(); }
int SimDxgiDuplication::HeldFrames() { return g_held.load(); }

void SimDxgiDuplication::GetDesc(DXGI_OUTDUPL_DESC* desc) {
    if (!desc) return;
    *desc = DXGI_OUTDUPL_DESC{};
    D3D11_TEXTURE2D_DESC t{};
    texture_->GetDesc(&t);
    desc->ModeDesc.Width = t.Width;
    desc->ModeDesc.Height = t.Height;
    desc->ModeDesc.RefreshRate = DXGI_RATIONAL{mode_.refreshRate, 1};
    desc->ModeDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc->ModeDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
    desc->ModeDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    // DXGI_MODE_ROTATION_IDENTITY is 1, so rotation 0 maps to identity and 1 to ROTATE90.
    desc->Rotation = static_cast<DXGI_MODE_ROTATION>(DXGI_MODE_ROTATION_IDENTITY + mode_.rotation);
    desc->DesktopImageInSystemMemory = FALSE;
}

// True also when the output has no current mode. This looks only at the present state;
// AcquireNextFrame latches the answer in lost_, so restoring the old mode later does not revive
// the duplication.
bool SimDxgiDuplication::Lost() const {
    SimOutputMode now;
    if (!SimDisplayModes::Current(adapter_, output_, &now) || !(now == mode_)) return true;
    return SimDesktop::AccessEpoch(adapter_, output_) != accessEpoch_ || SimDesktop::InputDesktop() != desktop_;
}

// Left and top edges are inside, right and bottom outside: left 1920 and width 1920 cover x 1920
// to 3839. The sums are done in 64 bits so they cannot overflow.
bool SimDxgiDuplication::CursorOnOutput(std::int32_t x, std::int32_t y) const {
    return x >= mode_.left && y >= mode_.top && static_cast<std::int64_t>(x) < mode_.left + static_cast<std::int64_t>(mode_.width) &&
           static_cast<std::int64_t>(y) < mode_.top + static_cast<std::int64_t>(mode_.height);
}

HRESULT SimDxgiDuplication::AcquireNextFrame(UINT timeoutMilliseconds, DXGI_OUTDUPL_FRAME_INFO* frameInfo,
                                             IDXGIResource** desktopResource) {
    const SimMeterGuard meter(SimMeterKind::Capture);
    HRESULT hr;
    if (kAcquireNextFrame.Check(&hr, name_)) return hr;
    if (!frameInfo || !desktopResource) return E_INVALIDARG;
    *desktopResource = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    if (held_) return DXGI_ERROR_INVALID_CALL;
    // A timeout of 0 puts the deadline at the present, so the loop checks once and returns without
    // waiting if nothing is new.
    const std::int64_t deadline =
        timeoutMilliseconds == 0xFFFFFFFF
            ? SimClock::kForever
            : SimClock::Now() + static_cast<std::int64_t>(timeoutMilliseconds) * SimClock::kTicksPerMillisecond;
    SimCursorState cursor;
    std::uint64_t serial = 0;
    bool pointer = false;
    for (;;) {
        // Read before the checks below: a change that arrives after them makes the generation
        // differ, which ends the wait instead of being slept through.
        const std::uint64_t generation = SimState::Generation();
        if (lost_ || Lost()) {
            lost_ = true;
            return DXGI_ERROR_ACCESS_LOST;
        }
        serial = SimDesktop::Serial(adapter_, output_);
        cursor = SimCursor::Get();
        // Pointer changes count only while the cursor is on this output, and are then enough to
        // complete the acquire without a new picture.
        pointer = CursorOnOutput(cursor.x, cursor.y) &&
                  (first_ || cursor.moves != cursorMoves_ || cursor.shapes != cursorShapes_);
        if (first_ || serial > serial_ || pointer) break;
        const std::int64_t now = SimClock::Now();
        if (now >= deadline) return DXGI_ERROR_WAIT_TIMEOUT;
        // Sleeps until the next frame is due or the deadline, whichever is first, or until the
        // state changes. All checks then run again, so access lost during the wait is noticed too.
        const std::int64_t wake = std::min(deadline, SimDesktop::NextFrameTime(adapter_, output_));
        SimClock::WaitUntil(wake, [generation] { return SimState::Generation() != generation; });
    }

    *frameInfo = DXGI_OUTDUPL_FRAME_INFO{};
    // The metadata describes one frame; left in place, the old rects would be reported again with
    // a frame that has only a pointer change.
    dirty_.clear();
    moves_.clear();
    shape_.clear();
    shapeInfo_ = DXGI_OUTDUPL_POINTER_SHAPE_INFO{};
    if (first_ || serial > serial_) {
        const SimDesktopUpdate u = SimDesktop::Since(adapter_, output_, first_ ? 0 : serial_);
        // Taken from the update and not from the loop's reading, so the stored serial matches the
        // picture and rects delivered here.
        serial_ = u.serial;
        std::shared_ptr<SimSurface> picture = SimDesktop::PictureOf(adapter_, output_, u);
        std::shared_ptr<SimSurface> scanOut = picture ? SimScanOutImage(*picture, mode_.rotation) : nullptr;
        if (scanOut) SimCopySurface(texture_->Surface(), *scanOut);
        // Kept at 1 or more because a LastPresentTime of 0 tells the caller that the desktop image
        // did not change.
        frameInfo->LastPresentTime.QuadPart = std::max<std::int64_t>(1, u.presentTime);
        frameInfo->AccumulatedFrames = std::max<std::uint32_t>(1, u.frames);
        frameInfo->RectsCoalesced = u.coalesced ? TRUE : FALSE;
        dirty_ = u.dirty;
        moves_ = u.moves;
    }
    if (pointer) {
        DXGI_OUTDUPL_POINTER_SHAPE_INFO info{};
        std::vector<std::uint8_t> bytes = SimCursor::PointerShape(cursor.shape, cursor.pointerScale, &info);
        frameInfo->LastMouseUpdateTime.QuadPart = std::max<std::int64_t>(1, SimClock::Now());
        // DXGI reports the shape's top left corner relative to the output, not the hot spot: a
        // cursor at (2000, 100) with hot spot (5, 5) on an output at (1920, 0) gives (75, 95).
        frameInfo->PointerPosition.Position =
            POINT{cursor.x - mode_.left - info.HotSpot.x, cursor.y - mode_.top - info.HotSpot.y};
        frameInfo->PointerPosition.Visible = cursor.showing && !cursor.suppressed ? TRUE : FALSE;
        // Without a new shape PointerShapeBufferSize stays 0, which tells the caller to keep using
        // the one it has.
        if (first_ || cursor.shapes != cursorShapes_) {
            shape_ = std::move(bytes);
            shapeInfo_ = info;
            frameInfo->PointerShapeBufferSize = static_cast<UINT>(shape_.size());
        }
    }
    cursorMoves_ = cursor.moves;
    cursorShapes_ = cursor.shapes;
    first_ = false;
    // Covers both lists together: two dirty rects and one move rect take 2 * 16 + 24 = 56 bytes.
    frameInfo->TotalMetadataBufferSize =
        static_cast<UINT>(dirty_.size() * sizeof(RECT) + moves_.size() * sizeof(DXGI_OUTDUPL_MOVE_RECT));
    held_ = true;
    ++g_held;
    *desktopResource = new SimFrameResource(texture_);
    return S_OK;
}

HRESULT SimDxgiDuplication::GetFrameDirtyRects(UINT bufferSize, RECT* rects, UINT* required) {
    HRESULT hr;
    if (kGetFrameDirtyRects.Check(&hr, name_)) return hr;
    std::lock_guard<std::mutex> hold(lock_);
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    return CopyOut(dirty_, bufferSize, rects, required);
}

HRESULT SimDxgiDuplication::GetFrameMoveRects(UINT bufferSize, DXGI_OUTDUPL_MOVE_RECT* rects, UINT* required) {
    HRESULT hr;
    if (kGetFrameMoveRects.Check(&hr, name_)) return hr;
    std::lock_guard<std::mutex> hold(lock_);
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    return CopyOut(moves_, bufferSize, rects, required);
}

// Here info is required as well as the size, and is filled only on success. If the frame brought
// no new shape, the call succeeds with size 0 and a zeroed info.
HRESULT SimDxgiDuplication::GetFramePointerShape(UINT bufferSize, void* buffer, UINT* required,
                                                 DXGI_OUTDUPL_POINTER_SHAPE_INFO* info) {
    HRESULT hr;
    if (kGetFramePointerShape.Check(&hr, name_)) return hr;
    std::lock_guard<std::mutex> hold(lock_);
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    if (!required || !info) return E_INVALIDARG;
    *required = static_cast<UINT>(shape_.size());
    if (bufferSize < shape_.size()) return DXGI_ERROR_MORE_DATA;
    if (!shape_.empty()) {
        if (!buffer) return E_INVALIDARG;
        std::memcpy(buffer, shape_.data(), shape_.size());
    }
    *info = shapeInfo_;
    return S_OK;
}

// Clears only the hold: the metadata stays in memory until the next acquire, but the getters
// refuse it. Works on a lost duplication too, so a frame held at that moment can still be given
// back.
HRESULT SimDxgiDuplication::ReleaseFrame() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    held_ = false;
    --g_held;
    return S_OK;
}

HRESULT SimDxgiOutput::DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** duplication) {
    HRESULT hr;
    if (kDuplicateOutput.Check(&hr, SimInstanceName(adapter_, output_))) return hr;
    if (!device || !duplication) return E_INVALIDARG;
    *duplication = nullptr;
    ID3D11Device* d3d = nullptr;
    // This adds a reference to the device that is dropped at the end, so the later failures set
    // result instead of returning early.
    if (FAILED(device->QueryInterface(IID_PPV_ARGS(&d3d)))) return E_INVALIDARG;
    auto* sim = dynamic_cast<SimD3d11Device*>(d3d);
    // A device of another implementation casts to null, and a foreign adapter yields index -1, so
    // neither can match.
    const bool sameAdapter = sim && SimAdapterIndexOf(sim->Adapter()) == adapter_;
    HRESULT result = S_OK;
    SimOutputMode mode;
    if (!sameAdapter) {
        result = E_INVALIDARG;
    } else if (SimDesktop::ThreadDesktop() != SimDesktop::InputDesktop()) {
        result = E_ACCESSDENIED;
    } else if (!SimDisplayModes::Current(adapter_, output_, &mode)) {
        result = DXGI_ERROR_INVALID_CALL;
    } else {
        *duplication = new SimDxgiDuplication(adapter_, output_, sim, mode);
    }
    d3d->Release();
    return result;
}
