#pragma once
// The client side of the graphics pipeline: takes channel messages (segmented,
// bulk-compressed runs of graphics PDUs), keeps the surfaces and the graphics
// output, and hands the output picture to the frame callback at every
// end-frame.
#include <cstdint>
#include <map>
#include <vector>

#include "RdpByteReader.h"
#include "RdpClientDecoder.h"

typedef struct _ZGFX_CONTEXT ZGFX_CONTEXT;
typedef struct _BITMAP_PLANAR_CONTEXT BITMAP_PLANAR_CONTEXT;

// Upper bound of the bytes the output and all surfaces hold together.
#ifndef RDP_GFX_MAX_BYTES
#define RDP_GFX_MAX_BYTES (2ull << 30)
#endif
// Upper bound of one message after decompression.
#ifndef RDP_GFX_MAX_MESSAGE
#define RDP_GFX_MAX_MESSAGE (256ull << 20)
#endif

class RdpGfxClient {
public:
    RdpGfxClient(void* user, RdpFrameCallback callback);
    ~RdpGfxClient();
    RdpGfxClient(const RdpGfxClient&) = delete;
    RdpGfxClient& operator=(const RdpGfxClient&) = delete;

    // The codec contexts and an output of width x height; false when either
    // side is 0 or above RDP_GFX_MAX_SIDE or a context cannot be made.
    bool Init(std::uint32_t width, std::uint32_t height);
    // One channel message; an RDP_GFX_* result.
    std::int32_t Update(const std::uint8_t* data, std::uint32_t size);

private:
    struct Surface {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint8_t format = 0;
        std::vector<std::uint32_t> pixels;  // bytes B, G, R, A; rows of width pixels
        bool mapped = false;
        std::uint32_t originX = 0;
        std::uint32_t originY = 0;
        std::uint64_t mapOrder = 0;  // later mappings lie above earlier ones
    };
    struct Rect {
        std::uint32_t left, top, right, bottom;  // right and bottom exclusive
        std::uint32_t Width() const { return right - left; }
        std::uint32_t Height() const { return bottom - top; }
    };

    std::int32_t Decompress(const std::uint8_t* data, std::uint32_t size);
    std::int32_t DecompressSegment(const std::uint8_t* bulk, std::size_t size);
    std::int32_t ProcessPdus();
    std::int32_t Dispatch(std::uint16_t cmdId, RdpByteReader& body);

    std::int32_t WireToSurface1(RdpByteReader& r);
    std::int32_t SolidFill(RdpByteReader& r);
    std::int32_t SurfaceToSurface(RdpByteReader& r);
    std::int32_t CreateSurface(RdpByteReader& r);
    std::int32_t DeleteSurface(RdpByteReader& r);
    std::int32_t StartFrame(RdpByteReader& r);
    std::int32_t EndFrame(RdpByteReader& r);
    std::int32_t ResetGraphics(RdpByteReader& r);
    std::int32_t MapSurfaceToOutput(RdpByteReader& r);
    std::int32_t CapsConfirm(RdpByteReader& r);

    static Rect ReadRect(RdpByteReader& r);
    // RDP_GFX_OK when rect is well formed and lies inside the surface.
    static std::int32_t CheckRect(const Rect& rect, const Surface& s);
    Surface* Find(std::uint16_t id);
    // Swaps `release` bytes held for `reserve` more when the budget allows.
    bool Budget(std::uint64_t release, std::uint64_t reserve);
    void Compose();

    void* user_;
    RdpFrameCallback callback_;
    ZGFX_CONTEXT* zgfx_ = nullptr;
    BITMAP_PLANAR_CONTEXT* planar_ = nullptr;
    std::uint32_t planarWidth_ = 0;
    std::uint32_t planarHeight_ = 0;

    std::uint32_t outputWidth_ = 0;
    std::uint32_t outputHeight_ = 0;
    std::vector<std::uint32_t> output_;
    std::map<std::uint16_t, Surface> surfaces_;
    std::uint64_t bytesHeld_ = 0;
    std::uint64_t mapCounter_ = 0;
    bool inFrame_ = false;
    std::uint32_t frameId_ = 0;

    std::vector<std::uint8_t> message_;  // the decompressed PDUs of the current message
    std::vector<std::uint8_t> segment_;  // one segment as the decompressor takes it
};
