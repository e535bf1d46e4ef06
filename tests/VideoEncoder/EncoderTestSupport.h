#pragma once
// What the encoder tests share: the source's side of a hardware encoder, the
// parameters of a plain set-up, and the check of a failed input.
#include <gtest/gtest.h>

#include <vector>

#include "DoZevivArerAz.h"
#include "VideoEncoder/IVideoEncoderEvent.h"
#include "VideoEncoder/VideoEncoderParams.h"
#include "VideoSource/StopFlag.h"

// Every access unit handed back with its times and QP, and every event. A
// test's own sink adds how it fills the input texture.

class EncodedOutputSink : public IVideoEncoderEvent {
public:
    i32 GetInputFrame(u8*, const StopFlag*) override { return VideoStatus::Failed; }
    void OnEncodedFrame(const u8* data, u32 size, u64 tStart, u64 tInput, i32 qp, const StopFlag*) override {
        outputs.push_back({std::vector<u8>(data, data + size), tStart, tInput, qp});
    }
    void OnEncoderEvent(i32 code) override { events.push_back(code); }

    struct Output {
        std::vector<u8> bytes;
        u64 tStart, tInput;
        i32 qp;
    };
    i32 answer = 0;
    std::vector<Output> outputs;
    std::vector<i32> events;
};

inline VideoEncoderParams Params(u32 codec, u32 width, u32 height, u32 chroma = VideoChroma::Yuv420) {
    VideoEncoderParams p;
    p.codec = codec;
    p.chroma = chroma;
    p.width = width;
    p.height = height;
    return p;
}

// A failed input ends the step and reaches the host once, as the sink's
// answer; not again while the source is stopping.
template <typename Encoder, typename Sink>
void ExpectFailedInputReportedUnlessStopping(Encoder& e, Sink& sink, StopFlag& stop) {
    sink.answer = VideoStatus::CaptureFailed;
    EXPECT_FALSE(e.Encode(&stop));
    EXPECT_EQ(sink.events, std::vector<i32>{VideoStatus::CaptureFailed});
    stop = true;
    EXPECT_FALSE(e.Encode(&stop));
    EXPECT_EQ(sink.events.size(), 1u);
}
