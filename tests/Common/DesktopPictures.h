#pragma once
// Streams of the simulated desktop checked against what the desktop showed:
// libavcodec's decode of the packets (luma only), the frame number the test
// picture carries and the luma PSNR against the painter's picture of that
// frame. Header-only: the source tests and the demo host's tests share it.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "SimDesktop.h"

namespace desktoppictures {

struct Luma {
    std::uint32_t width = 0, height = 0;
    bool fullRange = false;
    std::vector<std::uint8_t> y;
};

// Every picture of the stream (packets sent one by one), luma only.
inline std::vector<Luma> Decode(AVCodecID id, const std::vector<std::vector<std::uint8_t>>& packets) {
    std::vector<Luma> out;
    const AVCodec* dec = avcodec_find_decoder(id);
    if (!dec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            Luma l{static_cast<std::uint32_t>(frame->width), static_cast<std::uint32_t>(frame->height),
                   frame->color_range == AVCOL_RANGE_JPEG, {}};
            l.y.resize(static_cast<std::size_t>(l.width) * l.height);
            for (std::uint32_t r = 0; r < l.height; ++r)
                std::memcpy(l.y.data() + static_cast<std::size_t>(r) * l.width,
                            frame->data[0] + static_cast<std::size_t>(r) * frame->linesize[0], l.width);
            out.push_back(std::move(l));
        }
    };
    for (const auto& p : packets) {
        pkt->data = const_cast<std::uint8_t*>(p.data());
        pkt->size = static_cast<int>(p.size());
        avcodec_send_packet(ctx, pkt);
        drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

// BT.601 luma of a B, G, R pixel in full or limited range.
inline double ExpectedLuma(std::uint32_t bgr, bool fullRange) {
    const double b = bgr & 0xFF, g = (bgr >> 8) & 0xFF, r = (bgr >> 16) & 0xFF;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return fullRange ? y : 16 + y * 219.0 / 255.0;
}

// The frame number the test picture in the region carries: read from a grey
// picture made of the luma (white and black blocks survive either range).
inline bool FrameNumberOf(const Luma& l, std::uint32_t width, std::uint32_t height, std::uint32_t* number) {
    std::vector<std::uint32_t> grey(static_cast<std::size_t>(width) * height);
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t c = 0; c < width; ++c) {
            const std::uint8_t v = l.y[static_cast<std::size_t>(r) * l.width + c];
            grey[static_cast<std::size_t>(r) * width + c] = 0xFF000000u | v * 0x010101u;
        }
    return SimReadFrameNumber(reinterpret_cast<const std::uint8_t*>(grey.data()), width * 4, width, height, number);
}

// PSNR of the decoded luma of the region against the painter's frame number,
// in the range the stream says (or the better of both when it says none).
inline double PsnrAgainstDesktop(const Luma& l, const SimDesktopLook& look, std::uint32_t number, std::uint32_t width,
                                 std::uint32_t height) {
    double best = 0;
    for (bool full : {false, true}) {
        double sum = 0;
        for (std::uint32_t r = 0; r < height; ++r)
            for (std::uint32_t c = 0; c < width; ++c) {
                const double want = ExpectedLuma(SimDesktopPixel(look, number, width, height, c, r), full);
                const double d = want - l.y[static_cast<std::size_t>(r) * l.width + c];
                sum += d * d;
            }
        const double mse = sum / (static_cast<double>(width) * height);
        const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        if (l.fullRange == full) return psnr;
        best = std::max(best, psnr);
    }
    return best;
}

}  // namespace desktoppictures
