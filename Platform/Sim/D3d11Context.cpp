/*
 * Carries out the immediate-context calls of a simulated Direct3D 11 device: mapping, copying and
 * video-processor blits. The resource and video calls open a Use, which takes the context's lock
 * when protection is on and reports threads that overlap. Interface pointers are then turned back
 * into simulator objects and must belong to this device; on a bad argument a void call returns
 * quietly, while Map and VideoProcessorBlt answer E_INVALIDARG. The VideoProcessorSet calls only
 * store state in the processor, and the blit reads it later, so they must come before the blit
 * they are meant to shape. A texture's mapped flag, set by Map and cleared by Unmap, shuts it out
 * of copies.
 */
#include "D3d11Context.h"

#include <cstring>

#include "D3d11Device.h"
#include "D3d11Texture.h"
#include "D3d11VideoBlit.h"
#include "D3d11VideoObjects.h"
#include "DxgiAdapter.h"
#include "SimDebugLayer.h"
#include "SimDisplayModes.h"
#include "SimFaults.h"
#include "SimMeter.h"

// The fault points of these stand-ins.
namespace {
const SimFaultPoint kID3D11DeviceContextQueryInterfaceID3D11VideoContext("ID3D11DeviceContext::QueryInterface(ID3D11VideoContext)");
const SimFaultPoint kID3D11DeviceContextQueryInterfaceID3D10Multithread("ID3D11DeviceContext::QueryInterface(ID3D10Multithread)");
// Map also takes a changed byte: the byte at that offset of the mapped bytes
// (from pData) reads changed, as after a faulty read-back. Its instance is the
// adapter of the context's device ("adapter 1"), so a fault can hit the maps
// of one GPU while another GPU's go on.
const SimFaultPoint kID3D11DeviceContextMap("ID3D11DeviceContext::Map", SimFaultKind::Code | SimFaultKind::ChangeByte);
const SimFaultPoint kID3D11VideoContextVideoProcessorBlt("ID3D11VideoContext::VideoProcessorBlt");
}  // namespace

namespace {

// Both textures of this device, the same format, and not mapped.
bool Copyable(SimD3d11Device* device, SimTexture* dst, SimTexture* src) {
    // The null tests come first because the later ones read through both pointers. A copy of a
    // texture onto itself is refused, and so is one where either side has its dc set. Sizes are
    // not compared here.
    return dst && src && dst != src && dst->Device() == device && src->Device() == device && !dst->mapped &&
           !src->mapped && !dst->dc && !src->dc && dst->Desc().Format == src->Desc().Format;
}

}  // namespace

// The lock is taken before the count goes up, so with protection on a second thread waits here
// instead of being counted as an overlap. The switch is read once per call; when it is off, hold_
// stays empty and there is nothing to unlock at the end.
SimD3d11Context::Use::Use(SimD3d11Context* context, const char* call) : context_(context) {
    if (context_->protected_.load()) hold_ = std::unique_lock<std::recursive_mutex>(context_->lock_);
    // Adding and reading are one atomic step, so two threads cannot both find 0. The first gets 0
    // and passes, the second gets 1 and is reported; its call still goes on.
    if (context_->users_.fetch_add(1) != 0)
        SimDebugLayer::Report(std::string("ID3D11DeviceContext::") + call +
                              " while another thread uses the same immediate context");
}

// The body runs before the members are destroyed, so the count drops while hold_ still has the
// lock. The other way round, the next thread could get the lock, find the count still at 1 and be
// reported for an overlap that never happened.
SimD3d11Context::Use::~Use() { --context_->users_; }

// The base class knows all three interfaces. The two tests here only add reasons to refuse before
// it is asked, and they clear the caller's pointer first so that a refusal leaves null behind.
HRESULT SimD3d11Context::QueryInterface(REFIID riid, void** object) {
    if (riid == IidOf<ID3D11VideoContext>()) {
        if (!object) return E_POINTER;
        *object = nullptr;
        HRESULT hr;
        if (kID3D11DeviceContextQueryInterfaceID3D11VideoContext.Check(&hr)) return hr;
        if (!device_->VideoCaps().available) return E_NOINTERFACE;
    }
    if (riid == IidOf<ID3D10Multithread>()) {
        if (!object) return E_POINTER;
        *object = nullptr;
        HRESULT hr;
        if (kID3D11DeviceContextQueryInterfaceID3D10Multithread.Check(&hr)) return hr;
    }
    return ComObject::QueryInterface(riid, object);
}

// The mutex is recursive, so a thread between Enter and Leave can still make protected calls,
// which lock it again. Each Enter needs its Leave on the same thread. While protection is off the
// other calls do not take this lock, so Enter alone does not hold them back.
void SimD3d11Context::Enter() { lock_.lock(); }
void SimD3d11Context::Leave() { lock_.unlock(); }

BOOL SimD3d11Context::SetMultithreadProtected(BOOL protect) {
    // The answer is the setting before this call, and swapping it in one step keeps that answer
    // right when two threads switch at once.
    return protected_.exchange(protect != FALSE) ? TRUE : FALSE;
}

BOOL SimD3d11Context::GetMultithreadProtected() { return protected_.load() ? TRUE : FALSE; }

// The context has no count of its own. Holding only the context keeps the device alive, and a
// Release that drops the device's last reference destroys the context too, so it must not be
// touched afterwards.
ULONG SimD3d11Context::AddRef() { return device_->AddRef(); }
ULONG SimD3d11Context::Release() { return device_->Release(); }
void SimD3d11Context::GetDevice(ID3D11Device** device) { device_->HandOut(device); }

HRESULT SimD3d11Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                             D3D11_MAPPED_SUBRESOURCE* mapped) {
    const SimMeterGuard meter(SimMeterKind::D3dCopy);
    const Use use(this, "Map");
    // The fault point is asked once and the answer used twice: an error code ends the call before
    // anything has changed, while a changed byte has to wait until the mapping is filled in below.
    const SimFaultHit fault = kID3D11DeviceContextMap.Hit(SimInstanceName(device_->Adapter()->Index()));
    if (fault.kind == SimFaultKind::Code) return fault.code;
    SimTexture* t = SimTextureOf(resource);
    // A texture that is already mapped is refused, so mappings do not nest and one Unmap is enough
    // to end one.
    if (!t || t->Device() != device_ || !mapped || subresource != 0 || mapFlags != 0 || t->mapped) return E_INVALIDARG;
    const D3D11_TEXTURE2D_DESC& d = t->Desc();
    if (d.Usage != D3D11_USAGE_STAGING) return E_INVALIDARG;
    const bool read = mapType == D3D11_MAP_READ || mapType == D3D11_MAP_READ_WRITE;
    const bool write = mapType == D3D11_MAP_WRITE || mapType == D3D11_MAP_READ_WRITE;
    if (!read && !write) return E_INVALIDARG;
    if ((read && !(d.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) ||
        (write && !(d.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)))
        return E_INVALIDARG;
    // Set only after every check has passed, so a failed Map leaves the texture free for copies
    // and needs no Unmap.
    t->mapped = true;
    // Done now because the caller's later writes through pData do not pass through this class.
    if (write) t->Surface().Touch();
    mapped->pData = t->Bytes();
    mapped->RowPitch = t->RowPitch();
    // NV12 keeps a half-height chroma plane below the luma rows. A height of 1080 gives 1080 + 540
    // = 1620 rows, so a row pitch of 2048 makes 3317760 bytes. The byte change below is given this
    // same size as its limit.
    mapped->DepthPitch = t->RowPitch() * (d.Format == DXGI_FORMAT_NV12 ? d.Height + d.Height / 2 : d.Height);
    fault.ChangeBytes(mapped->pData, mapped->DepthPitch);
    return S_OK;
}

void SimD3d11Context::Unmap(ID3D11Resource* resource, UINT subresource) {
    const SimMeterGuard meter(SimMeterKind::D3dCopy);
    const Use use(this, "Unmap");
    SimTexture* t = SimTextureOf(resource);
    // Unmapping a texture that is not mapped changes nothing, and a texture of another device
    // keeps its flag.
    if (t && t->Device() == device_ && subresource == 0) t->mapped = false;
}

void SimD3d11Context::CopyResource(ID3D11Resource* dst, ID3D11Resource* src) {
    const SimMeterGuard meter(SimMeterKind::D3dCopy);
    const Use use(this, "CopyResource");
    SimTexture* d = SimTextureOf(dst);
    SimTexture* s = SimTextureOf(src);
    // The call has no result, so a pair that fails the test is skipped without a sign to the
    // caller.
    if (Copyable(device_, d, s)) SimCopySurface(d->Surface(), s->Surface(), true);
}

void SimD3d11Context::CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX, UINT dstY,
                                            UINT dstZ, ID3D11Resource* src, UINT srcSubresource,
                                            const D3D11_BOX* srcBox) {
    const SimMeterGuard meter(SimMeterKind::D3dCopy);
    const Use use(this, "CopySubresourceRegion");
    SimTexture* d = SimTextureOf(dst);
    SimTexture* s = SimTextureOf(src);
    if (!Copyable(device_, d, s) || dstSubresource != 0 || srcSubresource != 0 || dstZ != 0) return;
    const D3D11_TEXTURE2D_DESC& sd = s->Desc();
    // No box means the whole source: for 1920x1080 that is left 0, top 0, front 0, right 1920,
    // bottom 1080, back 1.
    const D3D11_BOX box = srcBox ? *srcBox : D3D11_BOX{0, 0, 0, sd.Width, sd.Height, 1};
    // Out of range in either texture: the platform copies nothing.
    if (box.left >= box.right || box.top >= box.bottom || box.front != 0 || box.back != 1) return;
    SimCopyRect(d->Surface(), dstX, dstY, s->Surface(), SimRect{box.left, box.top, box.right, box.bottom}, true);
}

void SimD3d11Context::VideoProcessorSetStreamRotation(ID3D11VideoProcessor* processor, UINT stream, BOOL enable,
                                                      D3D11_VIDEO_PROCESSOR_ROTATION rotation) {
    const Use use(this, "VideoProcessorSetStreamRotation");
    auto* p = dynamic_cast<SimVideoProcessor*>(processor);
    // The cast gives null for a null pointer and for an object of another class, so one test
    // covers both. Only stream 0 is accepted; the other stream setters follow the same pattern.
    if (!p || p->Device() != device_ || stream != 0) return;
    // The flag tells a value the caller gave from one that was never set, even when both are
    // equal.
    p->state.rotationSet = true;
    p->state.rotationEnabled = enable;
    p->state.rotation = rotation;
}

void SimD3d11Context::VideoProcessorSetStreamOutputRate(ID3D11VideoProcessor* processor, UINT stream,
                                                        D3D11_VIDEO_PROCESSOR_OUTPUT_RATE rate, BOOL repeatFrame,
                                                        const DXGI_RATIONAL* customRate) {
    const Use use(this, "VideoProcessorSetStreamOutputRate");
    auto* p = dynamic_cast<SimVideoProcessor*>(processor);
    if (!p || p->Device() != device_ || stream != 0) return;
    p->state.outputRateSet = true;
    p->state.outputRate = rate;
    p->state.repeatFrame = repeatFrame;
    // Only the presence of a custom rate is kept, not its numbers.
    p->state.customRateGiven = customRate != nullptr;
}

void SimD3d11Context::VideoProcessorSetStreamAutoProcessingMode(ID3D11VideoProcessor* processor, UINT stream,
                                                                BOOL enable) {
    const Use use(this, "VideoProcessorSetStreamAutoProcessingMode");
    auto* p = dynamic_cast<SimVideoProcessor*>(processor);
    if (!p || p->Device() != device_ || stream != 0) return;
    p->state.autoProcessingSet = true;
    p->state.autoProcessing = enable;
}

void SimD3d11Context::VideoProcessorSetOutputBackgroundColor(ID3D11VideoProcessor* processor, BOOL yCbCr,
                                                             const D3D11_VIDEO_COLOR* color) {
    const Use use(this, "VideoProcessorSetOutputBackgroundColor");
    auto* p = dynamic_cast<SimVideoProcessor*>(processor);
    if (!p || p->Device() != device_ || !color) return;
    p->state.backgroundSet = true;
    p->state.backgroundYCbCr = yCbCr;
    // Copied by value, so the caller's colour need not outlive the call.
    p->state.background = *color;
}

void SimD3d11Context::VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor* processor, UINT stream,
                                                        const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) {
    const Use use(this, "VideoProcessorSetStreamColorSpace");
    auto* p = dynamic_cast<SimVideoProcessor*>(processor);
    if (!p || p->Device() != device_ || stream != 0 || !colorSpace) return;
    p->state.streamColorSpaceSet = true;
    p->state.streamColorSpace = SimColorSpaceBits(*colorSpace);
}

void SimD3d11Context::VideoProcessorSetOutputColorSpace(ID3D11VideoProcessor* processor,
                                                        const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) {
    const Use use(this, "VideoProcessorSetOutputColorSpace");
    auto* p = dynamic_cast<SimVideoProcessor*>(processor);
    if (!p || p->Device() != device_ || !colorSpace) return;
    p->state.outputColorSpaceSet = true;
    p->state.outputColorSpace = SimColorSpaceBits(*colorSpace);
}

HRESULT SimD3d11Context::VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* view,
                                           UINT outputFrame, UINT streamCount,
                                           const D3D11_VIDEO_PROCESSOR_STREAM* streams) {
    const SimMeterGuard meter(SimMeterKind::VideoProcessor);
    const Use use(this, "VideoProcessorBlt");
    HRESULT hr;
    if (kID3D11VideoContextVideoProcessorBlt.Check(&hr)) return hr;
    (void)outputFrame;
    auto* p = dynamic_cast<SimVideoProcessor*>(processor);
    auto* out = dynamic_cast<SimVpOutputView*>(view);
    if (!p || p->Device() != device_ || !out || out->Device() != device_ || streamCount != 1 || !streams)
        return E_INVALIDARG;
    const D3D11_VIDEO_PROCESSOR_STREAM& s = streams[0];
    auto* in = dynamic_cast<SimVpInputView*>(s.pInputSurface);
    if (!in || in->Device() != device_ || s.OutputIndex != 0 || s.PastFrames != 0 || s.FutureFrames != 0)
        return E_INVALIDARG;
    const DXGI_FORMAT inFormat = in->Texture()->Desc().Format;
    const DXGI_FORMAT outFormat = out->Texture()->Desc().Format;
    const bool yuvOut = outFormat == DXGI_FORMAT_NV12 || outFormat == DXGI_FORMAT_AYUV;
    const bool rgbIn = inFormat == DXGI_FORMAT_B8G8R8A8_UNORM || inFormat == DXGI_FORMAT_R8G8B8A8_UNORM;
    // The views check each format alone when they are created; whether this pair can be converted
    // shows only here, where input and output meet.
    if (rgbIn && yuvOut && !device_->VideoCaps().rgbToYuv) return E_INVALIDARG;
    // A disabled stream draws nothing and leaves the output as it was, yet the call succeeds and
    // is counted below.
    if (s.Enable) {
        SimVideoBlit(*in->Texture(), *out->Texture(), p->state, device_->VideoCaps().deviceCaps);
        out->Texture()->Surface().Touch();
    }
    ++p->state.blits;
    return S_OK;
}
