/*
 * Encodes Direct3D 11 pictures through AMD's AMF runtime. Init builds the chain of factory,
 * context and encoder component, sets the codec's properties and starts the component; a failure
 * anywhere tears the chain down again. Each Encode then allocates a surface, lets the sink draw
 * into its texture, submits it and polls for an output, which Deliver passes back to the sink with
 * its timing and QP. The surface format and size used per picture must match those the component
 * was started with.
 */
#include "VideoEncoder/CVideoEncoderHwAmd.h"

#include "Interface/VideoLog.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "WinKernel.h"

namespace {

constexpr const char* kTag = "EncAmd";
// 0x220000 is 2228224, so 1920x1080 (2073600 pixels) stays below it and 2560x1440 (3686400) lies
// above.
constexpr u32 kLargePicture = 0x220000;  // pixels above which the high profile and tier are asked for

// Numbers that name the failing call in the set-up log lines.
enum : int {
    kCallFactory = 3,
    kCallContext = 4,
    kCallDx11 = 5,
    kCallComponent = 6,
    // Rows are counted separately for each codec: 109 in the log is the target bitrate for H264
    // but the QP of P pictures for H265.
    kCallProperty = 100,  // + the property's row
    kCallInit = 7,
};

// Raw performance-counter ticks, not milliseconds; a difference becomes time only with the
// counter's frequency.
u64 Now() {
    LARGE_INTEGER t{};
    QueryPerformanceCounter(&t);
    return static_cast<u64>(t.QuadPart);
}

}  // namespace

CVideoEncoderHwAmd::CVideoEncoderHwAmd(ID3D11Device* device, ID3D11DeviceContext* context,
                                       const CVideoObject* owner, IVideoEncoderEvent* sink)
    : CVideoEncoder(2, owner, sink), device(device), context(context) {}

// The base destructor cannot do this, because by then the AMF members of this class are gone.
CVideoEncoderHwAmd::~CVideoEncoderHwAmd() { Terminate(); }

// Releases in the reverse order of creation: the encoder before the context it was made from, and
// the factory helper last, because it unloads the library that holds the code of both. It also
// runs before the first set-up and after a partial one, when some of these objects do not exist.
void CVideoEncoderHwAmd::Terminate() {
    AMFTerminateAndRelease(amfEncoder);
    AMFTerminateAndRelease(amfContext);
    factoryHelper.Terminate();
}

bool CVideoEncoderHwAmd::Init(const VideoEncoderParams* p) {
    return InitGuarded(p, HwVendor::Amd, kTag, [this](const VideoEncoderParams& q) { return InitSteps(q); },
                       [this] { Terminate(); });
}

// Stops at the first failing step and leaves what was built so far to InitGuarded, which calls
// Terminate on a false answer. Each runtime failure logs the AMF result and a number for the call
// that gave it.
bool CVideoEncoderHwAmd::InitSteps(const VideoEncoderParams& p) {
    const int flag = HwCodecIndex(HwVendor::Amd, HwDirection::Encode, p.codec, p.chroma);
    // A negative index means the codec and chroma pair has no entry for this vendor; the next
    // check covers pairs that have one but are not marked usable. The two log lines keep these
    // cases apart.
    if (flag < 0) {
        VideoLog(owner, kTag, "not support %s-%s", CodecName(p.codec), ChromaName(p.chroma));
        return false;
    }
    if (!IsHwCodecUsable(HwVendor::Amd, HwDirection::Encode, p.codec, p.chroma)) {
        VideoLog(owner, kTag, "pre-detect, not support %s-%s", CodecName(p.codec), ChromaName(p.chroma));
        return false;
    }
    AMF_RESULT r = factoryHelper.Init();
    if (r != AMF_OK || !factoryHelper.GetFactory()) {
        VideoLog(owner, kTag, "failed to init amf factory, 0x%08X, %d", static_cast<u32>(r), kCallFactory);
        return false;
    }
    // CreateContext overwrites the pointer, so a context still held has to be released first.
    if (amfContext) {
        amfContext->Release();
        amfContext = nullptr;
    }
    r = factoryHelper.GetFactory()->CreateContext(&amfContext);
    if (r != AMF_OK || !amfContext) {
        VideoLog(owner, kTag, "failed to init amf context, 0x%08X, %d", static_cast<u32>(r), kCallContext);
        return false;
    }
    r = amfContext->InitDX11(device, AMF_DX11_1);
    if (r != AMF_OK) {
        VideoLog(owner, kTag, "failed to init amf with d3d11, 0x%08X, %d", static_cast<u32>(r), kCallDx11);
        return false;
    }
    // Codec 1 is H265; any other value that passed the checks above is set up as H264.
    const bool hevc = p.codec == 1;
    r = factoryHelper.GetFactory()->CreateComponent(amfContext, hevc ? AMFVideoEncoder_HEVC : AMFVideoEncoderVCE_AVC,
                                                    &amfEncoder);
    if (r != AMF_OK || !amfEncoder) {
        VideoLog(owner, kTag,
                 hevc ? "failed to init amf encoder, unsupport H265, 0x%08X, %d"
                      : "failed to init amf encoder, unsupport h264, 0x%08X, %d",
                 static_cast<u32>(r), kCallComponent);
        return false;
    }
    // Properties go in before the component's Init, because static ones such as usage and profile
    // cannot be changed after it.
    if (!(hevc ? SetHevcProperties(p) : SetAvcProperties(p))) return false;
    r = amfEncoder->Init(static_cast<AMF_SURFACE_FORMAT>(surfaceFormat), static_cast<amf_int32>(p.width),
                         static_cast<amf_int32>(p.height));
    if (r != AMF_OK) {
        VideoLog(owner, kTag, "failed to init amf encoder, 0x%08X, %d", static_cast<u32>(r), kCallInit);
        return false;
    }
    return true;
}

// Sets one property and logs a refusal with the row number in call. The frame size rows pass
// resolution as true, so that the log names the picture size as the cause.
bool CVideoEncoderHwAmd::SetChecked(const WCHAR* name, const AMFVariantStruct& value, int call, bool resolution) {
    const AMF_RESULT r = amfEncoder->SetProperty(name, value);
    if (r == AMF_OK) return true;
    VideoLog(owner, kTag,
             resolution ? "failed to init amf encoder, unsupport resolution, 0x%08X, %d"
                        : "failed to init amf encoder, 0x%08X, %d",
             static_cast<u32>(r), call);
    return false;
}

bool CVideoEncoderHwAmd::SetChecked(const WCHAR* name, amf_int64 value, int call) {
    // A variant that holds an integer owns no memory, so it needs no clear.
    AMFVariantStruct v;
    AMFVariantInit(&v);
    AMFVariantAssignInt64(&v, value);
    return SetChecked(name, v, call);
}

// Sets the encoder's maximum of reference frames to the smallest count its capabilities report: a
// reported minimum of 1 gives a maximum of 1. It answers nothing, because set-up goes on with the
// runtime's own count when a step here fails.
void CVideoEncoderHwAmd::SetReferenceFrames(const WCHAR* capName, const WCHAR* name) {
    AMFCaps* caps = nullptr;
    if (amfEncoder->GetCaps(&caps) != AMF_OK || !caps) return;
    AMFVariantStruct v;
    AMFVariantInit(&v);
    if (caps->GetProperty(capName, &v) == AMF_OK && AMFVariantChangeType(&v, &v, AMF_VARIANT_INT64) == AMF_OK)
        amfEncoder->SetProperty(name, v);  // the runtime picks its own count when this is refused
    AMFVariantClear(&v);
    caps->Release();
}

bool CVideoEncoderHwAmd::SetAvcProperties(const VideoEncoderParams& p) {
    // Widened before multiplying, as a 32-bit product could wrap: 65536 * 65536 would become 0 and
    // count as small.
    const bool large = static_cast<u64>(p.width) * p.height > kLargePicture;
    AMFVariantStruct v;
    AMFVariantInit(&v);
    AMFVariantAssignBool(&v, true);
    // Usage comes first because it loads a whole set of defaults, which would replace values set
    // before it. The chain stops at the first refusal, so the log names exactly one row.
    if (!SetChecked(AMF_VIDEO_ENCODER_USAGE, AMF_VIDEO_ENCODER_USAGE_LOW_LATENCY, kCallProperty + 1) ||
        !SetChecked(AMF_VIDEO_ENCODER_FULL_RANGE_COLOR, v, kCallProperty + 2) ||
        !SetChecked(AMF_VIDEO_ENCODER_RATE_CONTROL_METHOD,
                    AMF_VIDEO_ENCODER_RATE_CONTROL_METHOD_PEAK_CONSTRAINED_VBR, kCallProperty + 3) ||
        !SetChecked(AMF_VIDEO_ENCODER_B_PIC_PATTERN, 0, kCallProperty + 4) ||
        !SetChecked(AMF_VIDEO_ENCODER_QUALITY_PRESET, AMF_VIDEO_ENCODER_QUALITY_PRESET_SPEED, kCallProperty + 5))
        return false;
    // Smaller pictures keep the profile and level that the runtime chose.
    if (large && (!SetChecked(AMF_VIDEO_ENCODER_PROFILE, AMF_VIDEO_ENCODER_PROFILE_HIGH, kCallProperty + 6) ||
                  !SetChecked(AMF_VIDEO_ENCODER_PROFILE_LEVEL, 51, kCallProperty + 7) ||
                  !SetChecked(AMF_VIDEO_ENCODER_B_PIC_PATTERN, 0, kCallProperty + 8)))
        return false;
    // The record counts in kilobits and AMF in bits: 20000 becomes 20000000. The cast comes first
    // because 5000000 * 1000 no longer fits in 32 bits.
    if (!SetChecked(AMF_VIDEO_ENCODER_TARGET_BITRATE, static_cast<amf_int64>(p.bitrateKbps) * 1000,
                    kCallProperty + 9) ||
        !SetChecked(AMF_VIDEO_ENCODER_PEAK_BITRATE, static_cast<amf_int64>(p.peakBitrateKbps) * 1000,
                    kCallProperty + 10))
        return false;
    // v is reused for a size and then a rate; the bool, size and rate it holds are plain values,
    // so nothing has to be freed in between.
    AMFVariantAssignSize(&v, AMFConstructSize(static_cast<amf_int32>(p.width), static_cast<amf_int32>(p.height)));
    if (!SetChecked(AMF_VIDEO_ENCODER_FRAMESIZE, v, kCallProperty + 11, true)) return false;
    // The rate is a fraction, so 60 frames a second is given as 60/1.
    AMFVariantAssignRate(&v, AMFConstructRate(p.frameRate, 1));
    if (!SetChecked(AMF_VIDEO_ENCODER_FRAMERATE, v, kCallProperty + 12) ||
        !SetChecked(AMF_VIDEO_ENCODER_QP_I, p.qp, kCallProperty + 13) ||
        !SetChecked(AMF_VIDEO_ENCODER_QP_P, p.qp, kCallProperty + 14) ||
        !SetChecked(AMF_VIDEO_ENCODER_MIN_QP, p.minQp, kCallProperty + 15) ||
        !SetChecked(AMF_VIDEO_ENCODER_MAX_QP, p.maxQp, kCallProperty + 16) ||
        !SetChecked(AMF_VIDEO_ENCODER_IDR_PERIOD, p.gop, kCallProperty + 17))
        return false;
    SetReferenceFrames(AMF_VIDEO_ENCODER_CAP_MIN_REFERENCE_FRAMES, AMF_VIDEO_ENCODER_MAX_NUM_REFRAMES);
    return true;
}

// Answers the bare result, without a log line, because its two callers log different row numbers.
AMF_RESULT CVideoEncoderHwAmd::SetHevcTier(amf_int64 tier) {
    return amfEncoder->SetProperty(AMF_VIDEO_ENCODER_HEVC_TIER, tier);
}

bool CVideoEncoderHwAmd::SetHevcProperties(const VideoEncoderParams& p) {
    const bool large = static_cast<u64>(p.width) * p.height > kLargePicture;
    if (!SetChecked(AMF_VIDEO_ENCODER_HEVC_USAGE, AMF_VIDEO_ENCODER_USAGE_LOW_LATENCY, kCallProperty + 1) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_RATE_CONTROL_METHOD,
                    AMF_VIDEO_ENCODER_RATE_CONTROL_METHOD_PEAK_CONSTRAINED_VBR, kCallProperty + 2) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_QUALITY_PRESET, AMF_VIDEO_ENCODER_HEVC_QUALITY_PRESET_SPEED,
                    kCallProperty + 3) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_TARGET_BITRATE, static_cast<amf_int64>(p.bitrateKbps) * 1000,
                    kCallProperty + 4) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_PEAK_BITRATE, static_cast<amf_int64>(p.peakBitrateKbps) * 1000,
                    kCallProperty + 5))
        return false;
    AMFVariantStruct v;
    AMFVariantInit(&v);
    AMFVariantAssignSize(&v, AMFConstructSize(static_cast<amf_int32>(p.width), static_cast<amf_int32>(p.height)));
    if (!SetChecked(AMF_VIDEO_ENCODER_HEVC_FRAMESIZE, v, kCallProperty + 6, true)) return false;
    AMFVariantAssignRate(&v, AMFConstructRate(p.frameRate, 1));
    if (!SetChecked(AMF_VIDEO_ENCODER_HEVC_FRAMERATE, v, kCallProperty + 7) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_QP_I, p.qp, kCallProperty + 8) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_QP_P, p.qp, kCallProperty + 9) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_MIN_QP_I, p.minQp, kCallProperty + 10) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_MIN_QP_P, p.minQp, kCallProperty + 11) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_MAX_QP_I, p.maxQp, kCallProperty + 12) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_MAX_QP_P, p.maxQp, kCallProperty + 13) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_GOP_SIZE, p.gop, kCallProperty + 14) ||
        !SetChecked(AMF_VIDEO_ENCODER_HEVC_NUM_GOPS_PER_IDR, 1, kCallProperty + 15))
        return false;
    // Headers aligned to the GOP need a GOP length, so a gop of 0 leaves the runtime's insertion
    // mode alone.
    if (p.gop != 0 && !SetChecked(AMF_VIDEO_ENCODER_HEVC_HEADER_INSERTION_MODE,
                                  AMF_VIDEO_ENCODER_HEVC_HEADER_INSERTION_MODE_GOP_ALIGNED, kCallProperty + 16))
        return false;
    if (!SetChecked(AMF_VIDEO_ENCODER_HEVC_PROFILE, AMF_VIDEO_ENCODER_HEVC_PROFILE_MAIN, kCallProperty + 17))
        return false;
    // The main tier is set for every size; a large picture is raised to the high tier after the
    // level is in place. A 1920x1080 picture therefore ends in main and a 2560x1440 one in high.
    AMF_RESULT r = SetHevcTier(AMF_VIDEO_ENCODER_HEVC_TIER_MAIN);
    if (r != AMF_OK) {
        VideoLog(owner, kTag, "failed to init amf encoder, 0x%08X, %d", static_cast<u32>(r), kCallProperty + 18);
        return false;
    }
    if (!SetChecked(AMF_VIDEO_ENCODER_HEVC_PROFILE_LEVEL, 153, kCallProperty + 19)) return false;
    if (large && (r = SetHevcTier(AMF_VIDEO_ENCODER_HEVC_TIER_HIGH)) != AMF_OK) {
        VideoLog(owner, kTag, "failed to init amf encoder, 0x%08X, %d", static_cast<u32>(r), kCallProperty + 20);
        return false;
    }
    SetReferenceFrames(AMF_VIDEO_ENCODER_HEVC_CAP_MIN_REFERENCE_FRAMES, AMF_VIDEO_ENCODER_HEVC_MAX_NUM_REFRAMES);
    return true;
}

// Without a finished Init it answers false and sends no event. An exception from the runtime is
// caught here, so it ends the source's encode loop with an event instead of leaving the encode
// thread.
bool CVideoEncoderHwAmd::Encode(const StopFlag* stop) {
    if (!amfContext || !amfEncoder || !sink) return false;
    try {
        return EncodeSteps(stop);
    } catch (...) {
        VideoLog(owner, kTag, "failed to encode, exception in the runtime");
        sink->OnEncoderEvent(-200);  // EncoderFailed
        return false;
    }
}

// One picture in and at most one output out, on the calling thread. Failures to get a surface or
// to submit send their own code, while a stop seen during either wait ends the step without an
// event.
bool CVideoEncoderHwAmd::EncodeSteps(const StopFlag* stop) {
    const u64 tStart = Now();
    const bool hevc = params.codec == 1;
    AMFHeld<AMFSurface> held;
    AMF_RESULT r = amfContext->AllocSurface(AMF_MEMORY_DX11, static_cast<AMF_SURFACE_FORMAT>(surfaceFormat),
                                            static_cast<amf_int32>(params.width),
                                            static_cast<amf_int32>(params.height), &held.p);
    AMFSurface* const surface = held.p;
    if (r != AMF_OK || !surface) {
        sink->OnEncoderEvent(-201);  // NoInputSurface
        return false;
    }
    // The surface was allocated in DX11 memory, so the native handle of its first plane is a
    // Direct3D 11 texture; the cast relies on that memory type.
    AMFPlane* plane = surface->GetPlaneAt(0);
    auto* texture = plane ? static_cast<ID3D11Texture2D*>(plane->GetNative()) : nullptr;
    if (!texture) {
        sink->OnEncoderEvent(-201);
        return false;
    }
    POINTL cursor{};
    const i32 got = sink->GetInputTexture(texture, &cursor, stop);
    // Nothing has been submitted yet and the key-frame request is still untouched, so it stays
    // pending.
    if (got != 0) return InputFailed(got, stop);
    const u64 tInput = Now();
    // Taken into a variable first: inside the condition below, the first picture would skip the
    // call and leave the request set, which would force a second IDR picture.
    const bool keyRequest = TakeKeyFrameRequest();
    if (framesSubmitted == 0 || keyRequest)
        surface->SetProperty(hevc ? AMF_VIDEO_ENCODER_HEVC_FORCE_PICTURE_TYPE : AMF_VIDEO_ENCODER_FORCE_PICTURE_TYPE,
                             AMF_VIDEO_ENCODER_PICTURE_TYPE_IDR);
    {
        // Asked for on each surface, so that the output carries the QP that Deliver looks up.
        AMFVariantStruct v;
        AMFVariantInit(&v);
        AMFVariantAssignBool(&v, true);
        surface->SetProperty(hevc ? AMF_VIDEO_ENCODER_HEVC_STATISTICS_FEEDBACK : AMF_VIDEO_ENCODER_STATISTICS_FEEDBACK,
                             v);
    }
    // A full input queue is retried each millisecond until the source stops.
    while ((r = amfEncoder->SubmitInput(surface)) == AMF_INPUT_FULL) {
        if (Stopping(stop)) return false;
        Sleep(1);
    }
    if (r != AMF_OK) {
        sink->OnEncoderEvent(-202);  // SubmitFailed
        return false;
    }
    // Counts accepted pictures only, so it stays 0 until the engine has taken the first IDR
    // picture.
    ++framesSubmitted;
    // Likewise an output that is not ready yet.
    AMFHeld<AMFData> data;
    while ((r = amfEncoder->QueryOutput(&data.p)) == AMF_REPEAT) {
        // QueryOutput writes a new pointer on each try, so a reference left from the last try is
        // released and cleared first.
        if (data.p) data.p->Release();
        data.p = nullptr;
        if (Stopping(stop)) return false;
        Sleep(1);
    }
    // A step that yields no output still answers true, and the source goes on with the next
    // picture.
    if (r != AMF_EOF && data.p) Deliver(data.p, tStart, tInput, stop);
    return true;
}

// Hands one output to the sink. Data that does not offer the buffer interface is dropped without
// an event and is not counted.
void CVideoEncoderHwAmd::Deliver(AMFData* data, u64 tStart, u64 tInput, const StopFlag* stop) {
    AMFHeld<AMFBuffer> held;
    if (AMFQuery(data, &held.p) != AMF_OK || !held.p) return;
    AMFBuffer* const buffer = held.p;
    const WCHAR* qpName =
        params.codec == 1 ? AMF_VIDEO_ENCODER_HEVC_STATISTIC_FRAME_QP : AMF_VIDEO_ENCODER_STATISTIC_FRAME_QP;
    // -1 tells the sink that the output carries no QP property; an empty or unconvertible value
    // gives 0 instead.
    i32 qp = -1;
    if (buffer->HasProperty(qpName)) {
        AMFVariantStruct v;
        AMFVariantInit(&v);
        buffer->GetProperty(qpName, &v);
        if (v.type == AMF_VARIANT_EMPTY) {
            qp = 0;
        } else if (v.type == AMF_VARIANT_INT64) {
            // Keeps the low 32 bits: 0x10000001B would become 27.
            qp = static_cast<i32>(static_cast<u32>(static_cast<u64>(v.int64Value)));
        } else {
            // Other types, such as a floating-point QP, are converted into a second variant, which
            // is cleared separately from v.
            AMFVariantStruct n;
            AMFVariantInit(&n);
            qp = AMFVariantChangeType(&n, &v, AMF_VARIANT_INT64) == AMF_OK ? static_cast<i32>(n.int64Value) : 0;
            AMFVariantClear(&n);
        }
        AMFVariantClear(&v);
    }
    // Counted before the call, so a sink that reads the counter finds this output included.
    ++framesOutput;
    // The bytes are not copied here; the pointer leads into the AMF buffer, which must stay
    // referenced until the sink returns.
    sink->OnEncodedFrame(static_cast<const u8*>(buffer->GetNative()), static_cast<u32>(buffer->GetSize()), tStart,
                         tInput, qp, stop);
}
