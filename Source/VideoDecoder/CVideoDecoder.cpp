/*
 * Grows the picture buffer shared by the derived decoders and stores the stream settings that a
 * successful Open leaves for Decode.
 */
#include "VideoDecoder/CVideoDecoder.h"

#include <new>

CVideoDecoder::~CVideoDecoder() { FreeOutputBuffer(); }

bool CVideoDecoder::EnsureOutputBuffer(u64 bytes) {
    if (bytes > UINT32_MAX) return false;
    if (outputBuffer && outputBufferSize >= bytes) return true;
    // Allocated before the old block is freed, so a failure keeps the old one; its bytes are not
    // carried over.
    u8* buffer = new (std::nothrow) u8[bytes];
    if (!buffer) return false;
    FreeOutputBuffer();
    outputBuffer = buffer;
    outputBufferSize = static_cast<u32>(bytes);
    return true;
}

void CVideoDecoder::FreeOutputBuffer() {
    delete[] outputBuffer;
    outputBuffer = nullptr;
    outputBufferSize = 0;
}

void CVideoDecoder::KeepOpened(const VideoDecoderParams& params, u32 pictureFormat) {
    width = params.width;
    height = params.height;
    codec = params.codec;
    chroma = params.chroma;
    outputFormat = pictureFormat;
}
