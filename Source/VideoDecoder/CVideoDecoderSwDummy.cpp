/*
 * Checks the format and size once in Open, then passes each input buffer straight to the sink
 * without copying it.
 */
#include "VideoDecoder/CVideoDecoderSwDummy.h"

#include "DoZevivArerAz.h"

CVideoDecoderSwDummy::CVideoDecoderSwDummy(CVideoObject* owner, IVideoDecoderEvent* sink)
    : CVideoDecoder(DecoderType::PassThrough, owner, sink) {}

int CVideoDecoderSwDummy::Open(const VideoDecoderParams* params) {
    if (!params || params->codec != VideoCodec::Raw || params->chroma != VideoChroma::Yuv444)
        return VideoStatus::DecodeFailed;
    if (params->width == 0 || params->height == 0 || params->width > kMaxSide || params->height > kMaxSide)
        return VideoStatus::DecodeFailed;
    KeepOpened(*params, VideoPictureFormat::Bgrx);
    return VideoStatus::Ok;
}

int CVideoDecoderSwDummy::Decode(const u8* data, u32 size) {
    if (!data || size == 0) return VideoStatus::DecodeFailed;
    // Computed in 64 bits so that large sides cannot wrap the product. A 1920 x 1080 picture needs
    // 8,294,400 bytes; surplus bytes are ignored.
    if (u64{size} < u64{width} * height * 4) return VideoStatus::DecodeFailed;
    if (sink) sink->OnDecodedFrame(data, width * 4);
    return VideoStatus::Ok;
}
