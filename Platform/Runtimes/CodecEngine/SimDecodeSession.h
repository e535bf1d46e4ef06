#pragma once
// A decode session of the shared simulated codec engine: Annex B packets in,
// decoded pictures out (libavcodec's H.264 and H.265 decoders, one thread, no
// output delay beyond what the stream asks for).
//
// The engine's limits hold: a picture larger than the largest size, an H.265
// stream where the engine lacks H.265, a 4:4:4 stream where it lacks 4:4:4
// decoding or a depth other than 8 bits fails the packet that brings it.
#include <memory>
#include <string>
#include <vector>

#include "SimCodecTypes.h"

class SimDecodeSession {
public:
    ~SimDecodeSession();
    SimDecodeSession(const SimDecodeSession&) = delete;
    SimDecodeSession& operator=(const SimDecodeSession&) = delete;

    static std::unique_ptr<SimDecodeSession> Open(SimCodec codec, const SimCodecLimits& limits, std::string* error);

    // One packet (null or size 0: the end of the stream, which drains every
    // picture still held); appends every picture it completes to out.
    bool Decode(const std::uint8_t* data, std::size_t size, std::vector<SimDecodedPicture>* out,
                std::string* error);

    SimCodec Codec() const { return codec_; }

private:
    struct Av;
    SimDecodeSession(SimCodec codec, const SimCodecLimits& limits);

    const SimCodec codec_;
    const SimCodecLimits limits_;
    std::unique_ptr<Av> av_;
    bool ended_ = false;
};
