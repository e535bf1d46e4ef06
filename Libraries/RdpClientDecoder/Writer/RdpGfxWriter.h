#pragma once
// Writes graphics-pipeline channel messages as a server sends them: graphics
// PDUs collected one after another, then wrapped by the codec library's bulk
// compressor into segmented data. Bitmaps for the planar codec are encoded with
// the same library's planar encoder. Used by the stream tool and the tests.
#include <cstdint>
#include <vector>

typedef struct _ZGFX_CONTEXT ZGFX_CONTEXT;
typedef struct _BITMAP_PLANAR_CONTEXT BITMAP_PLANAR_CONTEXT;

struct RdpGfxRect {
    std::uint16_t left, top, right, bottom;  // right and bottom exclusive
};
struct RdpGfxPoint {
    std::int16_t x, y;
};
struct RdpGfxColor {
    std::uint8_t b, g, r, a;
};

class RdpGfxWriter {
public:
    static constexpr std::uint8_t kFormatXrgb = 0x20;
    static constexpr std::uint8_t kFormatArgb = 0x21;
    static constexpr std::uint16_t kCodecUncompressed = 0x0000;
    static constexpr std::uint16_t kCodecPlanar = 0x000A;

    RdpGfxWriter();
    ~RdpGfxWriter();
    RdpGfxWriter(const RdpGfxWriter&) = delete;
    RdpGfxWriter& operator=(const RdpGfxWriter&) = delete;

    // False when a codec context could not be made.
    bool Ok() const { return zgfx_ && planar_ && planarRaw_; }

    void CapsConfirm(std::uint32_t version, std::uint32_t flags);
    // One monitor covering the whole output; padded to the PDU's fixed 340 bytes.
    void ResetGraphics(std::uint32_t width, std::uint32_t height);
    void CreateSurface(std::uint16_t id, std::uint16_t width, std::uint16_t height, std::uint8_t format = kFormatXrgb);
    void DeleteSurface(std::uint16_t id);
    void MapSurfaceToOutput(std::uint16_t id, std::uint32_t x, std::uint32_t y);
    void StartFrame(std::uint32_t frameId, std::uint32_t timestamp = 0);
    void EndFrame(std::uint32_t frameId);
    void SolidFill(std::uint16_t id, RdpGfxColor color, const std::vector<RdpGfxRect>& rects);
    void SurfaceToSurface(std::uint16_t src, std::uint16_t dst, RdpGfxRect rect, const std::vector<RdpGfxPoint>& points);
    void WireToSurface1(std::uint16_t id, std::uint16_t codec, std::uint8_t format, RdpGfxRect rect,
                        const std::uint8_t* data, std::uint32_t size);
    // Rows of B, G, R, x pixels, `pitch` bytes apart, sent uncompressed into rect.
    void Uncompressed(std::uint16_t id, RdpGfxRect rect, const std::uint8_t* bgrx, std::uint32_t pitch);
    // The same picture encoded with the planar codec (lossless, run-length
    // coded, no alpha plane); false when the encoder refuses it.
    bool Planar(std::uint16_t id, RdpGfxRect rect, const std::uint8_t* bgrx, std::uint32_t pitch);
    // Any PDU: header with cmdId and the body as given.
    void Pdu(std::uint16_t cmdId, const std::vector<std::uint8_t>& body);

    // The PDUs collected so far, not yet wrapped.
    const std::vector<std::uint8_t>& Pdus() const { return pdus_; }
    // The collected PDUs as one channel message (segmented bulk data); the
    // collection starts empty again. Empty when the compressor fails.
    std::vector<std::uint8_t> Finish();

private:
    ZGFX_CONTEXT* zgfx_ = nullptr;
    BITMAP_PLANAR_CONTEXT* planar_ = nullptr;     // run-length coded
    BITMAP_PLANAR_CONTEXT* planarRaw_ = nullptr;  // planes as they are
    std::vector<std::uint8_t> pdus_;
};

// Little-endian field writer for PDU bodies.
class RdpGfxBytes {
public:
    RdpGfxBytes& U8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    RdpGfxBytes& U16(std::uint16_t v) { return U8(static_cast<std::uint8_t>(v)).U8(static_cast<std::uint8_t>(v >> 8)); }
    RdpGfxBytes& U32(std::uint32_t v) {
        return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16));
    }
    RdpGfxBytes& Rect(RdpGfxRect r) { return U16(r.left).U16(r.top).U16(r.right).U16(r.bottom); }
    RdpGfxBytes& Bytes(const std::uint8_t* p, std::size_t n) {
        bytes_.insert(bytes_.end(), p, p + n);
        return *this;
    }
    const std::vector<std::uint8_t>& Get() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};
