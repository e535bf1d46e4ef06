/*
 * Feeds one packet to libavcodec and expects one picture back within the same call. Open builds
 * the context, frame and packet, and Close undoes any part of that, so each failing step can call
 * it. Decode checks the picture's size and pixel format before ConvertPicture writes it into the
 * shared output buffer, which then goes to the sink. The first picture after Open allocates that
 * buffer and fixes the pixel format for those that follow.
 */
#include "VideoDecoder/CVideoDecoderSwFFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstring>

#include "DoZevivArerAz.h"
#include "Convert/PixConvert.h"
#include "Interface/VideoLog.h"
#include "VideoEncoder/CVideoEncoder.h"  // CodecName
#include "VideoRenderer/PlanesToPixels.h"

namespace {

constexpr const char* kTag = "DecFFmpeg";

// Step numbers printed by the set-up failure lines.
constexpr int kStepFindDecoder = 89;
constexpr int kStepAllocContext = 96;
constexpr int kStepAllocFrame = 103;
constexpr int kStepOpenCodec = 120;

// Both lists hold 8-bit planar formats that ConvertPicture can handle. GBRP appears because a
// 4:4:4 H.264 stream may carry RGB directly; YUVJ420P has the same layout as YUV420P and differs
// only in sample range.
bool AcceptedFormat(u32 chroma, int format) {
    if (chroma == VideoChroma::Yuv444) return format == AV_PIX_FMT_GBRP || format == AV_PIX_FMT_YUV444P;
    if (chroma == VideoChroma::Yuv420) return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    return false;
}

// Rows packed on both sides (the library's line size is the width) go in one copy.
void CopyPlane(const u8* src, int srcStep, u8* dst, u32 rowBytes, u32 rows) {
    // The single copy is valid only without padding between rows. A step of 1984 for 1920-byte
    // rows takes the loop, as does a negative step, which the signed 64-bit product below handles.
    if (srcStep >= 0 && static_cast<u32>(srcStep) == rowBytes) {
        std::memcpy(dst, src, u64{rowBytes} * rows);
        return;
    }
    for (u32 y = 0; y < rows; ++y) std::memcpy(dst + u64{y} * rowBytes, src + i64{srcStep} * y, rowBytes);
}

}  // namespace

CVideoDecoderSwFFmpeg::CVideoDecoderSwFFmpeg(CVideoObject* owner, IVideoDecoderEvent* sink)
    : CVideoDecoder(DecoderType::FFmpeg, owner, sink) {}

CVideoDecoderSwFFmpeg::~CVideoDecoderSwFFmpeg() { Close(); }

// Works on a partly opened decoder, since each pointer is tested before it is freed. Freeing the
// output buffer also makes the next picture after a reopen count as the first, because Decode
// takes the pixel format when it finds no buffer.
void CVideoDecoderSwFFmpeg::Close() {
    if (avContext) avcodec_free_context(&avContext);
    avContext = nullptr;
    avDecoder = nullptr;
    if (avPacket) av_packet_free(&avPacket);
    avPacket = nullptr;
    if (avFrame) av_frame_free(&avFrame);
    avFrame = nullptr;
    FreeOutputBuffer();
}

int CVideoDecoderSwFFmpeg::Open(const VideoDecoderParams* params) {
    Close();
    if (!params) return VideoStatus::DecodeFailed;
    if (params->codec != VideoCodec::H264) {
        VideoLog(owner, kTag, "not support %s decoding", CodecName(params->codec));
        Close();
        return VideoStatus::DecodeFailed;
    }
    if (params->width == 0 || params->height == 0 || params->width > kMaxSide || params->height > kMaxSide) {
        VideoLog(owner, kTag, "invalid picture size %u x %u", params->width, params->height);
        return VideoStatus::DecodeFailed;
    }
    avDecoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!avDecoder) {
        VideoLog(owner, kTag, "failed to find h264 decoder, %d", kStepFindDecoder);
        Close();
        return VideoStatus::DecodeFailed;
    }
    avContext = avcodec_alloc_context3(avDecoder);
    if (!avContext) {
        VideoLog(owner, kTag, "failed to alloc h264 decoder, %d", kStepAllocContext);
        Close();
        return VideoStatus::DecodeFailed;
    }
    avFrame = av_frame_alloc();
    if (!avFrame) {
        VideoLog(owner, kTag, "failed to alloc frame, %d", kStepAllocFrame);
        Close();
        return VideoStatus::DecodeFailed;
    }
    // An empty packet: only its data pointer and size are ever set.
    avPacket = av_packet_alloc();
    if (!avPacket) {
        VideoLog(owner, kTag, "failed to alloc frame, %d", kStepAllocFrame);
        Close();
        return VideoStatus::DecodeFailed;
    }
    // These settings must be in place before avcodec_open2. With the low-delay flag libavcodec
    // does not use frame threading, which would hold pictures back by some packets; Decode fails
    // when a packet yields no picture, so dropping the flag would break it.
    avContext->thread_type = FF_THREAD_FRAME;
    avContext->thread_count = 4;
    avContext->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(avContext, avDecoder, nullptr) != 0) {
        VideoLog(owner, kTag, "failed to open codec, %d", kStepOpenCodec);
        Close();
        return VideoStatus::DecodeFailed;
    }
    // Reached only when every object exists. The output format follows the requested chroma, while
    // the stream's real format is checked on each picture in Decode.
    KeepOpened(*params, params->chroma == VideoChroma::Yuv444 ? VideoPictureFormat::Bgrx : VideoPictureFormat::I420);
    firstFormat = 0;
    return VideoStatus::Ok;
}

int CVideoDecoderSwFFmpeg::Decode(const u8* data, u32 size) {
    if (!avContext || !data) return VideoStatus::DecodeFailed;
    // libavcodec takes an int size.
    if (size > static_cast<u32>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        VideoLog(owner, kTag, "failed to input data, 0x%08X", static_cast<u32>(AVERROR(EINVAL)));
        return VideoStatus::DecodeFailed;
    }
    // The packet merely borrows the caller's memory. It has no reference-counted buffer, so
    // libavcodec copies the bytes it wants to keep and does not write through the cast pointer.
    avPacket->data = const_cast<u8*>(data);
    avPacket->size = static_cast<int>(size);
    const int sent = avcodec_send_packet(avContext, avPacket);
    // The caller's buffer is good only for this call, so the packet, which lives on until Close,
    // must not keep pointing at it.
    avPacket->data = nullptr;
    avPacket->size = 0;
    // Damaged input is dropped with Ok, so that one bad packet does not end decoding. No picture
    // is reported for it.
    if (sent == AVERROR_INVALIDDATA) {
        VideoLog(owner, kTag, "failed to input data, invalid data");
        return VideoStatus::Ok;
    }
    if (sent != 0) {
        VideoLog(owner, kTag, "failed to input data, 0x%08X", static_cast<u32>(sent));
        return VideoStatus::DecodeFailed;
    }
    // One receive for each packet sent. Even the answer that more input is needed counts as a
    // failure here.
    const int received = avcodec_receive_frame(avContext, avFrame);
    if (received != 0) {
        VideoLog(owner, kTag, "failed to output data, 0x%08X", static_cast<u32>(received));
        return VideoStatus::DecodeFailed;
    }
    const int frameWidth = avContext->width, frameHeight = avContext->height;
    // The opened size governs the buffer and the conversion, so a picture of another size is not
    // converted; its size is left for the caller. From here on each way out drops the frame's
    // reference.
    if (frameWidth != static_cast<int>(width) || frameHeight != static_cast<int>(height)) {
        changedWidth = static_cast<u32>(frameWidth);
        changedHeight = static_cast<u32>(frameHeight);
        av_frame_unref(avFrame);
        return VideoStatus::SizeChanged;
    }
    const int format = avFrame->format;
    if (!AcceptedFormat(chroma, format)) {
        VideoLog(owner, kTag, "unsupport color format %d - %d", static_cast<int>(chroma), format);
        av_frame_unref(avFrame);
        return VideoStatus::DecodeFailed;
    }
    // The picture's own size is what the planes hold; it must cover the opened size.
    if (avFrame->width < frameWidth || avFrame->height < frameHeight) {
        VideoLog(owner, kTag, "unsupport picture size %d x %d", avFrame->width, avFrame->height);
        av_frame_unref(avFrame);
        return VideoStatus::DecodeFailed;
    }
    // The buffer is sized once from the opened size: 1920 x 1080 takes 8,294,400 bytes as 32-bit
    // pixels, or 3,110,400 as I420.
    if (!outputBuffer) {
        firstFormat = format;
        const bool is444 = chroma == VideoChroma::Yuv444;
        VideoLog(owner, kTag, "h264 frame format : %s", is444 ? "YUV444" : "YUV420");
        const u64 pixels = u64{width} * height;
        if (!EnsureOutputBuffer(is444 ? pixels * 4 : pixels * 3 / 2)) {
            VideoLog(owner, kTag, "failed to alloc picture buffer, %u x %u", width, height);
            av_frame_unref(avFrame);
            return VideoStatus::DecodeFailed;
        }
    }
    // A later switch is refused even between two accepted formats, for example from GBRP to
    // YUV444P.
    if (format != firstFormat) {
        VideoLog(owner, kTag, "h264 frame format changed, %d to %d", firstFormat, format);
        av_frame_unref(avFrame);
        return VideoStatus::DecodeFailed;
    }
    // The planes belong to the frame, so the conversion has to finish before the reference is
    // dropped.
    ConvertPicture();
    av_frame_unref(avFrame);
    if (sink) sink->OnDecodedFrame(outputBuffer, chroma == VideoChroma::Yuv444 ? width * 4 : width);
    return VideoStatus::Ok;
}

// Relies on Decode having checked the format, confirmed that the planes cover width x height, and
// allocated outputBuffer for the chroma in use.
void CVideoDecoderSwFFmpeg::ConvertPicture() {
    const u64 pixels = u64{width} * height;
    u8* const out = outputBuffer;
    switch (avFrame->format) {
        case AV_PIX_FMT_GBRP: {
            const u32 w = width, h = height;
            u8* const* const planes = avFrame->data;
            const int* const steps = avFrame->linesize;
            // libavcodec stores GBRP planes in the order G, B, R, so plane 1 is passed as blue,
            // plane 0 as green and plane 2 as red. Steps are widened as signed values, since a
            // line size may be negative.
            for (u32 y = 0; y < h; ++y)
                PlanesToPixelsRow(planes[1] + i64{steps[1]} * y, planes[0] + i64{steps[0]} * y,
                                  planes[2] + i64{steps[2]} * y, out + u64{y} * w * 4, w);  // B, G, R
            break;
        }
        case AV_PIX_FMT_YUV444P: {
            // One step serves all three planes; should the library ever give the
            // planes steps of their own, the rows go one at a time. The status is
            // not needed: the sizes were checked above.
            const int* steps = avFrame->linesize;
            if (steps[1] == steps[0] && steps[2] == steps[0]) {
                const u8* const planes[3] = {avFrame->data[0], avFrame->data[1], avFrame->data[2]};
                (void)PixYuv444ToBgra(planes, steps[0], out, static_cast<i32>(width * 4), static_cast<i32>(width),
                                      static_cast<i32>(height), 0);
                break;
            }
            // Each call converts a picture one row high, so the step passed in does not matter for
            // finding the next row; the row pointers already apply each plane's own step.
            for (u32 y = 0; y < height; ++y) {
                const u8* const row[3] = {avFrame->data[0] + i64{steps[0]} * y, avFrame->data[1] + i64{steps[1]} * y,
                                          avFrame->data[2] + i64{steps[2]} * y};
                (void)PixYuv444ToBgra(row, steps[0], out + u64{y} * width * 4, static_cast<i32>(width * 4),
                                      static_cast<i32>(width), 1, 0);
            }
            break;
        }
        default:  // AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P: samples copied unchanged
            // The planes are packed one after another. For 1920 x 1080, Y fills 2,073,600 bytes, U
            // starts at 2,073,600, V starts at 2,592,000 and the end is at 3,110,400.
            CopyPlane(avFrame->data[0], avFrame->linesize[0], out, width, height);
            CopyPlane(avFrame->data[1], avFrame->linesize[1], out + pixels, width / 2, height / 2);
            CopyPlane(avFrame->data[2], avFrame->linesize[2], out + pixels + pixels / 4, width / 2, height / 2);
            break;
    }
}
