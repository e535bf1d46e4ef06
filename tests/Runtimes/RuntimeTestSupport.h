/*
 * Paints moving 8-bit test pictures in three full planes, reduces them to 4:2:0, decodes packets
 * back into planes and scores one plane against another in decibels. The planes are packed, with
 * no padding between rows, so a painted luma plane and a decoded one of the same size go straight
 * into Psnr. Chroma needs care: a decoded 4:2:0 picture has separate half-size u and v, while
 * ToNv12 interleaves its averaged chroma. PlainDecoder keeps its context between calls, so packets
 * must arrive in stream order.
 */
#pragma once
// Helpers of the runtime tests: pictures with detail, PSNR, and a plain
// libavcodec decoder (what a player outside the simulation would use).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "SimCodecTypes.h"

// A picture with detail that moves with n, in three full planes.
struct Planes444 {
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> y, u, v;
};
inline Planes444 TestPicture(std::uint32_t w, std::uint32_t h, int n) {
    Planes444 p{w, h, {}, {}, {}};
    p.y.resize(w * h);
    p.u.resize(w * h);
    p.v.resize(w * h);
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t c = 0; c < w; ++c) {
            const std::size_t i = r * w + c;
            // A diagonal ramp from 16 to 215 that moves two columns left with each n: c = 10, r =
            // 5, n = 1 gives 16 + 46 = 62.
            p.y[i] = static_cast<std::uint8_t>(16 + ((c + 2 * n) * 3 + r * 2) % 200);
            p.u[i] = static_cast<std::uint8_t>(64 + ((c / 8 + r / 8 + n) % 2) * 96);
            p.v[i] = static_cast<std::uint8_t>(128 + static_cast<int>(40 * std::sin((c + r + n) / 9.0)));
        }
    return p;
}

// The 4:2:0 form: chroma averaged over 2 x 2, interleaved.
struct Nv12 {
    std::vector<std::uint8_t> y, uv;
};
inline Nv12 ToNv12(const Planes444& p) {
    Nv12 n{p.y, std::vector<std::uint8_t>(p.w * p.h / 2)};
    for (std::uint32_t r = 0; r < p.h / 2; ++r)
        for (std::uint32_t c = 0; c < p.w / 2; ++c) {
            auto avg = [&](const std::vector<std::uint8_t>& pl) {
                const std::size_t i = 2 * r * p.w + 2 * c;
                // The 2 rounds to nearest: 10, 10, 11 and 11 add up to 42 and give 11, where plain
                // division would give 10.
                return static_cast<std::uint8_t>((pl[i] + pl[i + 1] + pl[i + p.w] + pl[i + p.w + 1] + 2) / 4);
            };
            n.uv[r * p.w + 2 * c] = avg(p.u);
            n.uv[r * p.w + 2 * c + 1] = avg(p.v);
        }
    return n;
}

inline double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    // Equal planes would divide by zero, so they score a fixed 99; an error of 1 in every sample
    // gives about 48.1 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Plain libavcodec decoding, one packet at a time.
class PlainDecoder {
public:
    explicit PlainDecoder(SimCodec codec) {
        const AVCodec* c = avcodec_find_decoder(codec == SimCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
        ctx_ = avcodec_alloc_context3(c);
        // Frame threads would hold pictures back, and a packet's picture could then not be fetched
        // right after sending it.
        ctx_->thread_count = 1;
        ok_ = avcodec_open2(ctx_, c, nullptr) == 0;
    }
    ~PlainDecoder() { avcodec_free_context(&ctx_); }
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;

    // The picture that this packet completes, as planes; false when none.
    // format receives libavcodec's pixel format.
    bool Decode(const std::uint8_t* data, std::size_t size, Planes444* out, int* format) {
        if (!ok_) return false;
        AVPacket* pkt = av_packet_alloc();
        // av_new_packet adds the zeroed padding that libavcodec's bitstream readers may run into
        // past the last byte.
        av_new_packet(pkt, static_cast<int>(size));
        std::memcpy(pkt->data, data, size);
        const bool sent = avcodec_send_packet(ctx_, pkt) == 0;
        av_packet_free(&pkt);
        AVFrame* f = av_frame_alloc();
        const bool got = sent && avcodec_receive_frame(ctx_, f) == 0;
        if (got) {
            *format = f->format;
            const bool is444 = f->format == AV_PIX_FMT_YUV444P;
            out->w = static_cast<std::uint32_t>(f->width);
            out->h = static_cast<std::uint32_t>(f->height);
            const std::uint32_t cw = is444 ? out->w : out->w / 2, ch = is444 ? out->h : out->h / 2;
            auto copy = [&](std::vector<std::uint8_t>& d, int plane, std::uint32_t w, std::uint32_t h) {
                d.resize(w * h);
                // Rows are copied one by one because linesize may be wider than the picture; the
                // copy drops that padding.
                for (std::uint32_t r = 0; r < h; ++r)
                    std::memcpy(&d[r * w], f->data[plane] + r * f->linesize[plane], w);
            };
            copy(out->y, 0, out->w, out->h);
            copy(out->u, 1, cw, ch);
            copy(out->v, 2, cw, ch);
        }
        av_frame_free(&f);
        return got;
    }
    bool Decode(const std::vector<std::uint8_t>& bytes, Planes444* out, int* format) {
        return Decode(bytes.data(), bytes.size(), out, format);
    }

private:
    AVCodecContext* ctx_ = nullptr;
    bool ok_ = false;
};
