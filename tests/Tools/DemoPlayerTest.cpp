// The demo host run as a user runs it (the DemoHost program in the folder of
// the shipped library). With --play FILE --png PREFIX: three PNGs of the
// windows' sizes, the whole picture close to libavcodec's decode of the
// stream, the centre quarter and the quarter turn taken from the same picture.
// Without --play, on each GPU maker's machine: the desktop streamed by the
// hardware source (or, where that fails, the software source) into a file that
// libavcodec decodes to the desktop's pictures, then played into the PNGs.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../VideoDecoder/H264TestStreams.h"
#include "DesktopPictures.h"
#include "ProcessTempDir.h"

namespace {

using teststream::Bytes;
using teststream::Picture;

struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> px;  // top-down rows of R, G, B
    const std::uint8_t* At(int x, int y) const { return &px[(std::size_t(y) * width + x) * 3]; }
};

bool ReadPng(const std::string& path, Rgb* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out->width = int(image.width);
    out->height = int(image.height);
    out->px.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, out->px.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// A limited-range BT.601 4:2:0 picture in RGB, by the textbook formula.
Rgb ToRgb(const Picture& p) {
    Rgb out;
    out.width = p.width;
    out.height = p.height;
    out.px.resize(std::size_t(p.width) * p.height * 3);
    auto clamp = [](double v) { return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5)); };
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double l = 1.164 * (p.At(0, x, y) - 16), u = p.At(1, x / 2, y / 2) - 128.0,
                         v = p.At(2, x / 2, y / 2) - 128.0;
            std::uint8_t* o = &out.px[(std::size_t(y) * p.width + x) * 3];
            o[0] = clamp(l + 1.596 * v);
            o[1] = clamp(l - 0.392 * u - 0.813 * v);
            o[2] = clamp(l + 2.017 * u);
        }
    return out;
}

// The largest and the mean difference of any channel between a and b, where b
// is read through map (a's x, y to b's x, y).
template <typename Map>
void Compare(const Rgb& a, const Rgb& b, Map map, int* maxDiff, double* meanDiff) {
    long sum = 0;
    *maxDiff = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            int bx = 0, by = 0;
            map(x, y, &bx, &by);
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(a.At(x, y)[c]) - int(b.At(bx, by)[c]));
                *maxDiff = std::max(*maxDiff, d);
                sum += d;
            }
        }
    *meanDiff = double(sum) / (3.0 * a.width * a.height);
}

// The file cut into packets by libavcodec's own parser.
std::vector<Bytes> ParsePackets(AVCodecID id, const Bytes& file) {
    std::vector<Bytes> packets;
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!parser || !ctx) {
        av_parser_close(parser);
        avcodec_free_context(&ctx);
        return packets;
    }
    const std::uint8_t* data = file.data();
    int left = int(file.size());
    for (bool flushed = false; !flushed;) {
        flushed = left == 0;  // an empty call hands out the last packet
        std::uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, ctx, &out, &outSize, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        data += used;
        left -= used;
        if (outSize > 0) packets.emplace_back(out, out + outSize);
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return packets;
}

class DemoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ProcessTempDir() + "/demo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        prefix_ = dir_ + "/out";
    }
    void TearDown() override {
        for (const char* name : {"-whole.png", "-range.png", "-rotated.png"}) std::remove((prefix_ + name).c_str());
        std::remove((dir_ + "/stream.h264").c_str());
        std::remove((dir_ + "/log.txt").c_str());
        std::remove((dir_ + "/machine.json").c_str());
        rmdir(dir_.c_str());
    }
    // The access units one after another, each behind an access unit delimiter
    // when asked.
    std::string WriteStream(const std::vector<Bytes>& aus, bool delimiters = false) {
        const std::string path = dir_ + "/stream.h264";
        std::ofstream f(path, std::ios::binary);
        const char delimiter[] = {0, 0, 0, 1, 0x09, char(0xF0)};
        for (const Bytes& au : aus) {
            if (delimiters) f.write(delimiter, sizeof delimiter);
            f.write(reinterpret_cast<const char*>(au.data()), std::streamsize(au.size()));
        }
        return path;
    }
    // Runs the demo host with these arguments (and VC_MACHINE when given) from
    // the folder of the library; its exit code, its output in output_.
    int RunDemo(const std::string& args, const std::string& machine = "") {
        std::string library = VC_LIBRARY_PATH;
        const std::string bin = library.substr(0, library.rfind('/'));
        const std::string log = dir_ + "/log.txt";
        std::string command = "cd '" + bin + "' && ";
        if (!machine.empty()) command += "VC_MACHINE='" + machine + "' ";
        command += "./DemoHost " + args + " > '" + log + "' 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        output_ = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // One of the example machines with its first display made width x height
    // at 15 Hz (the adapter and its codec limits as they are), for a short run:
    // the source encodes every new picture of the desktop.
    std::string WithSmallerDisplay(const char* machine, int width, int height) {
        std::ifstream in(std::string(VC_RESOURCE_DIR) + "/machines/" + machine);
        nlohmann::json description = nlohmann::json::parse(in);
        nlohmann::json& output = description["adapters"][0]["outputs"][0];
        output["width"] = width;
        output["height"] = height;
        output["refreshRate"] = 15;
        const std::string path = dir_ + "/machine.json";
        std::ofstream(path) << description.dump();
        return path;
    }
    bool Exists(const char* name) const { return access((prefix_ + name).c_str(), F_OK) == 0; }

    // The three PNGs against the picture the stream ends with: the whole window
    // shows it, the range window its centre quarter 1:1 (at even coordinates),
    // the rotated window the whole window turned a quarter clockwise. The whole
    // window's picture in *whole. On an NVIDIA adapter the renderer's rotating
    // processor takes its input as RGB 16-235 and writes 0-255 (the colour
    // spaces the engine sets for that maker), so that window shows the whole
    // one's values widened from 16-235.
    void ExpectWindowsShow(const Rgb& last, Rgb* whole, bool widenedTurn = false) {
        const int W = last.width, H = last.height;
        Rgb range, rotated;
        ASSERT_TRUE(ReadPng(prefix_ + "-whole.png", whole));
        ASSERT_TRUE(ReadPng(prefix_ + "-range.png", &range));
        ASSERT_TRUE(ReadPng(prefix_ + "-rotated.png", &rotated));
        EXPECT_EQ(whole->width, W);
        EXPECT_EQ(whole->height, H);
        EXPECT_EQ(range.width, (W / 2) & ~1);
        EXPECT_EQ(range.height, (H / 2) & ~1);
        EXPECT_EQ(rotated.width, H);  // turned a quarter
        EXPECT_EQ(rotated.height, W);
        ASSERT_EQ(whole->px.size(), last.px.size());
        ASSERT_EQ(range.px.size(), std::size_t((W / 2) & ~1) * ((H / 2) & ~1) * 3);
        ASSERT_EQ(rotated.px.size(), last.px.size());

        int maxDiff = 0;
        double mean = 0;
        Compare(last, *whole, [](int x, int y, int* bx, int* by) { *bx = x, *by = y; }, &maxDiff, &mean);
        EXPECT_LE(maxDiff, 16) << "the whole window shows the last picture";
        EXPECT_LE(mean, 3.0);
        // The centre quarter starts at (W / 4, H / 4) of the picture, rounded down to even.
        const int x0 = (W / 4) & ~1, y0 = (H / 4) & ~1;
        Compare(range, *whole, [&](int x, int y, int* bx, int* by) { *bx = x + x0, *by = y + y0; }, &maxDiff,
                &mean);
        EXPECT_LE(maxDiff, 3);
        // A quarter turn clockwise: picture pixel (x, y) shows at (H - 1 - y, x).
        Rgb turned = *whole;
        if (widenedTurn)
            for (std::uint8_t& v : turned.px) v = std::uint8_t(std::clamp((v - 16) * 255.0 / 219.0 + 0.5, 0.0, 255.0));
        Compare(turned, rotated, [&](int x, int y, int* bx, int* by) { *bx = H - 1 - y, *by = x; }, &maxDiff, &mean);
        EXPECT_LE(maxDiff, 3);
    }

    std::string dir_, prefix_, output_;
};

// A stream of three pictures of 80 x 48 played on the default machine (GDI) and
// on a machine with a GPU (Direct3D 11), and with access unit delimiters.
TEST_F(DemoPlayerTest, WritesWhatEachWindowShows) {
    constexpr int W = 80, H = 48;
    const std::vector<Bytes> aus = teststream::Encode(teststream::StreamRecipe{W, H, AV_PIX_FMT_YUV420P, 3});
    ASSERT_EQ(aus.size(), 3u);
    const std::vector<Picture> decoded = teststream::DecodeReference(aus);
    ASSERT_EQ(decoded.size(), 3u);
    const Rgb first = ToRgb(decoded.front()), last = ToRgb(decoded.back());

    const struct {
        const char* machine;
        bool delimiters;
    } cases[] = {{"", false}, {"amd.json", false}, {"", true}};
    for (const auto& [machine, delimiters] : cases) {
        SCOPED_TRACE(std::string(machine) + (delimiters ? " with delimiters" : ""));
        const std::string stream = WriteStream(aus, delimiters);
        const std::string description = *machine ? std::string(VC_RESOURCE_DIR) + "/machines/" + machine : "";
        ASSERT_EQ(RunDemo("--play '" + stream + "' --png '" + prefix_ + "'", description), 0) << output_;
        EXPECT_NE(output_.find(prefix_ + "-whole.png"), std::string::npos) << "says where the PNGs are";
        EXPECT_NE(output_.find(*machine ? "renderer D3D11" : "renderer GDI"), std::string::npos) << output_;
        // The AMD machine plays through the hardware player.
        EXPECT_EQ(output_.find("hardware player: AMD adapter 0") != std::string::npos, *machine != 0) << output_;

        Rgb whole;
        ExpectWindowsShow(last, &whole);
        if (HasFatalFailure()) return;
        // The first picture is 14 luma steps darker: every access unit was played.
        int maxDiff = 0;
        double mean = 0;
        Compare(first, whole, [](int x, int y, int* bx, int* by) { *bx = x, *by = y; }, &maxDiff, &mean);
        EXPECT_GE(mean, 8.0);
    }
}

TEST_F(DemoPlayerTest, PlaysTheShippedSampleStream) {
    const std::string sample = std::string(VC_RESOURCE_DIR) + "/streams/102-h264-idr.bin";
    std::ifstream in(sample, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<Picture> decoded = teststream::DecodeReference({bytes});
    ASSERT_EQ(decoded.size(), 1u);
    ASSERT_EQ(RunDemo("--play '" + sample + "' --png '" + prefix_ + "'"), 0) << output_;
    Rgb whole, rotated;
    ASSERT_TRUE(ReadPng(prefix_ + "-whole.png", &whole));
    ASSERT_TRUE(ReadPng(prefix_ + "-rotated.png", &rotated));
    EXPECT_TRUE(Exists("-range.png"));
    EXPECT_EQ(whole.width, decoded[0].width);
    EXPECT_EQ(whole.height, decoded[0].height);
    EXPECT_EQ(rotated.width, decoded[0].height);
    EXPECT_EQ(rotated.height, decoded[0].width);
    int maxDiff = 0;
    double mean = 0;
    Compare(ToRgb(decoded[0]), whole, [](int x, int y, int* bx, int* by) { *bx = x, *by = y; }, &maxDiff, &mean);
    EXPECT_LE(mean, 3.0);
}

// Files that cannot be played end the demo with a failure and no pictures (an
// H.265 one on the default machine, whose software player plays H.264 only);
// an unknown flag or codec shows how to run it.
TEST_F(DemoPlayerTest, UnplayableFilesAndUnknownFlags) {
    const std::string h265 = std::string(VC_RESOURCE_DIR) + "/streams/105-h265-idr.bin";
    const std::string empty = WriteStream({});
    for (const std::string& file : {dir_ + "/missing.h264", empty, h265}) {
        SCOPED_TRACE(file);
        EXPECT_NE(RunDemo("--play '" + file + "' --png '" + prefix_ + "'"), 0) << output_;
        EXPECT_FALSE(Exists("-whole.png"));
        EXPECT_FALSE(Exists("-range.png"));
        EXPECT_FALSE(Exists("-rotated.png"));
    }
    // The H.265 file reaches the software player, which refuses it.
    EXPECT_NE(output_.find("the software player plays H.264 only"), std::string::npos) << output_;
    EXPECT_NE(output_.find("cannot create the player: status -5"), std::string::npos) << output_;
    for (const char* flags : {"--unknown", "--codec vp9", "--codec"}) {
        SCOPED_TRACE(flags);
        EXPECT_NE(RunDemo(flags), 0);
        EXPECT_NE(output_.find("--play FILE"), std::string::npos) << output_;
        EXPECT_NE(output_.find("--codec h264|h265"), std::string::npos) << output_;
    }
}

// Without a stream file the demo streams the desktop for the given seconds
// into desktop.h264 and plays that file into the three windows.
TEST_F(DemoPlayerTest, StreamsTheDesktopAndPlaysWhatItStreamed) {
    const std::string machine = dir_ + "/small.json";
    {
        std::ofstream f(machine);
        f << R"({"adapters": [{"description": "Microsoft Basic Render Driver", "vendorId": "0x1414",
                 "deviceId": "0x8C", "outputs": [{"deviceName": "\\.\DISPLAY1", "width": 320,
                 "height": 240, "refreshRate": 60}]}]})";
    }
    ASSERT_EQ(RunDemo("--seconds 1 --png '" + prefix_ + "'", machine), 0) << output_;
    EXPECT_NE(output_.find("desktop.h264"), std::string::npos) << output_;
    // Without a GPU maker's adapter nothing is tried in hardware.
    EXPECT_NE(output_.find("H.264, software source, encoder x264 wrapper"), std::string::npos) << output_;
    EXPECT_EQ(output_.find("hardware"), std::string::npos) << output_;
    EXPECT_TRUE(Exists("-whole.png")) << output_;
    EXPECT_TRUE(Exists("-range.png")) << output_;
    EXPECT_TRUE(Exists("-rotated.png")) << output_;
}

// On each GPU maker's machine the demo streams one second of the desktop with
// the maker's hardware source (H.264 by default, H.265 with --codec h265) and
// plays it through the hardware player. On the Intel machine both fail here
// (libmfx finds no GPU): the demo says why and streams H.264 with the software
// source and plays it through the software player. Each file decodes to the
// desktop's pictures (frame numbers never going back, luma PSNR above 30 dB
// over the captured rows) and the PNGs show libavcodec's last picture.
TEST_F(DemoPlayerTest, StreamsWithTheHardwareSourceOfEachMaker) {
    struct Case {
        const char* machine;
        const char* codec;  // --codec
        bool hardware;      // both the source and the player
        const char* file;   // what the demo writes
        int width, height;  // of the decoded pictures
        int capturedHeight;
        std::vector<const char*> says;
    };
    // Each maker's example machine with a display of 640 x 360 (640 x 400 for
    // Intel's 16:10 one) at 15 Hz to keep the run short.
    const Case cases[] = {
        {"nvidia.json", "h264", true, "desktop.h264", 640, 360, 360,
         {"H.264, hardware source, encoder NVENC (NVIDIA)", "hardware player: NVIDIA adapter 0"}},
        // H.265 pictures of the 360 captured rows carry 10 more below.
        {"nvidia.json", "h265", true, "desktop.h265", 640, 370, 360,
         {"H.265, hardware source, encoder NVENC (NVIDIA)", "hardware player: NVIDIA adapter 0"}},
        {"amd.json", "h264", true, "desktop.h264", 640, 360, 360,
         {"H.264, hardware source, encoder AMF (AMD)", "hardware player: AMD adapter 0"}},
        {"amd.json", "h265", true, "desktop.h265", 640, 370, 360,
         {"H.265, hardware source, encoder AMF (AMD)", "hardware player: AMD adapter 0"}},
        {"intel.json", "h265", false, "desktop.h264", 640, 400, 400,
         {"the Intel hardware source failed: status -204, engine: [SourceHw] not support 4K encoding, "
          "INTEL-Intel(R) UHD Graphics 630, H265-420",
          "falling back to the software source", "the software source encodes H.264 only",
          "H.264, software source, encoder x264 wrapper",
          "the Intel hardware player failed: status -306, engine: [PlayerHw] not support 4K decoding, "
          "INTEL-Intel(R) UHD Graphics 630, H264-420",
          "falling back to the software player"}},
    };
    const std::string library = VC_LIBRARY_PATH;
    const std::string bin = library.substr(0, library.rfind('/'));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " --codec " + c.codec);
        for (const char* name : {"/desktop.h264", "/desktop.h265"}) std::remove((bin + name).c_str());
        ASSERT_EQ(RunDemo(std::string("--seconds 1 --codec ") + c.codec + " --png '" + prefix_ + "'",
                          WithSmallerDisplay(c.machine, c.width, c.capturedHeight)),
                  0)
            << output_;
        for (const char* line : c.says) EXPECT_NE(output_.find(line), std::string::npos) << line << "\n" << output_;
        EXPECT_EQ(output_.find("falling back") == std::string::npos, c.hardware) << output_;
        EXPECT_NE(output_.find("second 1: "), std::string::npos) << output_;

        std::ifstream in(bin + "/" + c.file, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const AVCodecID id = std::string(c.file) == "desktop.h265" ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
        const std::vector<Bytes> packets = ParsePackets(id, file);
        const std::vector<desktoppictures::Luma> pictures = desktoppictures::Decode(id, packets);
        ASSERT_GE(pictures.size(), 2u) << c.file << " of " << file.size() << " bytes";
        std::uint32_t first = 0, last = 0;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const desktoppictures::Luma& l = pictures[i];
            ASSERT_EQ(l.width, std::uint32_t(c.width));
            ASSERT_EQ(l.height, std::uint32_t(c.height));
            std::uint32_t number = 0;
            ASSERT_TRUE(desktoppictures::FrameNumberOf(l, l.width, c.capturedHeight, &number))
                << "picture " << i << ": no frame number";
            EXPECT_GE(number, last) << "picture " << i << ": frames out of order";
            if (i == 0) first = number;
            last = number;
            EXPECT_GT(desktoppictures::PsnrAgainstDesktop(l, SimDesktopLook{}, number, l.width, c.capturedHeight),
                      30.0)
                << "picture " << i << ", frame " << number;
        }

        EXPECT_GT(last, first) << "the desktop never moved on";
        const std::vector<Picture> decoded = teststream::DecodeReference(packets, id);
        ASSERT_EQ(decoded.size(), pictures.size());
        Rgb whole;
        ExpectWindowsShow(ToRgb(decoded.back()), &whole, c.hardware && std::string(c.machine) == "nvidia.json");
        if (HasFatalFailure()) return;
    }
}

}  // namespace
