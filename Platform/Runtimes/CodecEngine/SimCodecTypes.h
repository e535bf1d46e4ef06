#pragma once
// The shared simulated codec engine under the GPU makers' runtimes: what an
// encode or decode session is asked for and what it hands back.
//
// The engine does the work for real on libavcodec (H.264 with libx264, H.265
// with libx265, deterministic settings), so what a runtime produces is a real
// stream and what it decodes is checked against real streams. Each runtime
// shapes the engine's answers as its maker's driver does.
#include <cstdint>
#include <string>
#include <vector>

enum class SimCodec : std::uint32_t { H264 = 0, H265 = 1 };
enum class SimChroma : std::uint32_t { Yuv420 = 0, Yuv444 = 1 };

// Layouts of the pictures a session takes in.
enum class SimLayout : std::uint32_t {
    NV12,       // plane 0 Y, plane 1 interleaved U, V at half size
    I420,       // planes Y, U, V, the chroma planes at half size
    Planar444,  // planes Y, U, V at full size
    BGRA,       // plane 0: bytes B, G, R, A (converted with BT.601, limited range)
    AYUV,       // plane 0: bytes V, U, Y, A
};

// A picture the caller owns: planes with their row pitches.
struct SimPictureView {
    SimLayout layout = SimLayout::NV12;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    std::uint32_t pitch[3] = {0, 0, 0};
};

// What the adapter's codec engine can do.
struct SimCodecLimits {
    std::uint32_t maxWidth = 4096;
    std::uint32_t maxHeight = 4096;
    bool hevc = true;
    bool encode444 = true;
    bool decode444 = true;
    bool asyncEncode = true;  // pictures complete on the runtime's own thread, signalling an event
};

// The limits of adapter index of the simulated machine (the defaults for an
// index that does not exist).
SimCodecLimits SimCodecLimitsOf(int adapterIndex);

// A name for log lines and records: "H264", "H265"; "420", "444".
const char* SimCodecName(SimCodec codec);
const char* SimChromaName(SimChroma chroma);

// One encoded access unit.
struct SimPacket {
    std::vector<std::uint8_t> bytes;
    bool idr = false;      // an IDR picture (instantaneous decoder refresh)
    bool intra = false;    // an intra picture (IDR or not)
    int qp = -1;           // the picture's average QP as the encoder reports it
    std::uint64_t index = 0;  // the picture's number in submission order, from 0
};

// One decoded picture, in tight planes (pitch = width of the plane).
struct SimDecodedPicture {
    std::uint32_t width = 0;   // the stream's display size
    std::uint32_t height = 0;
    std::uint32_t codedWidth = 0;  // the coded size, in whole macroblocks or coding blocks
    std::uint32_t codedHeight = 0;
    SimChroma chroma = SimChroma::Yuv420;
    std::uint32_t bitDepth = 8;
    bool key = false;
    std::vector<std::uint8_t> y, u, v;  // 4:2:0: u and v at half size in each direction
};
