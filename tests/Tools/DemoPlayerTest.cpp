// The demo host's player step run as a user runs it (the DemoHost program with
// --play FILE --png PREFIX, in the folder of the shipped library): three PNGs of
// the windows' sizes, the whole picture close to libavcodec's decode of the
// stream, the centre quarter and the quarter turn taken from the same picture.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../VideoDecoder/H264TestStreams.h"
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
    bool Exists(const char* name) const { return access((prefix_ + name).c_str(), F_OK) == 0; }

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

        Rgb whole, range, rotated;
        ASSERT_TRUE(ReadPng(prefix_ + "-whole.png", &whole));
        ASSERT_TRUE(ReadPng(prefix_ + "-range.png", &range));
        ASSERT_TRUE(ReadPng(prefix_ + "-rotated.png", &rotated));
        EXPECT_EQ(whole.width, W);
        EXPECT_EQ(whole.height, H);
        EXPECT_EQ(range.width, W / 2);  // the centre quarter, shown 1:1
        EXPECT_EQ(range.height, H / 2);
        EXPECT_EQ(rotated.width, H);  // turned a quarter
        EXPECT_EQ(rotated.height, W);
        ASSERT_EQ(whole.px.size(), last.px.size());
        ASSERT_EQ(range.px.size(), std::size_t(W / 2) * (H / 2) * 3);
        ASSERT_EQ(rotated.px.size(), last.px.size());

        int maxDiff = 0;
        double mean = 0;
        auto same = [](int x, int y, int* bx, int* by) { *bx = x, *by = y; };
        Compare(last, whole, same, &maxDiff, &mean);
        EXPECT_LE(maxDiff, 16) << "the whole window shows the last picture";
        EXPECT_LE(mean, 3.0);
        // The first picture is 14 luma steps darker: every access unit was played.
        Compare(first, whole, same, &maxDiff, &mean);
        EXPECT_GE(mean, 8.0);

        // The centre quarter starts at (W / 4, H / 4) of the picture.
        Compare(range, whole, [](int x, int y, int* bx, int* by) { *bx = x + W / 4, *by = y + H / 4; }, &maxDiff,
                &mean);
        EXPECT_LE(maxDiff, 3);
        // A quarter turn clockwise: picture pixel (x, y) shows at (H - 1 - y, x).
        Compare(whole, rotated, [](int x, int y, int* bx, int* by) { *bx = H - 1 - y, *by = x; }, &maxDiff, &mean);
        EXPECT_LE(maxDiff, 3);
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

// Files that cannot be played end the demo with a failure and no pictures;
// an unknown flag shows how to run it.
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
    EXPECT_NE(RunDemo("--unknown"), 0);
    EXPECT_NE(output_.find("--play FILE"), std::string::npos) << output_;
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
    EXPECT_TRUE(Exists("-whole.png")) << output_;
    EXPECT_TRUE(Exists("-range.png")) << output_;
    EXPECT_TRUE(Exists("-rotated.png")) << output_;
}

}  // namespace
