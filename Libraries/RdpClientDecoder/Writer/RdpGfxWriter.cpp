/*
 * Builds PDUs as little-endian bytes in pdus_ and wraps them into one channel message on Finish.
 * The typed methods assemble a body with RdpGfxBytes and pass it to Pdu, which puts the header in
 * front; the two picture methods go through WireToSurface1. Ids, rectangles and frame order are
 * written as given, so a caller can also produce streams the decoder refuses. The compressor
 * context lives across Finish calls, as long as the writer itself.
 */
#include "RdpGfxWriter.h"

#include <cstdlib>
#include <cstring>

#include <freerdp/codec/planar.h>
#include <freerdp/codec/zgfx.h>

namespace {
constexpr std::uint32_t kResetGraphicsPduLength = 340;
constexpr std::size_t kPduHeaderSize = 8;
}  // namespace

// A context that could not be made stays null: Finish then returns an empty message or Planar
// returns false, while collecting other PDUs still works.
RdpGfxWriter::RdpGfxWriter() {
    zgfx_ = zgfx_context_new(TRUE);
    planar_ = freerdp_bitmap_planar_context_new(PLANAR_FORMAT_HEADER_RLE | PLANAR_FORMAT_HEADER_NA, 64, 64);
    planarRaw_ = freerdp_bitmap_planar_context_new(PLANAR_FORMAT_HEADER_NA, 64, 64);
}

RdpGfxWriter::~RdpGfxWriter() {
    if (zgfx_) zgfx_context_free(zgfx_);
    if (planar_) freerdp_bitmap_planar_context_free(planar_);
    if (planarRaw_) freerdp_bitmap_planar_context_free(planarRaw_);
}

void RdpGfxWriter::Pdu(std::uint16_t cmdId, const std::vector<std::uint8_t>& body) {
    RdpGfxBytes header;
    // The length covers the header too: the 4-byte body of an end-frame is written with length 12.
    header.U16(cmdId).U16(0).U32(static_cast<std::uint32_t>(kPduHeaderSize + body.size()));
    pdus_.insert(pdus_.end(), header.Get().begin(), header.Get().end());
    pdus_.insert(pdus_.end(), body.begin(), body.end());
}

void RdpGfxWriter::CapsConfirm(std::uint32_t version, std::uint32_t flags) {
    // The 4 is the byte length of the flags that follow it.
    Pdu(0x0013, RdpGfxBytes().U32(version).U32(4).U32(flags).Get());
}

void RdpGfxWriter::ResetGraphics(std::uint32_t width, std::uint32_t height) {
    // The fields take 12 bytes and the one monitor 20; with the 8-byte header that is 40, so 300
    // zero bytes follow. Both sides must be at least 1, because the inclusive edges subtract 1.
    RdpGfxBytes b;
    b.U32(width).U32(height).U32(1);
    // left, top, right, bottom (inclusive), flags: primary.
    b.U32(0).U32(0).U32(width - 1).U32(height - 1).U32(1);
    while (b.Get().size() + kPduHeaderSize < kResetGraphicsPduLength) b.U8(0);
    Pdu(0x000E, b.Get());
}

void RdpGfxWriter::CreateSurface(std::uint16_t id, std::uint16_t width, std::uint16_t height, std::uint8_t format) {
    Pdu(0x0009, RdpGfxBytes().U16(id).U16(width).U16(height).U8(format).Get());
}

void RdpGfxWriter::DeleteSurface(std::uint16_t id) { Pdu(0x000A, RdpGfxBytes().U16(id).Get()); }

void RdpGfxWriter::MapSurfaceToOutput(std::uint16_t id, std::uint32_t x, std::uint32_t y) {
    Pdu(0x000F, RdpGfxBytes().U16(id).U16(0).U32(x).U32(y).Get());
}

void RdpGfxWriter::StartFrame(std::uint32_t frameId, std::uint32_t timestamp) {
    // On the wire the timestamp precedes the frame id, the reverse of the parameters.
    Pdu(0x000B, RdpGfxBytes().U32(timestamp).U32(frameId).Get());
}

void RdpGfxWriter::EndFrame(std::uint32_t frameId) { Pdu(0x000C, RdpGfxBytes().U32(frameId).Get()); }

void RdpGfxWriter::SolidFill(std::uint16_t id, RdpGfxColor color, const std::vector<RdpGfxRect>& rects) {
    RdpGfxBytes b;
    // The count field is 16 bits wide, so one PDU holds at most 65535 rectangles.
    b.U16(id).U8(color.b).U8(color.g).U8(color.r).U8(color.a).U16(static_cast<std::uint16_t>(rects.size()));
    for (const RdpGfxRect& r : rects) b.Rect(r);
    Pdu(0x0004, b.Get());
}

void RdpGfxWriter::SurfaceToSurface(std::uint16_t src, std::uint16_t dst, RdpGfxRect rect,
                                    const std::vector<RdpGfxPoint>& points) {
    RdpGfxBytes b;
    b.U16(src).U16(dst).Rect(rect).U16(static_cast<std::uint16_t>(points.size()));
    // The casts keep the sign bits: -1 goes out as 0xFFFF, which the decoder reads back as -1.
    for (const RdpGfxPoint& p : points) b.U16(static_cast<std::uint16_t>(p.x)).U16(static_cast<std::uint16_t>(p.y));
    Pdu(0x0005, b.Get());
}

void RdpGfxWriter::WireToSurface1(std::uint16_t id, std::uint16_t codec, std::uint8_t format, RdpGfxRect rect,
                                  const std::uint8_t* data, std::uint32_t size) {
    RdpGfxBytes b;
    b.U16(id).U16(codec).U8(format).Rect(rect).U32(size).Bytes(data, size);
    Pdu(0x0001, b.Get());
}

void RdpGfxWriter::Uncompressed(std::uint16_t id, RdpGfxRect rect, const std::uint8_t* bgrx, std::uint32_t pitch) {
    const std::size_t w = rect.right - rect.left;
    const std::size_t h = rect.bottom - rect.top;
    std::vector<std::uint8_t> tight(w * h * 4);
    // Drops the gap between source rows, as the PDU allows none: 10 pixels at a pitch of 64 keep
    // 40 of every 64 bytes.
    for (std::size_t y = 0; y < h; ++y) std::memcpy(tight.data() + y * w * 4, bgrx + y * pitch, w * 4);
    WireToSurface1(id, kCodecUncompressed, kFormatXrgb, rect, tight.data(), static_cast<std::uint32_t>(tight.size()));
}

bool RdpGfxWriter::Planar(std::uint16_t id, RdpGfxRect rect, const std::uint8_t* bgrx, std::uint32_t pitch) {
    const std::uint32_t w = static_cast<std::uint32_t>(rect.right - rect.left);
    const std::uint32_t h = static_cast<std::uint32_t>(rect.bottom - rect.top);
    // The codec library's run-length coder leaves planes out of pictures
    // narrower than 3 pixels; those go without it.
    BITMAP_PLANAR_CONTEXT* planar = w < 3 ? planarRaw_ : planar_;
    // The context is set to this picture's exact size on each call, whatever the last picture was.
    if (!planar || !freerdp_bitmap_planar_context_reset(planar, w, h)) return false;
    // The encoder writes its rows bottom-up, the order of the older bitmap
    // updates; graphics messages carry the top row first, so it is handed the
    // rows in reverse.
    std::vector<std::uint8_t> reversed(static_cast<std::size_t>(w) * h * 4);
    // With h = 3, source rows 0, 1 and 2 land in rows 2, 1 and 0, packed without the pitch's gap.
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(reversed.data() + static_cast<std::size_t>(h - 1 - y) * w * 4,
                    bgrx + static_cast<std::size_t>(y) * pitch, static_cast<std::size_t>(w) * 4);
    UINT32 size = 0;
    BYTE* encoded = freerdp_bitmap_compress_planar(planar, reversed.data(), PIXEL_FORMAT_BGRX32, w, h, w * 4,
                                                   nullptr, &size);
    if (!encoded) return false;
    // The encoded bytes are copied into the PDU, so the encoder's buffer can be freed right after.
    WireToSurface1(id, kCodecPlanar, kFormatXrgb, rect, encoded, size);
    free(encoded);
    return true;
}

std::vector<std::uint8_t> RdpGfxWriter::Finish() {
    std::vector<std::uint8_t> message;
    BYTE* out = nullptr;
    UINT32 outSize = 0;
    UINT32 flags = 0;
    if (zgfx_ && zgfx_compress(zgfx_, pdus_.data(), static_cast<UINT32>(pdus_.size()), &out, &outSize, &flags) >= 0 &&
        out)
        message.assign(out, out + outSize);
    free(out);
    // Cleared after a failure as well, so the PDUs of a failed message are dropped and do not leak
    // into the next one.
    pdus_.clear();
    return message;
}
