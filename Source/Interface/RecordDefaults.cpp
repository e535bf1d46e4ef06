/*
 * Builds each create record by value-initialising it and then overwriting the fields whose default
 * differs, so fields not named here keep their initial value rather than an indeterminate one.
 */
#include "Interface/RecordDefaults.h"

VideoSourceParams DefaultVideoSourceParams() {
    VideoSourceParams p{};
    p.captureSourceType = 1;
    for (VideoOutputSelect& o : p.outputs) o.adapterIndex = SpecialAdapterId::EmptyOutput;
    p.adapterId = SpecialAdapterId::Unset;
    p.codec = VideoCodec::H264;
    p.chroma = VideoChroma::Yuv420;
    p.bitrateKbps = 10000;
    p.peakBitrateKbps = 15000;
    p.frameRate = 60;
    // The starting value lies inside the 10 to 40 limits set next.
    p.qp = 21;
    p.minQp = 10;
    p.maxQp = 40;
    p.gop = 0;
    p.minFrameRate = 5;
    p.test4K = 1;
    p.useDxgi = 1;
    p.gdiCaptureBltMode = CaptureBltMode::Auto;
    p.detectBlackScreen = 1;
    return p;
}

VideoPlayerParams DefaultVideoPlayerParams() {
    VideoPlayerParams p{};
    p.adapterId = SpecialAdapterId::Unset;
    for (VideoRenderTarget& t : p.targets) t.range = RenderRange{-1, -1, -1, -1};
    p.test4K = 1;
    p.lowLatency = 1;
    return p;
}
