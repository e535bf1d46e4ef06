#pragma once
// Base of every encoder. A source creates one, configures it with Init and
// calls Encode in a loop on its encode thread; each Encode step pulls its input
// from the sink and hands every output back to it.
#include <atomic>

#include "Interface/CVideoObject.h"
#include "Interface/VideoLog.h"
#include "VideoEncoder/HwCodecUsable.h"
#include "VideoEncoder/IVideoEncoderEvent.h"
#include "VideoEncoder/VideoEncoderParams.h"
#include "VideoSource/StopFlag.h"

class CVideoEncoder {
public:
    CVideoEncoder(u32 type, const CVideoObject* owner, IVideoEncoderEvent* sink)
        : type(type), owner(owner), sink(sink) {}
    CVideoEncoder(const CVideoEncoder&) = delete;
    CVideoEncoder& operator=(const CVideoEncoder&) = delete;
    // Each encoder's destructor releases what its Init acquired.
    virtual ~CVideoEncoder() = default;

    // Tears down an earlier configuration first; true when ready, and only then
    // is the record copied into params. A null record or sink fails.
    virtual bool Init(const VideoEncoderParams* params) = 0;
    // One step; false ends the source's encode loop.
    virtual bool Encode(const StopFlag* stop) = 0;

    const u32 type;  // EncoderType
    const CVideoObject* const owner;
    IVideoEncoderEvent* const sink;
    VideoEncoderParams params;
    // Set by the source's host thread, read and cleared by the next step.
    std::atomic<bool> forceKeyFrame{false};
    // Kept by the hardware encoders: pictures handed to the engine, outputs handed on.
    std::atomic<u64> framesSubmitted{0};
    std::atomic<u64> framesOutput{0};

protected:
    // Reads and clears a key-frame request at once, so a request made while the
    // step runs is seen by this step or the next, never lost.
    bool TakeKeyFrameRequest() { return forceKeyFrame.exchange(false); }
    // The end of a step whose input call answered code (not 0): the code goes
    // to the host unless the source is stopping. Answers false.
    bool InputFailed(i32 code, const StopFlag* stop) {
        if (!Stopping(stop) && sink) sink->OnEncoderEvent(code);
        return false;
    }
    // What the Inits of the runtime-driven hardware encoders share: the counters
    // start afresh (so the first picture of every configuration is an IDR
    // picture), the set-up runs guarded against exceptions from the runtime,
    // and a set-up that fails is torn down and clears this configuration's
    // hardware flags. Only a ready encoder copies the record.
    template <class Steps, class Teardown>
    bool InitGuarded(const VideoEncoderParams* p, HwVendor vendor, const char* tag, Steps steps, Teardown teardown) {
        teardown();
        framesSubmitted = 0;
        framesOutput = 0;
        if (!p) return false;
        bool ready = false;
        if (sink) {
            try {
                ready = steps(*p);
            } catch (...) {
                VideoLog(owner, tag, "failed to init, exception in the runtime");
                ready = false;
            }
        }
        if (!ready) {
            teardown();
            ClearHwCodec(vendor, HwDirection::Encode, p->codec, p->chroma);
            return false;
        }
        params = *p;
        return true;
    }
};

// Names of codecs and chromas in log lines.
const char* CodecName(u32 codec);    // "H264", "H265", "RAW", else "Unknown"
const char* ChromaName(u32 chroma);  // "420", "444", else "Unknown"
