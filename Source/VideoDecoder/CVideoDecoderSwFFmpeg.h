#pragma once
// The software H.264 decoder on libavcodec. Pictures are reported in host
// memory: packed I420 (pitch width) for 4:2:0 streams, 32-bit B, G, R, 0 (pitch
// width x 4) for 4:4:4 streams.
#include "VideoDecoder/CVideoDecoder.h"

struct AVCodec;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

class CVideoDecoderSwFFmpeg : public CVideoDecoder {
public:
    CVideoDecoderSwFFmpeg(CVideoObject* owner, IVideoDecoderEvent* sink);
    ~CVideoDecoderSwFFmpeg() override;

    // Ok or DecodeFailed (closed afterwards).
    int Open(const VideoDecoderParams* params) override;
    // Ok, DecodeFailed or SizeChanged; at most one picture per call.
    int Decode(const u8* data, u32 size) override;
    // Releases everything the decoder holds; each pointer is null afterwards.
    void Close();

    const AVCodec* avDecoder = nullptr;
    AVCodecContext* avContext = nullptr;
    AVPacket* avPacket = nullptr;
    AVFrame* avFrame = nullptr;
    i32 firstFormat = 0;  // libavcodec pixel format of the first picture since Open

private:
    void ConvertPicture();
};
