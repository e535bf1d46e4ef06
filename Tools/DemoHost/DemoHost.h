#pragma once
// What the demo host's steps share: the engine's log lines of one key, the
// adapter whose maker has a hardware codec, and the steps themselves.
#include <cstdint>
#include <mutex>
#include <string>

#include "DoZevivArerAz.h"

// The engine's lines logged under one key: each printed as it arrives; the
// latest one that explains something is kept for a failure message. Lines may
// come from the engine's threads.
class EngineLines {
public:
    static void Callback(const char* line, void* ctx) { static_cast<EngineLines*>(ctx)->Add(line); }
    void Add(const char* line);
    // The last line before the failed object's own release line.
    std::string Reason() const;

private:
    mutable std::mutex lock_;
    std::string reason_;
};

// The first adapter of the list whose maker has a hardware encoder and decoder
// (NVIDIA, AMD, Intel); false when there is none.
bool FindHardwareAdapter(VcInterface& vc, VideoAdapterInfo* adapter);
// "NVIDIA", "AMD" or "Intel" for a maker with hardware codecs; null otherwise.
const char* HardwareMaker(uint32_t vendorId);

void ShowAdaptersAndOutputs(VcInterface& vc);  // DemoAdapters.cpp

// DemoStream.cpp: the record of a software source without outputs, and the
// desktop streamed into a file (desktop.h264 or desktop.h265) whose name it
// returns (empty when nothing could be streamed).
VideoSourceParams SoftwareSourceParams();
std::string StreamDesktop(VcInterface& vc, unsigned seconds, uint32_t codec);

// DemoPlayer.cpp: plays an H.264 or H.265 stream file into three windows and
// writes their PNGs; 0 when all three were written.
int PlayStream(VcInterface& vc, const char* path, const char* pngPrefix);
