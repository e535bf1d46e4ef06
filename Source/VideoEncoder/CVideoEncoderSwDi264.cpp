/*
 * Encodes H.264 in software through di264.dll, which is loaded at run time from beside the
 * executable. Init binds the library's functions, opens an instance and allocates a sample and an
 * input buffer; any failure on the way goes through Terminate, so the encoder is either complete
 * or empty. Encode has the source fill the input buffer, copies it into the sample's planes,
 * encodes it and passes the bytes to the sink. The instance handle tells whether the encoder is
 * ready.
 */
#include "VideoEncoder/CVideoEncoderSwDi264.h"

#include <cstring>
#include <new>
#include <string>

#include "DoZevivArerAz.h"
#include "Helper/LibraryBesideExecutable.h"
#include "Interface/StringUtils.h"
#include "Interface/VideoLog.h"
#include "VideoSource/SourceTime.h"

namespace {

// Tag that each log line of this encoder carries.
constexpr const char* kTag = "EncDi264";

// Low latency for screen pictures: no look-ahead or B pictures, slices that fit
// a packet.
constexpr const char* kOptions420 =
    "bframes=0:rc-lookahead=0:sync-lookahead=0:sliced-threads=0:qpmin=%u:qpmax=%u:partitions=i8x8,i4x4:"
    "slice-max-size=10000:cabac=0:scenecut=40:8x8dct=1:boost-qpoffset=0:rc-needcost=0:ratetol=10:"
    "fast-decide-pskip=0";
// The same options with a chroma QP offset added. Both strings take the minimum and maximum QP, in
// that order, as unsigned numbers.
constexpr const char* kOptions444 =
    "bframes=0:rc-lookahead=0:sync-lookahead=0:sliced-threads=0:qpmin=%u:qpmax=%u:partitions=i8x8,i4x4:"
    "slice-max-size=10000:cabac=0:scenecut=40:8x8dct=1:boost-qpoffset=0:rc-needcost=0:ratetol=10:"
    "fast-decide-pskip=0:chroma-qp-offset=2";

// No periodic IDR picture: only key-frame requests make one.
constexpr i32 kNoKeyInterval = 0x4FFFFFFF;

}  // namespace

CVideoEncoderSwDi264::CVideoEncoderSwDi264(const CVideoObject* owner, IVideoEncoderEvent* sink)
    : CVideoEncoder(EncoderType::Di264, owner, sink) {}

CVideoEncoderSwDi264::~CVideoEncoderSwDi264() { Terminate(); }

// Handles every stage of a partly finished Init, since each member is tested or may be null. The
// library is unloaded last, because the close and free functions called above lie inside it.
void CVideoEncoderSwDi264::Terminate() {
    // The instance goes before the configuration it was opened with.
    if (di264Handle && di264Close) di264Close(di264Handle);
    di264Handle = nullptr;
    delete di264Config;
    di264Config = nullptr;
    if (di264Sample) {
        if (di264SampleFree) di264SampleFree(di264Sample);
        delete di264Sample;
    }
    di264Sample = nullptr;
    delete[] inputBuffer;
    inputBuffer = nullptr;
    di264ConfigDefault = nullptr;
    di264Open = nullptr;
    di264EncodeFrame = nullptr;
    di264Close = nullptr;
    di264SampleAlloc = nullptr;
    di264SampleFree = nullptr;
    if (di264Module) FreeLibrary(di264Module);
    di264Module = nullptr;
}

bool CVideoEncoderSwDi264::Init(const VideoEncoderParams* p) {
    // Starts from an empty state, so a second Init neither leaks the first instance nor keeps its
    // function pointers.
    Terminate();
    if (!p || !sink) return false;
    if (p->codec != VideoCodec::H264) {
        VideoLog(owner, kTag, "not support %s-%s", CodecName(p->codec), ChromaName(p->chroma));
        return false;
    }
    const bool is444 = p->chroma == VideoChroma::Yuv444;
    bool pathAvailable = false;
    di264Module = LoadLibraryBesideExecutable(u"di264.dll", &pathAvailable);
    if (!di264Module) {
        // Logs only when a path was available for the load to fail on.
        if (pathAvailable) VideoLog(owner, kTag, "failed to load di264 dll");
        Terminate();
        return false;
    }
    // The first missing function ends the chain and the set-up with it, so Encode and the rest of
    // Init can call these pointers without testing them.
    if (!BindEntryPoint(di264Module, "di264encoder_config_default", &di264ConfigDefault) ||
        !BindEntryPoint(di264Module, "di264encoder_open_1201", &di264Open) ||
        !BindEntryPoint(di264Module, "di264encoder_encode_frame", &di264EncodeFrame) ||
        !BindEntryPoint(di264Module, "di264encoder_close", &di264Close) ||
        !BindEntryPoint(di264Module, "di264_video_sample_alloc", &di264SampleAlloc) ||
        !BindEntryPoint(di264Module, "di264_video_sample_free", &di264SampleFree)) {
        Terminate();
        return false;
    }
    di264Config = new (std::nothrow) Di264Config{};
    if (!di264Config) {
        Terminate();
        return false;
    }
    // The defaults are written over the whole configuration, so the assignments below have to
    // follow this call.
    di264ConfigDefault(di264Config);
    Di264Config& c = *di264Config;
    c.preset = "ultrafast";
    c.tune = "zerolatency,screen";
    c.width = static_cast<i32>(p->width);
    c.height = static_cast<i32>(p->height);
    c.colorSpace = DI264_CSP_I420;
    c.annexB = 1;
    c.rateFactor = static_cast<float>(p->qp);
    c.vbvMaxRateKbps = static_cast<i32>(p->peakBitrateKbps);
    // Half the peak rate in kbit is half a second's worth: a peak of 8000 kbit/s gives a buffer of
    // 4000 kbit.
    c.vbvBufferKbit = static_cast<i32>(p->peakBitrateKbps / 2);
    c.fpsNum = static_cast<i32>(p->frameRate);
    c.fpsDen = 1;
    // One tick of the time base lasts one picture, 1/30 s at 30 pictures a second, so Encode only
    // has to add 1 to pts each time.
    c.timebaseNum = 1;
    c.timebaseDen = static_cast<i32>(p->frameRate);
    c.keyIntMax = kNoKeyInterval;
    c.threads = 1;

    std::string options;
    if (p->chroma == VideoChroma::Yuv420) {
        StringFormat(&options, kOptions420, p->minQp, p->maxQp);
    } else if (is444) {
        StringFormat(&options, kOptions444, p->minQp, p->maxQp);
        // 4:4:4 input goes in as packed 32-bit pixels in a single plane. Encode chooses its way of
        // copying by this field, and it must be set before the instance is opened.
        c.colorSpace = DI264_CSP_BGRX;
    }
    i32 error = 0;
    di264Handle = di264Open(di264Config, options.c_str(), &error);
    // An error code counts as failure even when a handle came back; Terminate then closes that
    // handle.
    if (!di264Handle || error != 0) {
        Terminate();
        return false;
    }
    // The sample's planes are the library's; without them no picture can go in.
    di264Sample = new (std::nothrow) Di264Sample{};
    if (!di264Sample || di264SampleAlloc(di264Sample, c.colorSpace, c.width, c.height) != 0 ||
        !di264Sample->plane[0] || (!is444 && (!di264Sample->plane[1] || !di264Sample->plane[2]))) {
        Terminate();
        return false;
    }
    const u64 pixels = u64{p->width} * p->height;
    // For 1920 x 1080 this is 8,294,400 bytes in 4:4:4 and 3,110,400 in 4:2:0. The count is held
    // in 64 bits so that the product cannot wrap.
    inputBuffer = new (std::nothrow) u8[is444 ? pixels * 4 : pixels * 3 / 2];
    if (!inputBuffer) {
        Terminate();
        return false;
    }
    params = *p;
    return true;
}

// Runs one picture from input to output within the call. Without an open instance it answers false
// and sends no event.
bool CVideoEncoderSwDi264::Encode(const StopFlag* stop) {
    if (!di264Handle) return false;  // not ready
    const u64 tStart = CounterNow();
    const i32 input = sink->GetInputFrame(inputBuffer, stop);
    if (input != 0) return InputFailed(input, stop);
    const u64 tInput = CounterNow();
    // The sample is reused, so the type is set back for each picture; otherwise one key-frame
    // request would make every later picture a key picture.
    di264Sample->type = DI264_TYPE_AUTO;
    if (TakeKeyFrameRequest()) di264Sample->type = DI264_TYPE_KEY;
    const u64 pixels = u64{params.width} * params.height;
    if (di264Config->colorSpace == DI264_CSP_BGRX) {
        std::memcpy(di264Sample->plane[0], inputBuffer, pixels * 4);
    } else {
        // The buffer holds the three planes one after another: for 1920 x 1080, 2,073,600 bytes of
        // luma, then 518,400 for each chroma plane, which has half the width and half the height.
        std::memcpy(di264Sample->plane[0], inputBuffer, pixels);
        std::memcpy(di264Sample->plane[1], inputBuffer + pixels, pixels / 4);
        std::memcpy(di264Sample->plane[2], inputBuffer + pixels + pixels / 4, pixels / 4);
    }
    Di264Sample output{};
    // Advanced before each call so that no two pictures of an instance share a time stamp.
    ++di264Sample->pts;
    Di264Nal* nals = nullptr;
    i32 nalCount = 0;
    const i32 result = di264EncodeFrame(di264Handle, &nals, &nalCount, di264Sample, &output);
    // A negative result is an error, and it is reported only when no stop was asked for.
    if (result < 0) {
        if (!Stopping(stop)) sink->OnEncoderEvent(VideoStatus::EncoderFailed);
        return false;
    }
    // A positive result is the byte count of the whole picture. It is sent as one block from the
    // first unit's payload, which relies on the units lying one after another in memory. Zero
    // means there is no output for this call, which still counts as success.
    if (result > 0 && nals) sink->OnEncodedFrame(nals[0].payload, static_cast<u32>(result), tStart, tInput, 0, stop);
    return true;
}
