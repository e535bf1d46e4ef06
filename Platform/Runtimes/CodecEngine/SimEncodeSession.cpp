/*
 * Turns raw pictures into H.264 or H.265 access units through libavcodec. Open checks the
 * configuration, sets up one library context and packet, and returns a session only after the
 * library has accepted the settings. Encode copies or converts a picture into a fresh planar
 * frame, sends it, and lets Receive drain the packets that are ready. These calls share the
 * context, the packet and two counters without a lock, so one session must not be used from two
 * threads at once.
 */
#include "SimEncodeSession.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "SimCodecInternal.h"
#include "SimMeter.h"

struct SimEncodeSession::Av {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    // Both free functions accept a pointer that is still null, so a session that Open abandons
    // halfway is released here too.
    ~Av() {
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

namespace {

std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Returns false so that a caller can write return Fail(...); a null error pointer just drops the
// text.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// An empty string means accepted; otherwise the first rule broken gives the text. Encode relies on
// these checks, above all on even 4:2:0 sizes, and does not repeat them.
std::string Refusal(const SimEncodeConfig& c, const SimCodecLimits& limits) {
    if (c.codec != SimCodec::H264 && c.codec != SimCodec::H265) return "unknown codec";
    if (c.chroma != SimChroma::Yuv420 && c.chroma != SimChroma::Yuv444) return "unknown chroma format";
    if (c.codec == SimCodec::H265 && !limits.hevc) return "H265 not supported";
    if (c.chroma == SimChroma::Yuv444 && !limits.encode444) return "444 not supported";
    if (c.width == 0 || c.height == 0) return "empty picture size";
    if (c.width > limits.maxWidth || c.height > limits.maxHeight) return "picture size beyond the engine's limit";
    // Encode halves width and height for the chroma planes, which is exact only for even sizes.
    if (c.chroma == SimChroma::Yuv420 && (c.width % 2 != 0 || c.height % 2 != 0)) return "odd 420 picture size";
    if (c.frameRateNum == 0 || c.frameRateDen == 0) return "frame rate 0";
    if (c.minQp < 0 || c.maxQp > 51 || c.minQp > c.maxQp) return "QP range outside 0..51";
    if (c.rateControl != SimRateControl::ConstQp && c.averageBitrate == 0) return "bit rate 0";
    return {};
}

// The library's own option text: deterministic, one picture in, one out.
std::string LibraryParams(const SimEncodeConfig& c, int qp) {
    const bool h264 = c.codec == SimCodec::H264;
    // Without a GOP length the two libraries spell "no periodic key picture" differently: x264
    // takes the word infinite, x265 takes -1.
    std::string keyint = c.gop == 0 ? (h264 ? "infinite" : "-1") : std::to_string(c.gop);
    std::string p = "keyint=" + keyint + ":min-keyint=" + (c.gop == 0 ? std::string("1") : keyint) +
                    ":scenecut=0:bframes=0:rc-lookahead=0:ipratio=1:pbratio=1";
    if (h264) {
        p += ":threads=1:sliced-threads=0:sync-lookahead=0:log=-1";
    } else {
        p += ":log-level=error:pools=none:frame-threads=1:open-gop=0";
        // x265 gets its QP bounds and constant QP through this text; for x264 Open uses the
        // context fields and the qp option instead.
        p += ":qpmin=" + std::to_string(c.minQp) + ":qpmax=" + std::to_string(c.maxQp);
        if (c.rateControl == SimRateControl::ConstQp) p += ":qp=" + std::to_string(qp);
    }
    return p;
}

}  // namespace

SimEncodeSession::SimEncodeSession(const SimEncodeConfig& config) : config_(config), av_(new Av) {}

// Defined here because the header only declares Av, and unique_ptr needs the complete type to
// delete it.
SimEncodeSession::~SimEncodeSession() = default;

std::unique_ptr<SimEncodeSession> SimEncodeSession::Open(const SimEncodeConfig& c, const SimCodecLimits& limits,
                                                         std::string* error) {
    const std::string refusal = Refusal(c, limits);
    if (!refusal.empty()) {
        Fail(error, refusal);
        return nullptr;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(c.codec == SimCodec::H264 ? "libx264" : "libx265");
    if (!codec) {
        Fail(error, "no encoder library");
        return nullptr;
    }
    std::unique_ptr<SimEncodeSession> s(new SimEncodeSession(c));
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // The session owns the context from here on, even if it is null, so each early return below
    // frees everything by dropping s.
    s->av_->context = ctx;
    s->av_->packet = av_packet_alloc();
    if (!ctx || !s->av_->packet) {
        Fail(error, "out of memory");
        return nullptr;
    }
    ctx->width = static_cast<int>(c.width);
    ctx->height = static_cast<int>(c.height);
    ctx->pix_fmt = c.chroma == SimChroma::Yuv420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
    // The time base is the inverse of the frame rate, 1/60 s at 60/1, so the picture counter that
    // Encode writes as pts advances one tick per picture.
    ctx->time_base = AVRational{static_cast<int>(c.frameRateDen), static_cast<int>(c.frameRateNum)};
    ctx->framerate = AVRational{static_cast<int>(c.frameRateNum), static_cast<int>(c.frameRateDen)};
    ctx->thread_count = 1;
    ctx->max_b_frames = 0;
    ctx->gop_size = c.gop == 0 ? -1 : static_cast<int>(c.gop);
    ctx->qmin = c.minQp;
    ctx->qmax = c.maxQp;
    // A qp outside the bounds is moved to the nearer one rather than refused: qp 10 with minQp 18
    // encodes at 18.
    const int qp = std::clamp(c.qp, c.minQp, c.maxQp);
    if (c.rateControl != SimRateControl::ConstQp) {
        // Cbr caps the rate at the average. Vbr takes the larger of the two rates, so a maxBitrate
        // left at 0 falls back to the average.
        const std::uint32_t top = c.rateControl == SimRateControl::Cbr ? c.averageBitrate
                                                                        : std::max(c.maxBitrate, c.averageBitrate);
        ctx->bit_rate = c.averageBitrate;
        ctx->rc_max_rate = top;
        // With no buffer size given, the buffer holds one second at the top rate: average 4000000
        // and maximum 6000000 give 6000000 bits. The limit keeps the value within the int field.
        ctx->rc_buffer_size = static_cast<int>(std::min<std::uint64_t>(c.vbvBufferSize ? c.vbvBufferSize : top, 0x7FFFFFFF));
        if (c.rateControl == SimRateControl::Cbr) ctx->rc_min_rate = c.averageBitrate;
    }
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set_int(ctx->priv_data, "forced-idr", 1, 0);
    if (c.codec == SimCodec::H264) {
        if (c.rateControl == SimRateControl::ConstQp) av_opt_set_int(ctx->priv_data, "qp", qp, 0);
        av_opt_set(ctx->priv_data, "x264-params", LibraryParams(c, qp).c_str(), 0);
    } else {
        av_opt_set(ctx->priv_data, "x265-params", LibraryParams(c, qp).c_str(), 0);
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        Fail(error, "the encoder library refused the configuration");
        return nullptr;
    }
    return s;
}

bool SimEncodeSession::Encode(const SimPictureView& pic, bool forceIdr, std::vector<SimPacket>* out,
                              std::string* error) {
    const SimMeterGuard meter(SimMeterKind::CodecEncode);
    if (!out) return Fail(error, "no output list");
    // The context was opened for one size, and the row copies below use the picture's own size, so
    // the two must agree.
    if (pic.width != config_.width || pic.height != config_.height) return Fail(error, "picture size differs");
    const bool packed = pic.layout == SimLayout::BGRA || pic.layout == SimLayout::AYUV;
    const bool yuv420 = pic.layout == SimLayout::NV12 || pic.layout == SimLayout::I420;
    // Packed pictures go into either chroma (4:2:0 averages each 2 x 2 block);
    // planar ones must be of the session's chroma.
    if (!packed && yuv420 != (config_.chroma == SimChroma::Yuv420))
        return Fail(error, "picture layout of another chroma");
    // NV12 has luma and one interleaved chroma plane, packed layouts have a single plane, and the
    // remaining layouts have three.
    const int planes = pic.layout == SimLayout::NV12 ? 2 : packed ? 1 : 3;
    for (int i = 0; i < planes; ++i)
        if (!pic.plane[i] || pic.pitch[i] == 0) return Fail(error, "missing plane");

    AVFrame* frame = av_frame_alloc();
    if (!frame) return Fail(error, "out of memory");
    // Packed pictures are converted at full size first.
    const bool subsample = packed && config_.chroma == SimChroma::Yuv420;
    // The frame is 4:4:4 when chroma has yet to be averaged down, otherwise already in the
    // encoder's own format.
    frame->format = subsample ? AV_PIX_FMT_YUV444P : av_->context->pix_fmt;
    frame->width = static_cast<int>(pic.width);
    frame->height = static_cast<int>(pic.height);
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return Fail(error, "out of memory");
    }
    const std::uint32_t w = pic.width, h = pic.height;
    auto row = [&](int plane, std::uint32_t y) { return pic.plane[plane] + static_cast<std::size_t>(y) * pic.pitch[plane]; };
    // Captures the frame pointer by reference: once frame is replaced in the subsampling step, the
    // same lambda writes into the new frame. The library may pad its rows, so linesize is used
    // rather than the width.
    auto dst = [&](int plane, std::uint32_t y) { return frame->data[plane] + static_cast<std::size_t>(y) * frame->linesize[plane]; };
    switch (pic.layout) {
    case SimLayout::NV12:
        for (std::uint32_t y = 0; y < h; ++y) std::memcpy(dst(0, y), row(0, y), w);
        for (std::uint32_t y = 0; y < h / 2; ++y) {
            const std::uint8_t* uv = row(1, y);
            for (std::uint32_t x = 0; x < w / 2; ++x) {
                // The interleaved pairs hold U first, then V; they are split into planes 1 and 2.
                dst(1, y)[x] = uv[2 * x];
                dst(2, y)[x] = uv[2 * x + 1];
            }
        }
        break;
    case SimLayout::I420:
        for (std::uint32_t y = 0; y < h; ++y) std::memcpy(dst(0, y), row(0, y), w);
        for (std::uint32_t y = 0; y < h / 2; ++y) {
            std::memcpy(dst(1, y), row(1, y), w / 2);
            std::memcpy(dst(2, y), row(2, y), w / 2);
        }
        break;
    case SimLayout::Planar444:
        for (int p = 0; p < 3; ++p)
            for (std::uint32_t y = 0; y < h; ++y) std::memcpy(dst(p, y), row(p, y), w);
        break;
    case SimLayout::BGRA:
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* s = row(0, y);
            for (std::uint32_t x = 0; x < w; ++x, s += 4) {
                const int b = s[0], g = s[1], r = s[2];
                // Integer BT.601 conversion to limited range, where 128 rounds before the shift.
                // White (255, 255, 255) gives (56100 + 128) >> 8 = 219, plus 16 = 235; black gives
                // 16.
                dst(0, y)[x] = Clamp8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
                dst(1, y)[x] = Clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
                dst(2, y)[x] = Clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
            }
        }
        break;
    case SimLayout::AYUV:
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* s = row(0, y);
            for (std::uint32_t x = 0; x < w; ++x, s += 4) {
                // The bytes lie in memory as V, U, Y, A; alpha is not used.
                dst(0, y)[x] = s[2];
                dst(1, y)[x] = s[1];
                dst(2, y)[x] = s[0];
            }
        }
        break;
    }
    if (subsample) {
        // Keeps the full-size picture as the source while frame, and with it dst, moves on to the
        // 4:2:0 picture.
        AVFrame* full = frame;
        frame = av_frame_alloc();
        if (frame) {
            frame->format = av_->context->pix_fmt;
            frame->width = full->width;
            frame->height = full->height;
        }
        if (!frame || av_frame_get_buffer(frame, 0) < 0) {
            av_frame_free(&frame);
            av_frame_free(&full);
            return Fail(error, "out of memory");
        }
        for (std::uint32_t y = 0; y < h; ++y) std::memcpy(dst(0, y), full->data[0] + y * full->linesize[0], w);
        for (int p = 1; p < 3; ++p)
            for (std::uint32_t y = 0; y < h / 2; ++y) {
                // a and b are the two source rows behind chroma row y; row 3 reads rows 6 and 7.
                const std::uint8_t* a = full->data[p] + 2 * y * full->linesize[p];
                const std::uint8_t* b = a + full->linesize[p];
                for (std::uint32_t x = 0; x < w / 2; ++x)
                    dst(p, y)[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) / 4);
            }
        av_frame_free(&full);
    }
    // The counter moves on only after the library accepts the picture, so a refused one leaves no
    // gap in the timestamps.
    frame->pts = static_cast<std::int64_t>(pictures_);
    frame->pict_type = forceIdr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int sent = avcodec_send_frame(av_->context, frame);
    av_frame_free(&frame);
    if (sent < 0) return Fail(error, "the encoder library refused the picture");
    ++pictures_;
    return Receive(out, error);
}

// Takes packets until the library wants more input, which counts as success even if nothing was
// appended. Packets already appended stay in out when a later one fails.
bool SimEncodeSession::Receive(std::vector<SimPacket>* out, std::string* error) {
    const SimMeterGuard meter(SimMeterKind::CodecEncode);
    for (;;) {
        const int r = avcodec_receive_packet(av_->context, av_->packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return Fail(error, "the encoder library failed");
        SimPacket p;
        p.bytes.assign(av_->packet->data, av_->packet->data + av_->packet->size);
        const SimNalSummary nals = SimScanNals(config_.codec, p.bytes.data(), p.bytes.size());
        p.idr = nals.idr;
        p.intra = nals.idr || (av_->packet->flags & AV_PKT_FLAG_KEY) != 0;
        size_t statsSize = 0;
        const std::uint8_t* stats = av_packet_get_side_data(av_->packet, AV_PKT_DATA_QUALITY_STATS, &statsSize);
        // The side data begins with a four-byte quality followed by one byte of picture type, so
        // five bytes are needed.
        if (stats && statsSize >= 5) {
            std::int32_t quality;
            std::memcpy(&quality, stats, sizeof(quality));
            // Quality is the QP times FF_QP2LAMBDA (118), and adding half of that rounds: QP 23
            // arrives as 2714, and (2714 + 59) / 118 is 23.
            p.qp = (quality + FF_QP2LAMBDA / 2) / FF_QP2LAMBDA;
            if (stats[4] == AV_PICTURE_TYPE_I) p.intra = true;
        }
        p.index = packets_++;
        // The bytes and the side data belong to the packet, so it may be released only after both
        // have been read.
        av_packet_unref(av_->packet);
        out->push_back(std::move(p));
    }
}
