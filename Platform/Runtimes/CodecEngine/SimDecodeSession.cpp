/*
 * Decodes a stream with libavcodec and hands out pictures that own their bytes. Open checks the
 * codec against the limits and builds the library objects. Each Decode call then sends one packet
 * and collects every frame that is ready, checking format, chroma and size frame by frame, because
 * these are known only once a frame is decoded. An empty packet ends the stream, after which the
 * session takes no more input.
 */
#include "SimDecodeSession.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "SimMeter.h"

struct SimDecodeSession::Av {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The libavcodec free functions accept null members, so an Open that fails halfway can simply
    // drop the session.
    ~Av() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

namespace {
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

void CopyPlane(std::vector<std::uint8_t>& dst, const std::uint8_t* src, int pitch, std::uint32_t w, std::uint32_t h) {
    dst.resize(static_cast<std::size_t>(w) * h);
    // Copies row by row because the library's rows may be padded: a 1920-wide plane can have a
    // larger pitch, while dst holds exactly w bytes per row. The signed offset also allows a
    // negative pitch.
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(dst.data() + static_cast<std::size_t>(y) * w, src + static_cast<std::ptrdiff_t>(y) * pitch, w);
}
}  // namespace

SimDecodeSession::SimDecodeSession(SimCodec codec, const SimCodecLimits& limits)
    : codec_(codec), limits_(limits), av_(new Av) {}

// Defined here because Av is incomplete in the header, and unique_ptr needs the full type to
// delete it.
SimDecodeSession::~SimDecodeSession() = default;

std::unique_ptr<SimDecodeSession> SimDecodeSession::Open(SimCodec codec, const SimCodecLimits& limits,
                                                         std::string* error) {
    if (codec != SimCodec::H264 && codec != SimCodec::H265) {
        Fail(error, "unknown codec");
        return nullptr;
    }
    if (codec == SimCodec::H265 && !limits.hevc) {
        Fail(error, "H265 not supported");
        return nullptr;
    }
    const AVCodec* decoder = avcodec_find_decoder(codec == SimCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    std::unique_ptr<SimDecodeSession> s(new SimDecodeSession(codec, limits));
    if (!decoder) {
        Fail(error, "no decoder library");
        return nullptr;
    }
    s->av_->context = avcodec_alloc_context3(decoder);
    s->av_->packet = av_packet_alloc();
    s->av_->frame = av_frame_alloc();
    if (!s->av_->context || !s->av_->packet || !s->av_->frame) {
        Fail(error, "out of memory");
        return nullptr;
    }
    // Frame threading would hold pictures back by a number of frames, so one thread is used.
    s->av_->context->thread_count = 1;
    s->av_->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(s->av_->context, decoder, nullptr) < 0) {
        Fail(error, "the decoder library failed to open");
        return nullptr;
    }
    return s;
}

bool SimDecodeSession::Decode(const std::uint8_t* data, std::size_t size, std::vector<SimDecodedPicture>* out,
                              std::string* error) {
    const SimMeterGuard meter(SimMeterKind::CodecDecode);
    if (!out) return Fail(error, "no output list");
    if (ended_) return Fail(error, "the stream has ended");
    int sent;
    if (!data || size == 0) {
        // Set before the flush is sent, so the stream counts as ended even if the flush fails.
        ended_ = true;
        sent = avcodec_send_packet(av_->context, nullptr);
    } else {
        // av_new_packet takes an int, so a larger size would not survive the cast below.
        if (size > 0x7FFFFFFF) return Fail(error, "packet too large");
        // Allocates the padding the decoder needs after the data, which the caller's buffer may
        // not have.
        if (av_new_packet(av_->packet, static_cast<int>(size)) < 0) return Fail(error, "out of memory");
        std::memcpy(av_->packet->data, data, size);
        sent = avcodec_send_packet(av_->context, av_->packet);
        // The decoder keeps its own reference to what it needs, so the packet is released whether
        // or not it was accepted.
        av_packet_unref(av_->packet);
    }
    if (sent < 0 && sent != AVERROR_EOF) return Fail(error, "the decoder rejected the packet");
    for (;;) {
        const int r = avcodec_receive_frame(av_->context, av_->frame);
        // EAGAIN means the decoder wants more input and EOF that it is drained. Both are success,
        // even when this packet produced no picture.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        // Pictures appended earlier in this call stay in out when a later one fails.
        if (r < 0) return Fail(error, "the decoder failed");
        AVFrame* f = av_->frame;
        SimDecodedPicture p;
        p.width = static_cast<std::uint32_t>(f->width);
        p.height = static_cast<std::uint32_t>(f->height);
        p.codedWidth = static_cast<std::uint32_t>(av_->context->coded_width);
        p.codedHeight = static_cast<std::uint32_t>(av_->context->coded_height);
        p.key = f->key_frame != 0;
        // The J formats have the same plane layout with full-range samples. Formats of higher bit
        // depth match neither test and are refused, so bitDepth keeps its default of 8.
        const bool yuv420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
        const bool yuv444 = f->format == AV_PIX_FMT_YUV444P || f->format == AV_PIX_FMT_YUVJ444P;
        if (!yuv420 && !yuv444) {
            av_frame_unref(f);
            return Fail(error, "a picture format the engine does not decode");
        }
        if (yuv444 && !limits_.decode444) {
            av_frame_unref(f);
            return Fail(error, "444 not supported");
        }
        if (p.width > limits_.maxWidth || p.height > limits_.maxHeight) {
            av_frame_unref(f);
            return Fail(error, "picture size beyond the engine's limit");
        }
        p.chroma = yuv444 ? SimChroma::Yuv444 : SimChroma::Yuv420;
        // Rounds up so an odd size keeps its last chroma column and row: a width of 5 gives 3.
        const std::uint32_t cw = yuv444 ? p.width : (p.width + 1) / 2;
        const std::uint32_t ch = yuv444 ? p.height : (p.height + 1) / 2;
        CopyPlane(p.y, f->data[0], f->linesize[0], p.width, p.height);
        CopyPlane(p.u, f->data[1], f->linesize[1], cw, ch);
        CopyPlane(p.v, f->data[2], f->linesize[2], cw, ch);
        // Safe at this point because p already holds copies of all three planes.
        av_frame_unref(f);
        out->push_back(std::move(p));
    }
}
