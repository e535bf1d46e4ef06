// The nine test streams the library carries: an IDR picture with its
// parameter sets and two following pictures per kind, as the players' 4K
// decoding test feeds them to a decoder.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <vector>

#include "Interface/ResourceData.h"

namespace {

struct StreamKind {
    const char* type;
    u16 firstId;
    bool h265;
    AVCodecID codec;
    int codedWidth, codedHeight, width, height;
    AVPixelFormat format;
    std::vector<int> idrTypes;   // NAL unit types of the first stream, in order
    std::vector<int> nextTypes;  // of each following picture
};

std::vector<u8> Load(const char* type, u16 id) {
    u8* data = nullptr;
    u32 size = 0;
    if (!LoadResourceData(id, &data, type, &size)) return {};
    std::vector<u8> bytes(data, data + size);
    delete[] data;
    return bytes;
}

std::vector<int> NalTypes(const std::vector<u8>& s, bool h265) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            types.push_back(h265 ? (s[i + 3] >> 1) & 0x3F : s[i + 3] & 0x1F);
            i += 2;
        }
    }
    return types;
}

class EmbeddedStreamsTest : public ::testing::TestWithParam<StreamKind> {};

}  // namespace

TEST_P(EmbeddedStreamsTest, StartCodesNalTypesAndPictureSize) {
    const StreamKind& k = GetParam();
    std::vector<std::vector<u8>> pictures;
    for (u16 id = k.firstId; id < k.firstId + 3; ++id) {
        pictures.push_back(Load(k.type, id));
        const auto& p = pictures.back();
        ASSERT_GT(p.size(), 4u) << k.type << " " << id;
        EXPECT_EQ(p[0] | p[1] | p[2], 0) << id;
        EXPECT_EQ(p[3], 1) << id;
        EXPECT_EQ(NalTypes(p, k.h265), id == k.firstId ? k.idrTypes : k.nextTypes) << id;
    }

    // A decoder opened on the stream decodes all three pictures at the announced size.
    const AVCodec* codec = avcodec_find_decoder(k.codec);
    ASSERT_NE(codec, nullptr);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(avcodec_alloc_context3(codec),
                                                                    [](AVCodecContext* c) { avcodec_free_context(&c); });
    ASSERT_EQ(avcodec_open2(ctx.get(), codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int decoded = 0;
    for (size_t i = 0; i <= pictures.size(); ++i) {
        if (i < pictures.size()) {
            packet->data = pictures[i].data();
            packet->size = static_cast<int>(pictures[i].size());
            ASSERT_EQ(avcodec_send_packet(ctx.get(), packet), 0) << "picture " << i;
        } else {
            avcodec_send_packet(ctx.get(), nullptr);
        }
        while (avcodec_receive_frame(ctx.get(), frame) == 0) {
            ++decoded;
            EXPECT_EQ(frame->width, k.width);
            EXPECT_EQ(frame->height, k.height);
            EXPECT_EQ(frame->format, k.format);
            av_frame_unref(frame);
        }
    }
    EXPECT_EQ(decoded, 3);
    EXPECT_EQ(ctx->coded_width, k.codedWidth);
    EXPECT_EQ(ctx->coded_height, k.codedHeight);
    if (k.h265) {
        EXPECT_EQ(ctx->profile, k.format == AV_PIX_FMT_YUV444P ? FF_PROFILE_HEVC_REXT : FF_PROFILE_HEVC_MAIN);
    } else {
        EXPECT_EQ(ctx->profile, FF_PROFILE_H264_HIGH);
    }
    EXPECT_EQ(ctx->level, k.h265 ? 153 : 51);  // level 5.1
    av_frame_free(&frame);
    av_packet_free(&packet);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EmbeddedStreamsTest,
    ::testing::Values(
        // SPS, PPS, SEI, the IDR in three slices; then non-IDR slices.
        StreamKind{"H264", 102, false, AV_CODEC_ID_H264, 3840, 2160, 3840, 2160, AV_PIX_FMT_YUV420P,
                   {7, 8, 6, 5, 5, 5}, {1, 1, 1}},
        // VPS, SPS, PPS, IDR_W_RADL; then TRAIL_R.
        StreamKind{"H265", 105, true, AV_CODEC_ID_HEVC, 3840, 2176, 3840, 2160, AV_PIX_FMT_YUV420P,
                   {32, 33, 34, 19}, {1}},
        StreamKind{"H265", 108, true, AV_CODEC_ID_HEVC, 4096, 2176, 4096, 2160, AV_PIX_FMT_YUV444P,
                   {32, 33, 34, 19}, {1}}));
