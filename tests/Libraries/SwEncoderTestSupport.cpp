/*
 * Helpers for checking H.264 encoder output against a known picture. MakeBgrx draws a numbered
 * test frame, H264Decoder turns encoded units back into planes through libavcodec, and the PSNR
 * functions measure how far the two are apart; ExpectDecodesToMovingPicture chains these steps.
 * The NAL functions look at the byte stream without decoding it, and the ffmpeg program gives a
 * second opinion on whole streams. Other helpers load a library from the test program's own
 * folder, list its exports and compare encoder settings with the expected ones.
 */
#include "SwEncoderTestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <x264.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "ProcessTempDir.h"

namespace swtest {

// readlink writes no terminator, so the string is built from the returned length. When the link
// cannot be read, the current directory stands in.
std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return ".";
    std::string s(path, static_cast<std::size_t>(n));
    const auto slash = s.find_last_of('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

// RTLD_NOW makes unresolved symbols fail here rather than at the first call. dlerror clears its
// message when read, so it is called once and the text is kept.
LoadedLibrary::LoadedLibrary(const std::string& fileName) {
    const std::string path = ProgramFolder() + "/" + fileName;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? e : "dlopen failed";
    }
}

// Pointers obtained from Symbol must not be used after this.
LoadedLibrary::~LoadedLibrary() {
    if (handle_) dlclose(handle_);
}

void* LoadedLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

// Sorted names of the defined dynamic symbols. An nm line reads "address type name", so the name
// is what follows the last space. An empty result can also mean that nm could not be run or
// failed.
std::vector<std::string> ExportedNames(const std::string& fileName) {
    const std::string command = "nm -D --defined-only " + ProgramFolder() + "/" + fileName;
    std::vector<std::string> names;
    FILE* nm = popen(command.c_str(), "r");
    if (!nm) return names;
    char line[512];
    while (std::fgets(line, sizeof(line), nm)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        const auto space = s.find_last_of(' ');
        names.push_back(space == std::string::npos ? s : s.substr(space + 1));
    }
    if (pclose(nm) != 0) names.clear();
    std::sort(names.begin(), names.end());
    return names;
}

// The result depends on the arguments alone, so a test can draw frame i again later and compare it
// with what was decoded.
std::vector<std::uint8_t> MakeBgrx(int width, int height, int frame) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The 40-pixel square moves 7 across and 5 down per frame and wraps: at width 320 the range is
    // 280, so frame 40 starts again at column 0. The max keeps the modulus above zero for pictures
    // no wider than the square.
    const int squareX = (frame * 7) % std::max(1, width - 40);
    const int squareY = (frame * 5) % std::max(1, height - 40);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4];
            int b = (x * 255) / std::max(1, width - 1);
            int g = (y * 255) / std::max(1, height - 1);
            int r = ((x + y) * 2 + frame * 9) & 0xFF;
            if (((x / 4) + (y / 4)) % 2 == 0) r = (r + 24) & 0xFF;  // fine texture
            if (x >= squareX && x < squareX + 40 && y >= squareY && y < squareY + 40) {
                b = 250;
                g = 30;
                r = 40;
            }
            p[0] = static_cast<std::uint8_t>(b);
            p[1] = static_cast<std::uint8_t>(g);
            p[2] = static_cast<std::uint8_t>(r);
            p[3] = 0;
        }
    }
    return px;
}

namespace {

// Rounds and limits before narrowing, so 255.6 becomes 255 instead of wrapping to 0.
std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Limited-range conversion: black gives Y 16 and white gives Y 235. Width and height must be even,
// because each chroma plane is a quarter of the luma plane: 4 x 2 pixels give 8 Y bytes, then 2 U
// and 2 V.
std::vector<std::uint8_t> BgrxToI420(const std::vector<std::uint8_t>& bgrx, int width, int height) {
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> out(w * h * 3 / 2);
    std::uint8_t* u = out.data() + w * h;
    std::uint8_t* v = u + w * h / 4;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* p = &bgrx[(y * w + x) * 4];
            out[y * w + x] = Clamp(16 + 0.257 * p[2] + 0.504 * p[1] + 0.098 * p[0]);
        }
    for (std::size_t y = 0; y < h / 2; ++y)
        for (std::size_t x = 0; x < w / 2; ++x) {
            // Each chroma sample comes from the mean colour of a 2 x 2 block, a quarter of each
            // pixel at a time.
            double r = 0, g = 0, b = 0;
            for (std::size_t dy = 0; dy < 2; ++dy)
                for (std::size_t dx = 0; dx < 2; ++dx) {
                    const std::uint8_t* p = &bgrx[((2 * y + dy) * w + 2 * x + dx) * 4];
                    b += p[0] / 4.0;
                    g += p[1] / 4.0;
                    r += p[2] / 4.0;
                }
            u[y * (w / 2) + x] = Clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b);
            v[y * (w / 2) + x] = Clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b);
        }
    return out;
}

namespace {

// Offsets of the first byte after each start code.
std::vector<std::size_t> NalStarts(const std::uint8_t* data, std::size_t size) {
    std::vector<std::size_t> starts;
    // A four-byte start code 00 00 00 01 is found at its second zero, so both lengths give the
    // same offset. Adding to i rather than subtracting from size keeps inputs under three bytes
    // from wrapping.
    for (std::size_t i = 0; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    return starts;
}

}  // namespace

// The type is the low five bits of the NAL header: 0x67 gives 7. A start code at the very end has
// no header byte and is left out.
std::vector<int> NalTypes(const std::uint8_t* data, std::size_t size) {
    std::vector<int> types;
    for (std::size_t s : NalStarts(data, size))
        if (s < size) types.push_back(data[s] & 0x1F);
    return types;
}

bool HasNal(const std::vector<int>& types, int type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// In a sequence parameter set the profile number follows the header byte, so 67 42 gives 66. The
// first set found decides; -1 means there is none.
int SpsProfile(const std::uint8_t* data, std::size_t size) {
    for (std::size_t s : NalStarts(data, size))
        if (s + 1 < size && (data[s] & 0x1F) == kNalSps) return data[s + 1];
    return -1;
}

struct H264Decoder::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};

// If the codec is absent or will not open, the context stays null and Send returns false. One
// thread and the low-delay flag keep the decoder from holding pictures back.
H264Decoder::H264Decoder() : state_(new State) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    state_->context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (state_->context) {
        state_->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        state_->context->thread_count = 1;
        if (avcodec_open2(state_->context, codec, nullptr) < 0) avcodec_free_context(&state_->context);
    }
    state_->frame = av_frame_alloc();
    state_->packet = av_packet_alloc();
}

H264Decoder::~H264Decoder() {
    avcodec_free_context(&state_->context);
    av_frame_free(&state_->frame);
    av_packet_free(&state_->packet);
    delete state_;
}

bool H264Decoder::Send(const std::uint8_t* data, std::size_t size) {
    if (!state_->context || size == 0 || size > INT_MAX) return false;
    // av_new_packet takes an int size and adds the zeroed padding that libavcodec needs after the
    // data, which the caller's buffer may not have.
    if (av_new_packet(state_->packet, static_cast<int>(size)) < 0) return false;
    std::memcpy(state_->packet->data, data, size);
    const int result = avcodec_send_packet(state_->context, state_->packet);
    av_packet_unref(state_->packet);
    if (result < 0) return false;
    // Taking out every finished picture now leaves the decoder ready to accept the next packet.
    Receive();
    return true;
}

// The null packet starts draining, after which the decoder accepts no more data, so this comes
// after the last Send.
void H264Decoder::Flush() {
    if (!state_->context) return;
    avcodec_send_packet(state_->context, nullptr);
    Receive();
}

// Runs until the decoder has nothing more to give; needing input, end of stream and an error all
// end the loop alike.
void H264Decoder::Receive() {
    while (avcodec_receive_frame(state_->context, state_->frame) == 0) {
        const AVFrame* f = state_->frame;
        DecodedPicture picture;
        picture.format = f->format;
        picture.width = f->width;
        picture.height = f->height;
        picture.key = f->key_frame != 0;
        // Chroma of 4:2:0 pictures is half size, rounded up: width 5 gives 3. Planes of other
        // formats are taken at full size.
        const bool sub = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
        for (int p = 0; p < 3 && f->data[p]; ++p) {
            const int pw = p > 0 && sub ? (f->width + 1) / 2 : f->width;
            const int ph = p > 0 && sub ? (f->height + 1) / 2 : f->height;
            picture.planeWidth[p] = pw;
            picture.planeHeight[p] = ph;
            picture.planes[p].resize(static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph));
            // Rows are copied one by one because linesize may be larger than the visible width;
            // the stored planes have no gaps.
            for (int y = 0; y < ph; ++y)
                std::memcpy(&picture.planes[p][static_cast<std::size_t>(y) * static_cast<std::size_t>(pw)],
                            f->data[p] + static_cast<std::ptrdiff_t>(y) * f->linesize[p],
                            static_cast<std::size_t>(pw));
        }
        pictures_.push_back(std::move(picture));
        av_frame_unref(state_->frame);
    }
}

// In decibels, higher being closer: a difference of 1 in every byte gives about 48.1. Equal or
// empty input would divide by zero, so it returns 99.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    double sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    if (size == 0 || sum == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(size) / sum);
}

// Joins the planes in Y, U, V order to match BgrxToI420. A size mismatch returns 0, which fails
// any positive minimum.
double PsnrI420(const DecodedPicture& picture, const std::vector<std::uint8_t>& i420) {
    std::vector<std::uint8_t> joined;
    for (const auto& plane : picture.planes) joined.insert(joined.end(), plane.begin(), plane.end());
    if (joined.size() != i420.size()) return 0.0;
    return Psnr(joined.data(), i420.data(), joined.size());
}

double PsnrGbr(const DecodedPicture& picture, const std::vector<std::uint8_t>& bgrx) {
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    if (n * 4 != bgrx.size()) return 0.0;
    for (const auto& plane : picture.planes)
        if (plane.size() != n) return 0.0;
    // Planes G, B, R against bytes 1, 0, 2 of each pixel.
    std::vector<std::uint8_t> decoded(n * 3), expected(n * 3);
    const int byteOf[3] = {1, 0, 2};
    for (std::size_t i = 0; i < n; ++i)
        for (int p = 0; p < 3; ++p) {
            // The fourth byte of a pixel has no plane and is not compared.
            decoded[i * 3 + static_cast<std::size_t>(p)] = picture.planes[p][i];
            expected[i * 3 + static_cast<std::size_t>(p)] = bgrx[i * 4 + static_cast<std::size_t>(byteOf[p])];
        }
    return Psnr(decoded.data(), expected.data(), decoded.size());
}

// Unit i must be the encoding of MakeBgrx frame i, with one picture per unit and no reordering,
// since pictures are matched by index.
void ExpectDecodesToMovingPicture(const std::vector<std::vector<std::uint8_t>>& units, int width, int height,
                                  bool fourFourFour, double minPsnr) {
    H264Decoder decoder;
    for (std::size_t i = 0; i < units.size(); ++i)
        ASSERT_TRUE(decoder.Send(units[i].data(), units[i].size())) << "picture " << i;
    // Pictures still held in the decoder come out here, so the count is only meaningful
    // afterwards.
    decoder.Flush();
    ASSERT_EQ(decoder.Pictures().size(), units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "picture " << i);
        const DecodedPicture& p = decoder.Pictures()[i];
        EXPECT_EQ(p.width, width);
        EXPECT_EQ(p.height, height);
        const std::vector<std::uint8_t> bgrx = MakeBgrx(width, height, static_cast<int>(i));
        if (fourFourFour) {
            EXPECT_EQ(p.format, AV_PIX_FMT_GBRP);
            EXPECT_GT(PsnrGbr(p, bgrx), minPsnr);
        } else {
            EXPECT_EQ(p.format, AV_PIX_FMT_YUV420P);
            EXPECT_GT(PsnrI420(p, BgrxToI420(bgrx, width, height)), minPsnr);
        }
    }
}

bool HaveFfmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

// Returns -1 if the temporary file, the run or its output fails.
int FfmpegPictureCount(const std::vector<std::uint8_t>& stream) {
    std::string path = ProcessTempDir() + "/stream-XXXXXX";
    // mkstemp replaces the X characters in place, so path then names the real file for the command
    // and for unlink.
    const int fd = mkstemp(path.data());
    if (fd < 0) return -1;
    const bool written = write(fd, stream.data(), stream.size()) == static_cast<ssize_t>(stream.size());
    close(fd);
    int pictures = -1;
    if (written) {
        // Errors go to the same pipe; any line that is not a picture checksum or
        // a comment counts as one.
        const std::string command =
            "ffmpeg -nostdin -hide_banner -v error -f h264 -i '" + path + "' -f framemd5 - 2>&1";
        if (FILE* out = popen(command.c_str(), "r")) {
            int count = 0;
            bool clean = true;
            char line[1024];
            while (std::fgets(line, sizeof(line), out)) {
                if (line[0] == '#') continue;
                // framemd5 prints one line per picture, beginning with the stream index 0.
                if (std::strncmp(line, "0,", 2) == 0)
                    ++count;
                else
                    clean = false;
            }
            // pclose comes first in the condition so that the process is waited for even when the
            // output was not clean.
            if (pclose(out) == 0 && clean) pictures = count;
        }
    }
    unlink(path.c_str());
    return pictures;
}

void ExpectEngineSettings(const SwEncoderSettings& x, const EngineSettings& want) {
    EXPECT_EQ(x.width, want.width);
    EXPECT_EQ(x.height, want.height);
    // The mask drops flag bits such as vertical flip, leaving the bare colour format.
    EXPECT_EQ(x.colorSpace & X264_CSP_MASK, want.fourFourFour ? X264_CSP_BGRA : X264_CSP_I420);
    EXPECT_EQ(x.rcMethod, X264_RC_CRF);
    EXPECT_FLOAT_EQ(x.rateFactor, want.rateFactor);
    EXPECT_EQ(x.vbvMaxRateKbps, want.vbvMaxRateKbps);
    EXPECT_EQ(x.vbvBufferKbit, want.vbvBufferKbit);
    EXPECT_EQ(x.keyIntMax, want.keyIntMax);
    EXPECT_EQ(x.qpMin, want.qpMin);
    EXPECT_EQ(x.qpMax, want.qpMax);
    EXPECT_EQ(x.fpsNum, want.fpsNum);
    EXPECT_EQ(x.fpsDen, 1);
    // One thread, no B-frames and no lookahead let each picture come out as soon as it goes in.
    EXPECT_EQ(x.threads, 1);
    EXPECT_EQ(x.slicedThreads, 0);
    EXPECT_EQ(x.bFrames, 0);
    EXPECT_EQ(x.rcLookahead, 0);
    EXPECT_EQ(x.syncLookahead, 0);
    EXPECT_EQ(x.sliceMaxSize, 10000);
    // Start codes are what NalStarts searches for, and repeated headers put the parameter sets
    // before every keyframe, so decoding can begin at any of them.
    EXPECT_EQ(x.annexB, 1);
    EXPECT_EQ(x.repeatHeaders, 1);
    EXPECT_EQ(x.cabac, 0);
    EXPECT_EQ(x.refFrames, 1);
}

}  // namespace swtest
