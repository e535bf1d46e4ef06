/*
 * Captures one or more desktop outputs into a single picture and brings it into the texture given
 * for encoding. Init checks the host's settings, then builds the device, the captors, the sizes,
 * the encoder and the converters in that order, since each step needs results of earlier ones.
 * GetInputTexture waits for a picture, converts it to NV12 unless the chroma is 4:4:4, scales it
 * when the sizes differ and copies it out. All of it shares one D3D11 device and context; outputs
 * on another device cross through system memory.
 */
#include "VideoSource/CVideoSourceHw.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Helper/D3d11Descs.h"
#include "Helper/D3d11Copy.h"
#include "Helper/D3d11DeviceCreate.h"
#include "Helper/FeatureLevelName.h"
#include "Helper/TextureAccess.h"
#include "Helper/VendorKind.h"
#include "Helper/VideoAdapters.h"
#include "Helper/VideoOutputs.h"
#include "Interface/VideoLog.h"
#include "Interface/WindowsVersion.h"
#include "Rotate/PictureOps.h"
#include "VideoCaptor/CVideoCaptorHwDxgi.h"
#include "VideoEncoder/CVideoEncoderHwAmd.h"
#include "VideoEncoder/CVideoEncoderHwIntel.h"
#include "VideoEncoder/CVideoEncoderHwNv.h"
#include "VideoSource/SourceInit.h"
#include "WinCursor.h"

namespace {

// PCI vendor ids; the choice of encoder class depends on them.
constexpr u32 kVendorNvidia = 0x10DE;
constexpr u32 kVendorAmd = 0x1002;
constexpr u32 kVendorIntel = 0x8086;
// Limits for the long and the short side of the encoded picture, and also the size Test4KEncode
// tries.
constexpr u32 kMaxLong = 4096;
constexpr u32 kMaxShort = 2160;
// The conversion processor of this one AMD adapter gives limited-range output.
constexpr const char* kLimitedRangeAmd = "AMD Radeon(TM) Graphics";

const char* VendorName(u32 vendorId) {
    switch (vendorId) {
    case kVendorNvidia:
        return "NV";
    case kVendorAmd:
        return "AMD";
    case kVendorIntel:
        return "INTEL";
    default:
        return "Unknown";
    }
}

// H.265 pictures get 18 rows more when the height is 0 to 16 rows past a
// multiple of 32; other heights stay.
u32 H265Height(u32 height) { return height % 32 <= 16 ? height / 32 * 32 + 18 : height; }

// The encoder's settings from the record at a picture size.
VideoEncoderParams EncoderParams(const VideoSourceParams& p, u32 width, u32 height) {
    VideoEncoderParams e;
    e.codec = p.codec;
    e.chroma = p.chroma;
    e.reserved = 0xFFFF;
    e.width = width;
    e.height = height;
    e.bitrateKbps = p.bitrateKbps;
    e.peakBitrateKbps = p.peakBitrateKbps;
    e.frameRate = p.frameRate;
    e.qp = p.qp;
    e.minQp = p.minQp;
    e.maxQp = p.maxQp;
    e.gop = p.gop;
    return e;
}

// Unmaps on every way out.
struct MappedTexture {
    ID3D11DeviceContext* context = nullptr;
    ID3D11Texture2D* texture = nullptr;
    D3D11_MAPPED_SUBRESOURCE data{};
    HRESULT Map(ID3D11DeviceContext* c, ID3D11Texture2D* t, D3D11_MAP type) {
        const HRESULT hr = c->Map(t, 0, type, 0, &data);
        if (SUCCEEDED(hr)) {
            // Stored only on success, so that the destructor does not unmap a texture whose
            // mapping failed.
            context = c;
            texture = t;
        }
        return hr;
    }
    ~MappedTexture() {
        if (context) context->Unmap(texture, 0);
    }
};

}  // namespace

CVideoSourceHw::CVideoSourceHw(u32 key) : CVideoSource(key, "SourceHw", false) {}

CVideoSourceHw::~CVideoSourceHw() {
    LogLifeLine(tag, "release");
    StopThreads();
    Release();
}

// Users go before what they use: the encoder, captors and processors were built on the device and
// context, which are released last. The pointers end up null and the list empty, so the destructor
// can call this again after a failed Init.
void CVideoSourceHw::Release() {
    delete encoder;
    encoder = nullptr;
    DeleteLastFirst(&captors);
    ReleaseAndClear(captureTexture);
    delete cscProcessor;
    cscProcessor = nullptr;
    delete scaleProcessor;
    scaleProcessor = nullptr;
    ReleaseAndClear(context);
    ReleaseAndClear(device);
}

// For the steps of Init after which something may have been created; the checks before them return
// their code directly.
i32 CVideoSourceHw::FailInit(i32 code) {
    Release();
    return code;
}

// The caller owns the result. Null for any other vendor, which both callers treat as a failure.
CVideoEncoder* CVideoSourceHw::NewEncoder(u32 vendorId) {
    switch (vendorId) {
    case kVendorNvidia:
        return new CVideoEncoderHwNv(device, context, this, this);
    case kVendorAmd:
        return new CVideoEncoderHwAmd(device, context, this, this);
    case kVendorIntel:
        return new CVideoEncoderHwIntel(device, context, this, this);
    default:
        return nullptr;
    }
}

int CVideoSourceHw::Init(const VideoSourceParams* p) {
    Release();
    if (const i32 status = CheckParamsGiven(*this, p); status != VideoStatus::Ok) return status;
    if (GetWindowsVersionLevel() < WindowsVersionLevel::Win81) {
        VideoLog(this, tag, "os not support hw acceleration, win8.1 and later");
        return VideoStatus::Failed;
    }
    if (p->codec != VideoCodec::H264 && p->codec != VideoCodec::H265) {
        VideoLog(this, tag, "not support hardware %s encoding", CodecName(p->codec));
        return VideoStatus::NotSupported;
    }
    std::vector<VideoAdapterInfo> adapters;
    if (!EnumVideoAdapters(&adapters, false) || adapters.empty()) {
        VideoLog(this, tag, "failed to adapter list");
        return VideoStatus::Failed;
    }
    const VideoAdapterInfo* adapterInfo = nullptr;
    // The host's adapterId is compared with the index stored in each entry, not used as a position
    // in the list.
    for (const VideoAdapterInfo& a : adapters)
        if (a.index == p->adapterId) {
            adapterInfo = &a;
            break;
        }
    if (!adapterInfo) {
        VideoLog(this, tag, "invalid video adapter index, %u, %u", p->adapterId, static_cast<u32>(adapters.size()));
        return VideoStatus::Failed;
    }
    std::vector<VideoOutputInfo> outputs;
    // Outputs of all adapters are gathered, because a slot may name an output that is not on the
    // encoder's adapter.
    for (const VideoAdapterInfo& a : adapters) EnumVideoOutputs(a.index, &outputs);
    if (p->captureSourceType != 1) {
        VideoLog(this, tag, "unsupported capt source type %d", static_cast<int>(p->captureSourceType));
        return VideoStatus::Failed;
    }
    // The picture interval divides by the minimum rate, the encoders' bit
    // budgets by the frame rate: neither may be 0.
    if (const i32 status = CheckMinFrameRate(*this, *p); status != VideoStatus::Ok) return status;
    if (p->frameRate == 0) {
        VideoLog(this, tag, "invalid frame rate, %u", p->frameRate);
        return VideoStatus::InvalidArgument;
    }
    u32 usedSlots = 0;
    // Each comparison adds 0 or 1. The sum is later held against the number of captors that
    // started.
    for (const VideoOutputSelect& slot : p->outputs) usedSlots += slot.adapterIndex != SpecialAdapterId::EmptyOutput;
    if (usedSlots == 0) return VideoStatus::InvalidArgument;

    ComRef<IDXGIAdapter1> adapter;
    if (!GetAdapterByIndex(this, p->adapterId, adapter.Out())) {
        VideoLog(this, tag, "failed to create video adapter");
        return FailInit(VideoStatus::Failed);
    }
    D3D_FEATURE_LEVEL level{};
    const HRESULT hr = CreateD3d11Device(adapter.Get(), &device, &context, &level);
    if (FAILED(hr)) {
        // Cleared so that the Release inside FailInit finds nothing to let go of here.
        device = nullptr;
        context = nullptr;
        VideoLog(this, "Helper", "failed to create d3d11 device, 0x%08X", static_cast<u32>(hr));
        VideoLog(this, tag, "failed to init d3d device");
        return FailInit(VideoStatus::Failed);
    }
    std::string levelName;
    VideoLog(this, tag, "adapter index %u, feature level %s", p->adapterId, FeatureLevelName(&levelName, &level)->c_str());
    vendorKind_ = VendorKindOfVendorId(adapterInfo->vendorId);

    VideoLog(this, tag, "init video captor: dxgi");
    // An inside-out rectangle: the first output's edges replace all four values through min and
    // max below.
    captureRect = RECT{65535, 65535, -65535, -65535};
    // This code stands when a slot's output is not found, since no captor then supplies one of its
    // own.
    i32 lastCaptorCode = VideoStatus::Failed;
    for (const VideoOutputSelect& slot : p->outputs) {
        auto* captor = new CVideoCaptorHwDxgi(this);
        const VideoOutputInfo* output = nullptr;
        for (const VideoOutputInfo& o : outputs)
            if (o.adapterIndex == slot.adapterIndex && o.outputIndex == slot.outputIndex) {
                output = &o;
                break;
            }
        // An empty slot also ends up here and is passed over. A used slot without a listed output
        // is caught after the loop, where the counts differ.
        if (!output) {
            delete captor;
            continue;
        }
        // A captor on the encoder's adapter shares this device, so its picture is captured
        // straight into the target. Others get null here; when their device differs, CaptureOutput
        // takes the way through memory.
        const bool onEncoder = output->adapterIndex == p->adapterId;
        const i32 code = onEncoder ? captor->Init(device, context, adapter.Get(), &slot, output, vendorKind_,
                                                  p->detectBlackScreen != 0)
                                   : captor->Init(nullptr, nullptr, nullptr, &slot, output, vendorKind_,
                                                  p->detectBlackScreen != 0);
        if (code != VideoStatus::Ok) {
            VideoLog(this, tag, "failed to init captor for %s", output->deviceName);
            // "Nothing new" is no failure code: a host must see a capture failure.
            lastCaptorCode = code > 0 ? VideoStatus::CaptureFailed : code;
            delete captor;
            continue;
        }
        // Outputs of 1920 x 1080 at (0, 0) and 1280 x 1024 at (-1280, 0) give left -1280, top 0,
        // right 1920, bottom 1080: a picture of 3200 x 1080.
        captureRect.left = std::min<i32>(captureRect.left, output->left);
        captureRect.top = std::min<i32>(captureRect.top, output->top);
        captureRect.right = std::max<i32>(captureRect.right, output->left + static_cast<i32>(output->width));
        captureRect.bottom = std::max<i32>(captureRect.bottom, output->top + static_cast<i32>(output->height));
        if (captor->device != device) VideoLog(this, tag, "warning! captor and encoder are not on the same device");
        captors.push_back(captor);
    }
    // All or nothing: one output that did not start fails Init, and FailInit deletes the captors
    // that did.
    if (captors.size() != usedSlots) {
        VideoLog(this, tag, "failed to init captor");
        return FailInit(lastCaptorCode);
    }
    const i32 rectWidth = captureRect.right - captureRect.left;
    const i32 rectHeight = captureRect.bottom - captureRect.top;
    VideoLog(this, tag, "capturing range: pos (%d, %d), size %d x %d", captureRect.left, captureRect.top, rectWidth,
             rectHeight);
    FitOutputSize(rectWidth, rectHeight, kMaxLong, kMaxShort);
    if (p->codec == VideoCodec::H265) {
        // Without scaling both heights change together, because the colour conversion works at the
        // capture size and its result goes straight to the encoder. 1200 becomes 37 * 32 + 18 =
        // 1202, while 1080 (remainder 24) stays. With scaling only the encoded height changes.
        if (captureHeight == outputHeight) {
            captureHeight = outputHeight = H265Height(outputHeight);
        } else {
            outputHeight = H265Height(outputHeight);
        }
    }
    VideoLog(this, tag, "source size: %d x %d, output size: %d x %d", captureWidth, captureHeight, outputWidth,
             outputHeight);

    if (p->test4K) {
        if (!Test4KEncode(p, *adapterInfo)) {
            VideoLog(this, tag, "not support 4K encoding, %s-%s, %s-%s", VendorName(adapterInfo->vendorId),
                     adapterInfo->description, CodecName(p->codec), ChromaName(p->chroma));
            return FailInit(VideoStatus::Encode4KUnsupported);
        }
        statsWindowStart = 0;
        inputTimes.clear();
        encodeTimes.clear();
        waitTimes.clear();
        callbackTimes.clear();
    }

    const VideoEncoderParams ep = EncoderParams(*p, outputWidth, outputHeight);
    // This is only the starting mode: UpdateThreadMode leaves it once a window reaches
    // kMultiThreadFrames.
    if (p->frameRate > 60) {
        singleThreadMode.store(true);
        VideoLog(this, tag, "enable single thread mode");
    }
    const char* maker = adapterInfo->vendorId == kVendorNvidia ? "nvidia"
                        : adapterInfo->vendorId == kVendorAmd  ? "amd"
                        : adapterInfo->vendorId == kVendorIntel ? "intel"
                                                                : nullptr;
    if (!maker) {
        VideoLog(this, tag, "unknown video adapter type");
        return FailInit(VideoStatus::Failed);
    }
    VideoLog(this, tag, "init video encoder: %s %s-%s (%u %u %u %u %u %u %u)", maker, CodecName(p->codec),
             ChromaName(p->chroma), p->bitrateKbps, p->peakBitrateKbps, p->frameRate, p->qp, p->minQp, p->maxQp,
             p->gop);
    encoder = NewEncoder(adapterInfo->vendorId);
    // The member is set before the encoder's Init runs, so FailInit also deletes an encoder that
    // refuses its settings.
    if (!encoder || !encoder->Init(&ep)) {
        VideoLog(this, tag, "failed to init encoder");
        return FailInit(VideoStatus::Failed);
    }

    // Limited range needs both the AMD vendor id and the matching description. The value is used
    // for the colour conversion alone; the scaling step below has its own setting.
    const bool fullRange = !(adapterInfo->vendorId == kVendorAmd &&
                             std::strncmp(adapterInfo->description, kLimitedRangeAmd, sizeof adapterInfo->description) == 0);
    // With noCsc set there is no processor, and GetInputTexture converts 4:2:0 pictures through
    // ConvertOnCpu instead.
    if (p->chroma == VideoChroma::Yuv420 && !p->noCsc) {
        VideoLog(this, tag, "init video csc");
        cscProcessor = new CVideoProcessorHw(this, device);
        VideoProcessorSettings s;
        s.vendorKind = vendorKind_;
        s.inputWidth = s.outputWidth = captureWidth;
        s.inputHeight = s.outputHeight = captureHeight;
        s.inputFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
        s.outputFormat = DXGI_FORMAT_NV12;
        s.inputBt709 = false;
        s.outputFullRange = fullRange;
        s.rotation = 0;
        if (!cscProcessor->Create(&s)) {
            VideoLog(this, tag, "failed to create video processor for csc");
            return FailInit(VideoStatus::Failed);
        }
    }
    // FitOutputSize shrinks both sides by one ratio, so a changed width marks a scaled picture. A
    // height changed by H265Height alone does not lead here.
    if (captureWidth != outputWidth) {
        VideoLog(this, tag, "init video scaling");
        scaleProcessor = new CVideoProcessorHw(this, device);
        VideoProcessorSettings s;
        s.vendorKind = vendorKind_;
        s.inputWidth = captureWidth;
        s.inputHeight = captureHeight;
        s.outputWidth = outputWidth;
        s.outputHeight = outputHeight;
        // Scaling comes after the colour conversion, so 4:2:0 pictures arrive as NV12; 4:4:4
        // pictures are still BGRA.
        s.inputFormat = s.outputFormat =
            p->chroma == VideoChroma::Yuv444 ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_NV12;
        s.inputBt709 = false;
        s.outputFullRange = true;
        s.rotation = 0;
        if (!scaleProcessor->Create(&s)) {
            VideoLog(this, tag, "failed to create video processor for scaling");
            return FailInit(VideoStatus::Failed);
        }
    }
    // Stored last, so a failed Init leaves the earlier settings in place. The steps above
    // therefore read p, not params.
    params = *p;
    return VideoStatus::Ok;
}

// For 4:2:0 it is enough that an encoder accepts 4096 x 2160; for 4:4:4 it must also get through
// three pictures. The trial encoder is deleted either way, before Init creates the real one.
bool CVideoSourceHw::Test4KEncode(const VideoSourceParams* p, const VideoAdapterInfo& adapter) {
    VideoEncoderParams ep = EncoderParams(*p, kMaxLong, kMaxShort);
    const bool yuv444 = p->chroma == VideoChroma::Yuv444;
    if (yuv444) {
        // The coarse end of the 0 to 51 scale of 8-bit H.264 and H.265, which keeps the trial
        // pictures small.
        ep.qp = 50;
        ep.minQp = 49;
        ep.maxQp = 51;
    }
    CVideoEncoder* test = NewEncoder(adapter.vendorId);
    if (!test) return false;
    bool passed = test->Init(&ep);
    if (passed && yuv444) {
        // Makes GetInputTexture supply black instead of capturing, which it could not do yet as
        // params is not stored. It also makes OnEncodedFrame drop the results: no delivery thread
        // runs, so a second frame would wait for the slot without end.
        discardOutput.store(true);
        // A separate flag, because the member stop stays raised after StopThreads.
        StopFlag ownStop{false};
        for (int i = 0; i < 3 && passed; ++i) passed = test->Encode(&ownStop);
        // Reached after a failed step too; left set, it would turn the real stream black and drop
        // its frames.
        discardOutput.store(false);
    }
    delete test;
    return passed;
}

// Pictures given to the encoder whose output has not come yet: 12 submitted and 10 output give 2.
// The counters are read one after the other, so during encoding this is an estimate.
u32 CVideoSourceHw::GetPendingFrames() {
    if (!encoder) return 0;
    return static_cast<u32>(encoder->framesSubmitted.load() - encoder->framesOutput.load());
}

// The returned texture stays owned by this object or its processor. With a conversion processor
// the captors write straight into its input, which saves a copy.
ID3D11Texture2D* CVideoSourceHw::CaptureTarget(HRESULT* hr) {
    *hr = S_OK;
    if (params.chroma == VideoChroma::Yuv420 && cscProcessor) return cscProcessor->inputTexture;
    if (!captureTexture) {
        // CPU read access is needed because ConvertOnCpu maps this texture. It has the exact size
        // of the rectangle, is created on first use and is kept, so it still holds the last
        // picture when nothing new comes.
        const D3D11_TEXTURE2D_DESC d =
            MakeTexture2DDesc(DXGI_FORMAT_B8G8R8A8_UNORM, static_cast<UINT>(captureRect.right - captureRect.left),
                              static_cast<UINT>(captureRect.bottom - captureRect.top), D3D11_USAGE_STAGING, 0,
                              D3D11_CPU_ACCESS_READ);
        *hr = device->CreateTexture2D(&d, nullptr, &captureTexture);
        if (FAILED(*hr)) {
            captureTexture = nullptr;
            return nullptr;
        }
    }
    return captureTexture;
}

i32 CVideoSourceHw::GetInputTexture(ID3D11Texture2D* dst, POINTL* cursorPos, const StopFlag* stop) {
    if (!dst || !device) return VideoStatus::CaptureFailed;
    // Set during Test4KEncode: no captor is asked and no setting read.
    if (discardOutput.load()) {
        FillTextureBgra(device, context, dst, 0, 0, 0);
        return VideoStatus::Ok;
    }
    const bool yuv444 = params.chroma == VideoChroma::Yuv444;
    HRESULT hr = S_OK;
    ID3D11Texture2D* target = CaptureTarget(&hr);
    if (!target) {
        if (yuv444) {
            VideoLog(this, tag, "failed to create capt texture, 0x%08X", static_cast<u32>(hr));
        } else {
            VideoLog(this, tag, "failed to create video processor input texture for csc, 0x%08X", static_cast<u32>(hr));
        }
        return VideoStatus::CaptureFailed;
    }
    // Ok may also mean that the interval passed or a key frame was requested without a new
    // picture. The target then still holds the previous one, which goes through the steps below
    // again.
    const i32 waited =
        WaitForPicture(captors, [this, target](CVideoCaptorHw* c) { return CaptureOutput(c, target); }, stop);
    if (waited != VideoStatus::Ok) return waited;
    // Read after the wait, so that the position belongs to the moment of this picture and not to
    // the start of the wait.
    ReportCursor(cursorPos);
    if (captureColorPending) {
        // Cleared at once, so the costly read-back of a pixel happens for the first picture only;
        // the two later colour lines work alike.
        captureColorPending = false;
        LogCaptureColor(target);
    }

    ID3D11Texture2D* picture = target;
    ComRef<ID3D11Texture2D> cpuNv12;  // lives until this call returns
    if (!yuv444) {
        if (cscProcessor) {
            if (!cscProcessor->Process()) {
                VideoLog(this, tag, "failed to convert image color, 0x%08X", 0u);
                return VideoStatus::ConversionFailed;
            }
            picture = cscProcessor->outputTexture;
        } else {
            if (const i32 converted = ConvertOnCpu(target, &cpuNv12); converted != VideoStatus::Ok) return converted;
            picture = cpuNv12.Get();
        }
        if (cscColorPending) {
            cscColorPending = false;
            // The value is taken apart as Y in bits 16 to 23, U in bits 8 to 15 and V in bits 0 to
            // 7.
            const u32 yuv = ReadTopLeftPixel(device, context, picture);
            VideoLog(this, tag, "[Color] csc Y-%02X%02X%02X", (yuv >> 16) & 0xFF, (yuv >> 8) & 0xFF, yuv & 0xFF);
        }
    }
    if (scaleProcessor) {
        // The scaler reads its own input texture, so a picture made elsewhere is copied there
        // first.
        if (picture != scaleProcessor->inputTexture) CopyPicture(context, scaleProcessor->inputTexture, picture);
        if (!scaleProcessor->Process()) {
            VideoLog(this, tag, "failed to convert image color, 0x%08X", 0u);
            return VideoStatus::ConversionFailed;
        }
        if (!yuv444 && scaleColorPending) {
            scaleColorPending = false;
            const u32 yuv = ReadTopLeftPixel(device, context, scaleProcessor->outputTexture);
            VideoLog(this, tag, "[Color] scale Y-%02X%02X%02X", (yuv >> 16) & 0xFF, (yuv >> 8) & 0xFF, yuv & 0xFF);
        }
        picture = scaleProcessor->outputTexture;
    }
    // A 5120 x 1440 desktop in 4:2:0 with H.264 is captured and converted at that size, scaled to
    // 4096 x 1152 and only then copied here. A failure on the way leaves dst untouched.
    CopyPicture(context, dst, picture);
    return VideoStatus::Ok;
}

// Makes a new staging texture on each call and hands it over through nv12, whose holder in the
// caller keeps it alive until the picture has been copied on.
i32 CVideoSourceHw::ConvertOnCpu(ID3D11Texture2D* picture, ComRef<ID3D11Texture2D>* nv12) {
    const UINT width = static_cast<UINT>(captureRect.right - captureRect.left);
    const UINT height = static_cast<UINT>(captureRect.bottom - captureRect.top);
    const D3D11_TEXTURE2D_DESC d =
        MakeTexture2DDesc(DXGI_FORMAT_NV12, width, height, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
    const HRESULT hr = device->CreateTexture2D(&d, nullptr, nv12->Out());
    if (FAILED(hr)) {
        VideoLog(this, tag, "failed to create video processor output texture for csc, 0x%08X", static_cast<u32>(hr));
        return VideoStatus::CaptureFailed;
    }
    // Both are unmapped on return, before the caller copies from the NV12 texture: Direct3D 11
    // does not let the GPU use a mapped resource.
    MappedTexture in, out;
    if (FAILED(in.Map(context, picture, D3D11_MAP_READ)) || FAILED(out.Map(context, nv12->Get(), D3D11_MAP_WRITE)))
        return VideoStatus::CaptureFailed;
    // The row pitches come from the mapping, as the driver may pad rows beyond the bytes of the
    // picture.
    if (!BgrxToNv12(static_cast<const u8*>(in.data.pData), in.data.RowPitch, static_cast<u8*>(out.data.pData),
                    out.data.RowPitch, width, height)) {
        VideoLog(this, tag, "failed to csc, %d", 995);
        return VideoStatus::CaptureFailed;
    }
    return VideoStatus::Ok;
}

void CVideoSourceHw::LogCaptureColor(ID3D11Texture2D* picture) {
    const u32 rgb = ReadTopLeftPixel(device, context, picture);
    const u8 r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // Both matrices are logged, so the later csc and scale lines can be compared with either to
    // see which one the conversion used.
    const ColorCheck bt601 = ExpectedYuv(r, g, b, false);
    const ColorCheck bt709 = ExpectedYuv(r, g, b, true);
    VideoLog(this, tag, "[Color] capt R-%02X%02X%02X (%02X%02X%02X, %02X%02X%02X)", r, g, b, bt601.y, bt601.u,
             bt601.v, bt709.y, bt709.u, bt709.v);
}

void CVideoSourceHw::ReportCursor(POINTL* cursorPos) const {
    // With the cursor hidden the position is left as the encoder gave it.
    CURSORINFO ci{};
    // GetCursorInfo fails unless the size is filled in beforehand.
    ci.cbSize = sizeof(ci);
    if (!cursorPos || !GetCursorInfo(&ci) || (ci.flags & CURSOR_SHOWING) == 0) return;
    // From desktop to encoded picture: with 5120 pixels scaled to 4096 the factor is 0.8, so a
    // cursor at screen x 0 on a desktop that starts at -1280 is reported at 1280 * 0.8 = 1024.
    const float sx = static_cast<float>(outputWidth) / static_cast<float>(captureWidth);
    const float sy = static_cast<float>(outputHeight) / static_cast<float>(captureHeight);
    cursorPos->x = static_cast<LONG>(sx * static_cast<float>(ci.ptScreenPos.x - captureRect.left));
    cursorPos->y = static_cast<LONG>(sy * static_cast<float>(ci.ptScreenPos.y - captureRect.top));
}

i32 CVideoSourceHw::CaptureOutput(CVideoCaptorHw* captor, ID3D11Texture2D* target) {
    const VideoOutputInfo& out = captor->output;
    // Not negative, since captureRect starts at the smallest left and top of the outputs in use.
    // An output at 0 on a desktop that starts at -1280 lands at x 1280 of the target.
    const u32 x = static_cast<u32>(out.left - captureRect.left);
    const u32 y = static_cast<u32>(out.top - captureRect.top);
    if (captor->device == device) return captor->Capture(target, x, y);

    // An output of another adapter: its picture crosses through system memory.
    D3D11_TEXTURE2D_DESC d = MakeTexture2DDesc(DXGI_FORMAT_B8G8R8A8_UNORM, out.width, out.height, D3D11_USAGE_STAGING,
                                               0, D3D11_CPU_ACCESS_READ);
    ComRef<ID3D11Texture2D> captured;
    if (FAILED(captor->device->CreateTexture2D(&d, nullptr, captured.Out()))) {
        VideoLog(this, tag, "failed to create captor texture");
        return VideoStatus::CaptorTextureFailed;
    }
    // Captured at (0, 0), because this texture covers just the one output; the offset is applied
    // in the final copy.
    const i32 code = captor->Capture(captured.Get(), 0, 0);
    // NoNewFrame leaves here as well, before anything is copied, so the target keeps this output's
    // last picture.
    if (code != VideoStatus::Ok) return code;
    // The same description serves for the second texture, now on the encoder's device and written
    // by the CPU instead of read.
    d.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ComRef<ID3D11Texture2D> crossed;
    if (FAILED(device->CreateTexture2D(&d, nullptr, crossed.Out()))) {
        VideoLog(this, tag, "failed to create encoder texture");
        return VideoStatus::EncoderTextureFailed;
    }
    {
        // The enclosing block ends both mappings before the copy below, which needs the crossed
        // texture unmapped.
        MappedTexture from, to;
        HRESULT hr = from.Map(captor->context, captured.Get(), D3D11_MAP_READ);
        if (FAILED(hr)) {
            VideoLog(this, tag, "failed to map captor texture, 0x%08X", static_cast<u32>(hr));
            return VideoStatus::CaptorMapFailed;
        }
        hr = to.Map(context, crossed.Get(), D3D11_MAP_WRITE);
        if (FAILED(hr)) {
            VideoLog(this, tag, "failed to map encoder texture, 0x%08X", static_cast<u32>(hr));
            return VideoStatus::EncoderMapFailed;
        }
        const auto* src = static_cast<const u8*>(from.data.pData);
        auto* dstBytes = static_cast<u8*>(to.data.pData);
        // Equal pitches allow one copy of the whole picture, padding included.
        if (from.data.RowPitch == to.data.RowPitch) {
            std::memcpy(dstBytes, src, static_cast<size_t>(from.data.RowPitch) * out.height);
        } else {
            // The smaller pitch stays inside both rows and still holds a full row of pixels: with
            // pitches of 7680 and 7936 for 1920 pixels, 7680 bytes are copied per row.
            const size_t row = std::min(from.data.RowPitch, to.data.RowPitch);
            for (u32 r = 0; r < out.height; ++r)
                std::memcpy(dstBytes + static_cast<size_t>(r) * to.data.RowPitch,
                            src + static_cast<size_t>(r) * from.data.RowPitch, row);
        }
    }
    // Left, top, front, then right, bottom, back; the last three are exclusive, so a depth of one
    // slice needs back 1.
    const D3D11_BOX box{0, 0, 0, out.width, out.height, 1};
    context->CopySubresourceRegion(target, 0, x, y, 0, crossed.Get(), 0, &box);
    return VideoStatus::Ok;
}
