/*
 * Maps codec and chroma numbers to string literals, so the result needs no freeing and can be
 * printed even for an unlisted number.
 */
#include "VideoEncoder/CVideoEncoder.h"

const char* CodecName(u32 codec) {
    switch (codec) {
        case VideoCodec::H264: return "H264";
        case VideoCodec::H265: return "H265";
        case VideoCodec::Raw: return "RAW";
        default: return "Unknown";
    }
}

const char* ChromaName(u32 chroma) {
    switch (chroma) {
        case VideoChroma::Yuv420: return "420";
        case VideoChroma::Yuv444: return "444";
        default: return "Unknown";
    }
}
