#pragma once
// Small H.264 streams made at test time with libavcodec's libx264 encoders and
// H.265 streams with its libx265 encoder (deterministic: one thread, no
// B-frames, no look-ahead), and libavcodec's own decode of them for reference.
// Header-only: the decoder and player tests and the fuzz target share it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace teststream {

using Bytes = std::vector<std::uint8_t>;

struct StreamRecipe {
    int width = 64;
    int height = 32;
    // YUV420P, YUVJ420P, YUV444P, GBRP (libx264rgb), or GRAY8 (4:0:0, any width;
    // libavcodec decodes it as 4:2:0 with grey chroma)
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    int frames = 3;
    int keyint = 250;  // an IDR every keyint pictures
    AVCodecID codec = AV_CODEC_ID_H264;  // or AV_CODEC_ID_HEVC (libx265: YUV420P or YUV444P)
};

// A picture whose samples differ along both axes and from frame to frame, with
// chroma that varies inside every 2 x 2 block, so crops, averaging and doubling
// show in every sample.
inline void Paint(AVFrame* f, int index) {
    if (f->format == AV_PIX_FMT_BGR24) {  // libx264rgb's input; decoded as GBR planes
        for (int y = 0; y < f->height; ++y)
            for (int x = 0; x < f->width; ++x) {
                std::uint8_t* px = f->data[0] + y * f->linesize[0] + 3 * x;
                px[0] = static_cast<std::uint8_t>(30 + 5 * x + 7 * index);
                px[1] = static_cast<std::uint8_t>(60 + 3 * y + 2 * x);
                px[2] = static_cast<std::uint8_t>(200 - 4 * x + y);
            }
        return;
    }
    const bool full = f->format == AV_PIX_FMT_YUV444P || f->format == AV_PIX_FMT_GBRP;
    const int planes = f->format == AV_PIX_FMT_GRAY8 ? 1 : 3;
    for (int plane = 0; plane < planes; ++plane) {
        const int w = plane == 0 || full ? f->width : (f->width + 1) / 2;
        const int h = plane == 0 || full ? f->height : (f->height + 1) / 2;
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = f->data[plane] + y * f->linesize[plane];
            for (int x = 0; x < w; ++x) {
                int v = plane == 0 ? 40 + 3 * x + 2 * y : (plane == 1 ? 80 + 5 * x - 3 * y : 170 - 4 * x + 2 * y);
                v += 7 * index;
                row[x] = static_cast<std::uint8_t>(v < 16 ? 16 : (v > 235 ? 235 : v));
            }
        }
    }
}

// One access unit per picture (GBRP streams are made by libx264rgb from BGR24
// pictures); empty when the encoder is missing.
inline std::vector<Bytes> Encode(const StreamRecipe& s) {
    std::vector<Bytes> out;
    av_log_set_level(AV_LOG_ERROR);
    const bool hevc = s.codec == AV_CODEC_ID_HEVC;
    const bool rgb = s.format == AV_PIX_FMT_GBRP;
    const AVPixelFormat input = rgb ? AV_PIX_FMT_BGR24 : s.format;
    const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : rgb ? "libx264rgb" : "libx264");
    if (!codec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = s.width;
    ctx->height = s.height;
    ctx->pix_fmt = input;
    ctx->time_base = AVRational{1, 30};
    ctx->framerate = AVRational{30, 1};
    ctx->gop_size = s.keyint;
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    if (s.format == AV_PIX_FMT_YUVJ420P) ctx->color_range = AVCOL_RANGE_JPEG;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    if (s.format == AV_PIX_FMT_YUV444P && !hevc) av_opt_set(ctx->priv_data, "profile", "high444", 0);
    const std::string gop = "keyint=" + std::to_string(s.keyint) + ":min-keyint=" + std::to_string(s.keyint) +
                            ":scenecut=0:bframes=0:rc-lookahead=0";
    if (hevc) {
        const std::string params = gop + ":qp=20:frame-threads=1:pools=none:open-gop=0:log-level=error";
        av_opt_set(ctx->priv_data, "x265-params", params.c_str(), 0);
    } else {
        const std::string params = gop + ":sync-lookahead=0:threads=1:sliced-threads=0";
        av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
        av_opt_set_int(ctx->priv_data, "qp", 20, 0);
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame* frame = av_frame_alloc();
    frame->width = s.width;
    frame->height = s.height;
    frame->format = input;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i <= s.frames; ++i) {
        if (i < s.frames) {
            av_frame_make_writable(frame);
            Paint(frame, i);
            frame->pts = i;
        }
        avcodec_send_frame(ctx, i < s.frames ? frame : nullptr);
        while (avcodec_receive_packet(ctx, packet) == 0) {
            out.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// A decoded picture: its planes tight (rows of their own width).
struct Picture {
    int width = 0, height = 0, format = -1;
    int planeWidth[3] = {}, planeHeight[3] = {};
    Bytes planes[3];
    std::uint8_t At(int plane, int x, int y) const { return planes[plane][std::size_t(y) * planeWidth[plane] + x]; }
};

// libavcodec's own decode of the access units (H.264 unless id names another
// codec), one after another, each sent alone and every picture that comes out
// kept (one thread, no delay).
inline std::vector<Picture> DecodeReference(const std::vector<Bytes>& aus, AVCodecID id = AV_CODEC_ID_H264) {
    std::vector<Picture> out;
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            Picture p;
            p.width = frame->width;
            p.height = frame->height;
            p.format = frame->format;
            const bool full = p.format == AV_PIX_FMT_YUV444P || p.format == AV_PIX_FMT_GBRP;
            for (int k = 0; k < 3; ++k) {
                p.planeWidth[k] = k == 0 || full ? p.width : (p.width + 1) / 2;
                p.planeHeight[k] = k == 0 || full ? p.height : (p.height + 1) / 2;
                for (int y = 0; y < p.planeHeight[k]; ++y) {
                    const std::uint8_t* row = frame->data[k] + y * frame->linesize[k];
                    p.planes[k].insert(p.planes[k].end(), row, row + p.planeWidth[k]);
                }
            }
            out.push_back(std::move(p));
            av_frame_unref(frame);
        }
    };
    for (const Bytes& au : aus) {
        packet->data = const_cast<std::uint8_t*>(au.data());
        packet->size = static_cast<int>(au.size());
        avcodec_send_packet(ctx, packet);
        drain();
    }
    packet->data = nullptr;
    packet->size = 0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return out;
}

// The libavcodec line size of plane 0 that a decoder of this size uses; wider
// than the width for the sizes the tests pick.
inline int DecoderLineSize(const std::vector<Bytes>& aus) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    int lineSize = 0;
    if (avcodec_open2(ctx, codec, nullptr) == 0 && !aus.empty()) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        packet->data = const_cast<std::uint8_t*>(aus[0].data());
        packet->size = static_cast<int>(aus[0].size());
        avcodec_send_packet(ctx, packet);
        if (avcodec_receive_frame(ctx, frame) == 0) lineSize = frame->linesize[0];
        packet->data = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&ctx);
    return lineSize;
}

}  // namespace teststream
