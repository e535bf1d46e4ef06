#pragma once
// An encode session of the shared simulated codec engine: pictures in, real
// H.264 (libx264) or H.265 (libx265) access units out, one per picture (no B
// pictures, no look-ahead), with each picture's QP.
//
//   SimEncodeConfig c;
//   c.codec = SimCodec::H265; c.width = 1280; c.height = 720;
//   std::string error;
//   auto session = SimEncodeSession::Open(c, SimCodecLimitsOf(0), &error);
//   std::vector<SimPacket> out;
//   session->Encode(picture, /*forceIdr=*/false, &out, &error);
#include <memory>
#include <string>
#include <vector>

#include "SimCodecTypes.h"

enum class SimRateControl : std::uint32_t {
    ConstQp,  // every picture at qp (clamped to minQp..maxQp)
    Vbr,      // averageBitrate, at most maxBitrate through a buffer of vbvBufferSize bits
    Cbr,      // averageBitrate through a buffer of vbvBufferSize bits
};

struct SimEncodeConfig {
    SimCodec codec = SimCodec::H264;
    SimChroma chroma = SimChroma::Yuv420;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frameRateNum = 60;
    std::uint32_t frameRateDen = 1;
    // Pictures from one IDR picture to the next; 0 means only the first and
    // those forced.
    std::uint32_t gop = 0;
    SimRateControl rateControl = SimRateControl::ConstQp;
    std::uint32_t averageBitrate = 0;  // bits per second
    std::uint32_t maxBitrate = 0;
    std::uint32_t vbvBufferSize = 0;  // bits; 0: one second at the larger rate
    int qp = 23;
    int minQp = 0;
    int maxQp = 51;
};

class SimEncodeSession {
public:
    ~SimEncodeSession();
    SimEncodeSession(const SimEncodeSession&) = delete;
    SimEncodeSession& operator=(const SimEncodeSession&) = delete;

    // Null with *error set when the configuration is refused: a size that is
    // empty, odd for 4:2:0 or beyond the limits, H.265 or 4:4:4 the engine
    // lacks, a frame rate of 0, QP bounds outside 0..51 or crossed.
    static std::unique_ptr<SimEncodeSession> Open(const SimEncodeConfig& config, const SimCodecLimits& limits,
                                                  std::string* error);

    // Encodes one picture of the session's size, in any layout of the
    // session's chroma (NV12 or I420 for 4:2:0, Planar444 for 4:4:4, BGRA or
    // AYUV for either); appends its access unit to out. forceIdr makes it an
    // IDR picture.
    bool Encode(const SimPictureView& picture, bool forceIdr, std::vector<SimPacket>* out, std::string* error);

    const SimEncodeConfig& Config() const { return config_; }
    std::uint64_t Pictures() const { return pictures_; }

private:
    struct Av;
    explicit SimEncodeSession(const SimEncodeConfig& config);
    bool Receive(std::vector<SimPacket>* out, std::string* error);

    const SimEncodeConfig config_;
    std::unique_ptr<Av> av_;
    std::uint64_t pictures_ = 0;
    std::uint64_t packets_ = 0;
};
