#pragma once
// Base of the decoders. A player creates one, opens it and passes each encoded
// frame to Decode on the host's thread; every picture the decoder completes goes
// to sink->OnDecodedFrame inside that call. The function table reads type and
// the size of the last size change.
#include "Interface/CVideoObject.h"
#include "Interface/VcTypes.h"
#include "VideoDecoder/IVideoDecoderEvent.h"
#include "VideoDecoder/VideoDecoderParams.h"

class CVideoDecoder {
public:
    // The largest picture side a decoder takes: every picture size is checked
    // against it before a buffer is formed from it.
    static constexpr u32 kMaxSide = 16384;

    CVideoDecoder(u32 type, CVideoObject* owner, IVideoDecoderEvent* sink) : type(type), owner(owner), sink(sink) {}
    CVideoDecoder(const CVideoDecoder&) = delete;
    CVideoDecoder& operator=(const CVideoDecoder&) = delete;
    virtual ~CVideoDecoder();

    // Ok, or a failure status after which the owner deletes the decoder.
    virtual int Open(const VideoDecoderParams* params) = 0;
    // Ok when the input was consumed, SizeChanged (-305) when the stream's size no
    // longer matches width x height, or another status of the decoding range.
    virtual int Decode(const u8* data, u32 size) = 0;

    const u32 type;  // DecoderType
    CVideoObject* const owner;
    IVideoDecoderEvent* const sink;  // may be null: pictures are made and dropped
    u32 width = 0;
    u32 height = 0;
    u32 codec = 0;         // VideoCodec
    u32 chroma = 0;        // VideoChroma
    u32 outputFormat = 0;  // VideoPictureFormat of every picture reported
    u64 framesIn = 0;
    u64 framesOut = 0;
    u8* outputBuffer = nullptr;  // array new; never shrunk
    u32 outputBufferSize = 0;
    u32 changedWidth = 0;  // written only together with SizeChanged
    u32 changedHeight = 0;

protected:
    // Makes outputBuffer hold at least bytes; false (buffer unchanged) when the
    // size does not fit in 32 bits or memory runs out.
    bool EnsureOutputBuffer(u64 bytes);
    void FreeOutputBuffer();
    // The end of a successful Open: the stream's size, codec and chroma as
    // opened, and the format of the pictures it will report.
    void KeepOpened(const VideoDecoderParams& params, u32 pictureFormat);
};
