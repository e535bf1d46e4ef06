/*
 * Turns a channel message into changes to a set of pixel surfaces and, at an accepted end-frame,
 * into a picture passed to the callback. Update unpacks the message into message_, then
 * ProcessPdus walks it and hands each PDU body to its handler through a reader bounded to that
 * body. Surfaces, output, open-frame state and bulk history outlive a message, so messages must
 * arrive in order, and PDUs applied before an error stay applied. Budget counts the pixel bytes of
 * output and surfaces together; CreateSurface and ResetGraphics reserve before allocating and hand
 * the bytes back when memory runs out. Init must succeed before Update.
 */
#include "RdpGfxClient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <freerdp/codec/planar.h>
#include <freerdp/codec/zgfx.h>

namespace {

// Segmented-data descriptors and the bulk header's compression type.
constexpr std::uint8_t kSegmentedSingle = 0xE0;
constexpr std::uint8_t kSegmentedMultipart = 0xE1;

// Graphics PDU command ids.
enum : std::uint16_t {
    kWireToSurface1 = 0x0001,
    kSolidFill = 0x0004,
    kSurfaceToSurface = 0x0005,
    kCreateSurface = 0x0009,
    kDeleteSurface = 0x000A,
    kStartFrame = 0x000B,
    kEndFrame = 0x000C,
    kResetGraphics = 0x000E,
    kMapSurfaceToOutput = 0x000F,
    kCapsConfirm = 0x0013,
};
// Command id (2), flags (2) and length (4); the length field counts these 8 bytes too.
constexpr std::size_t kPduHeaderSize = 8;

constexpr std::uint8_t kFormatXrgb = 0x20;
constexpr std::uint8_t kFormatArgb = 0x21;

constexpr std::uint16_t kCodecUncompressed = 0x0000;
constexpr std::uint16_t kCodecPlanar = 0x000A;

// 16 definitions of 20 bytes take 320, which with the 12 bytes of fields before them and the
// 8-byte header make 340.
constexpr std::uint32_t kMaxMonitors = 16;
constexpr std::uint32_t kMonitorDefSize = 20;

// Copies the bytes as they lie in memory, so the B, G, R, A order holds whatever the machine's
// byte order and a pixel can be filled as one word.
std::uint32_t PixelOf(const std::uint8_t bgra[4]) {
    std::uint32_t v;
    std::memcpy(&v, bgra, 4);
    return v;
}

// Only the fourth byte is set; on a little-endian machine the value is 0xFF000000. It serves as
// the black start value of the output and as the mask Compose ORs in.
const std::uint32_t kOpaque = [] {
    const std::uint8_t b[4] = {0, 0, 0, 0xFF};
    return PixelOf(b);
}();

bool KnownFormat(std::uint8_t format) { return format == kFormatXrgb || format == kFormatArgb; }

// Widening the first factor keeps the whole product in 64 bits. The largest permitted sides give
// 16384 x 16384 x 4 = 1073741824 bytes, half of the default budget.
std::uint64_t PictureBytes(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::uint64_t>(width) * height * 4u;
}

}  // namespace

RdpGfxClient::RdpGfxClient(void* user, RdpFrameCallback callback) : user_(user), callback_(callback) {}

// Either context may be null when Init failed or never ran.
RdpGfxClient::~RdpGfxClient() {
    if (zgfx_) zgfx_context_free(zgfx_);
    if (planar_) freerdp_bitmap_planar_context_free(planar_);
}

// After a false result the object is fit only for destruction: the byte reservation and a context
// already made are not undone here, and the destructor frees the contexts.
bool RdpGfxClient::Init(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > RDP_GFX_MAX_SIDE || height > RDP_GFX_MAX_SIDE) return false;
    if (!Budget(0, PictureBytes(width, height))) return false;
    zgfx_ = zgfx_context_new(FALSE);
    // A starting size only; WireToSurface1 enlarges the context when a bitmap exceeds it.
    planarWidth_ = planarHeight_ = 64;
    planar_ = freerdp_bitmap_planar_context_new(0, planarWidth_, planarHeight_);
    if (!zgfx_ || !planar_) return false;
    try {
        output_.assign(static_cast<std::size_t>(width) * height, kOpaque);
    } catch (const std::bad_alloc&) {
        return false;
    }
    outputWidth_ = width;
    outputHeight_ = height;
    return true;
}

std::int32_t RdpGfxClient::Update(const std::uint8_t* data, std::uint32_t size) {
    if (!data || size == 0) return RDP_GFX_ERROR_ARGUMENT;
    // No PDU is applied unless the whole message has been decompressed. Running out of memory in
    // either stage, such as while message_ grows, becomes a result code here.
    try {
        std::int32_t r = Decompress(data, size);
        if (r != RDP_GFX_OK) return r;
        return ProcessPdus();
    } catch (const std::bad_alloc&) {
        return RDP_GFX_ERROR_LIMIT;
    }
}

// RDP_SEGMENTED_DATA: a descriptor, then either one bulk-encoded segment
// (single) or a count, the total uncompressed size and that many segments each
// with its own 32-bit size (multipart). The decompressor keeps its history
// across segments and messages.
std::int32_t RdpGfxClient::Decompress(const std::uint8_t* data, std::uint32_t size) {
    message_.clear();
    RdpByteReader r(data, size);
    const std::uint8_t descriptor = r.U8();
    if (descriptor == kSegmentedSingle) {
        // With nothing after the descriptor n is 0, which DecompressSegment refuses.
        const std::size_t n = r.Remaining();
        return DecompressSegment(r.Take(n), n);
    }
    if (descriptor != kSegmentedMultipart) return RDP_GFX_ERROR_MALFORMED;
    const std::uint16_t count = r.U16();
    const std::uint32_t total = r.U32();
    if (!r.Ok() || count == 0) return RDP_GFX_ERROR_MALFORMED;
    // Not reserved ahead: the announced size is only trusted once the
    // segments have delivered it.
    if (total > RDP_GFX_MAX_MESSAGE) return RDP_GFX_ERROR_LIMIT;
    // Output is appended segment by segment, and the size test in the loop stops at the first
    // segment that passes the announced total. With total = 100, segments giving 60 and 50 bytes
    // fail after the second, at 110.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t segmentSize = r.U32();
        const std::uint8_t* segment = r.Take(segmentSize);
        if (!r.Ok()) return RDP_GFX_ERROR_MALFORMED;
        const std::int32_t s = DecompressSegment(segment, segmentSize);
        if (s != RDP_GFX_OK) return s;
        if (message_.size() > total) return RDP_GFX_ERROR_MALFORMED;
    }
    // Falling short of the total is as malformed as exceeding it, and so are bytes after the last
    // segment.
    if (r.Remaining() != 0 || message_.size() != total) return RDP_GFX_ERROR_MALFORMED;
    return RDP_GFX_OK;
}

// One RDP8 bulk-encoded segment (its header byte and data), appended to
// message_. The decompressor takes it framed as a single-segment message.
std::int32_t RdpGfxClient::DecompressSegment(const std::uint8_t* bulk, std::size_t size) {
    if (size == 0) return RDP_GFX_ERROR_MALFORMED;
    // The extra byte is the descriptor put in front, and the decompressor takes a 32-bit length.
    if (size + 1 > 0xFFFFFFFFu) return RDP_GFX_ERROR_LIMIT;
    segment_.resize(size + 1);
    segment_[0] = kSegmentedSingle;
    std::memcpy(segment_.data() + 1, bulk, size);
    // Allocated by the decompressor, so it is released with free.
    BYTE* out = nullptr;
    UINT32 outSize = 0;
    const int r = zgfx_decompress(zgfx_, segment_.data(), static_cast<UINT32>(segment_.size()), &out, &outSize, 0);
    if (r < 0) {
        free(out);
        return RDP_GFX_ERROR_BULK;
    }
    // Tested before the append, so message_ stays within the limit even for a single-segment
    // message, which announces no total.
    if (static_cast<std::uint64_t>(message_.size()) + outSize > RDP_GFX_MAX_MESSAGE) {
        free(out);
        return RDP_GFX_ERROR_LIMIT;
    }
    if (out) message_.insert(message_.end(), out, out + outSize);
    free(out);
    return RDP_GFX_OK;
}

std::int32_t RdpGfxClient::ProcessPdus() {
    RdpByteReader r(message_.data(), message_.size());
    if (r.Remaining() == 0) return RDP_GFX_ERROR_MALFORMED;
    while (r.Remaining() > 0) {
        const std::uint16_t cmdId = r.U16();
        (void)r.U16();  // flags
        const std::uint32_t pduLength = r.U32();
        // The lower bound is tested first because the subtraction is unsigned: a length of 4 would
        // wrap to a huge body. A length of 10 leaves a 2-byte body, which must lie wholly inside
        // the message.
        if (!r.Ok() || pduLength < kPduHeaderSize || pduLength - kPduHeaderSize > r.Remaining())
            return RDP_GFX_ERROR_MALFORMED;
        const std::size_t bodySize = pduLength - kPduHeaderSize;
        // The outer reader moves past the full body here, so bytes a handler leaves unread, such
        // as the padding of a reset-graphics, do not disturb the next PDU.
        RdpByteReader body(r.Take(bodySize), bodySize);
        const std::int32_t s = Dispatch(cmdId, body);
        if (s != RDP_GFX_OK) return s;
    }
    return RDP_GFX_OK;
}

std::int32_t RdpGfxClient::Dispatch(std::uint16_t cmdId, RdpByteReader& body) {
    // Handlers read their fields first and touch surfaces, output or frame state only once Ok()
    // has held, so a truncated body changes nothing.
    switch (cmdId) {
    case kWireToSurface1: return WireToSurface1(body);
    case kSolidFill: return SolidFill(body);
    case kSurfaceToSurface: return SurfaceToSurface(body);
    case kCreateSurface: return CreateSurface(body);
    case kDeleteSurface: return DeleteSurface(body);
    case kStartFrame: return StartFrame(body);
    case kEndFrame: return EndFrame(body);
    case kResetGraphics: return ResetGraphics(body);
    case kMapSurfaceToOutput: return MapSurfaceToOutput(body);
    case kCapsConfirm: return CapsConfirm(body);
    default:
        // Progressive and cached bitmaps, window mappings, scaled outputs and
        // the client's own PDUs.
        return RDP_GFX_ERROR_UNSUPPORTED;
    }
}

// Does not test Ok(); past the end the fields are zero, and the caller's own check reports the
// truncation.
RdpGfxClient::Rect RdpGfxClient::ReadRect(RdpByteReader& r) {
    Rect rect;
    rect.left = r.U16();
    rect.top = r.U16();
    rect.right = r.U16();
    rect.bottom = r.U16();
    return rect;
}

// Empty rectangles pass, and so does one ending exactly at the edge, since right and bottom are
// exclusive: on a surface 64 wide, right = 64 passes and 65 is a state error. Once this succeeds,
// Width() and Height() cannot have wrapped.
std::int32_t RdpGfxClient::CheckRect(const Rect& rect, const Surface& s) {
    if (rect.left > rect.right || rect.top > rect.bottom) return RDP_GFX_ERROR_MALFORMED;
    if (rect.right > s.width || rect.bottom > s.height) return RDP_GFX_ERROR_STATE;
    return RDP_GFX_OK;
}

// The pointer refers into the map: adding other surfaces leaves it valid, erasing this one does
// not.
RdpGfxClient::Surface* RdpGfxClient::Find(std::uint16_t id) {
    const auto it = surfaces_.find(id);
    return it == surfaces_.end() ? nullptr : &it->second;
}

// release must not exceed bytesHeld_, as the subtraction is unsigned; testing reserve alone first
// keeps the limit's own subtraction from wrapping. A refusal leaves the count unchanged. With
// reserve 0 the call succeeds, so callers handing bytes back ignore the result. Under a limit of
// 100 with 80 held, Budget(50, 60) leaves 90, while Budget(0, 30) is refused.
bool RdpGfxClient::Budget(std::uint64_t release, std::uint64_t reserve) {
    const std::uint64_t after = bytesHeld_ - release;
    if (reserve > RDP_GFX_MAX_BYTES || after > RDP_GFX_MAX_BYTES - reserve) return false;
    bytesHeld_ = after + reserve;
    return true;
}

std::int32_t RdpGfxClient::WireToSurface1(RdpByteReader& r) {
    const std::uint16_t surfaceId = r.U16();
    const std::uint16_t codecId = r.U16();
    const std::uint8_t format = r.U8();
    const Rect rect = ReadRect(r);
    const std::uint32_t length = r.U32();
    const std::uint8_t* bitmap = r.Take(length);
    if (!r.Ok()) return RDP_GFX_ERROR_MALFORMED;
    Surface* s = Find(surfaceId);
    if (!s) return RDP_GFX_ERROR_STATE;
    if (const std::int32_t c = CheckRect(rect, *s); c != RDP_GFX_OK) return c;
    if (!KnownFormat(format)) return RDP_GFX_ERROR_UNSUPPORTED;
    const std::uint32_t w = rect.Width();
    const std::uint32_t h = rect.Height();
    std::uint32_t* dst = s->pixels.data() + static_cast<std::size_t>(rect.top) * s->width + rect.left;

    if (codecId == kCodecUncompressed) {
        // Rows of w pixels, left to right, top to bottom, nothing between them.
        if (static_cast<std::uint64_t>(length) != PictureBytes(w, h)) return RDP_GFX_ERROR_MALFORMED;
        // Source rows lie w pixels apart and destination rows s->width, so each is copied alone. A
        // 2 x 3 rectangle needs a length of 24 and is copied as three runs of 8 bytes.
        for (std::uint32_t y = 0; y < h; ++y)
            std::memcpy(dst + static_cast<std::size_t>(y) * s->width, bitmap + static_cast<std::size_t>(y) * w * 4,
                        static_cast<std::size_t>(w) * 4);
        return RDP_GFX_OK;
    }
    if (codecId == kCodecPlanar) {
        // An empty rectangle must carry no data and does not reach the codec.
        if (w == 0 || h == 0) return length == 0 ? RDP_GFX_OK : RDP_GFX_ERROR_MALFORMED;
        // The context only grows, each side on its own: from 64 x 64, a 100 x 20 bitmap makes it
        // 100 x 64, so later bitmaps within that size need no reset.
        if (w > planarWidth_ || h > planarHeight_) {
            const std::uint32_t pw = std::max(w, planarWidth_);
            const std::uint32_t ph = std::max(h, planarHeight_);
            if (!freerdp_bitmap_planar_context_reset(planar_, pw, ph)) return RDP_GFX_ERROR_LIMIT;
            planarWidth_ = pw;
            planarHeight_ = ph;
        }
        // The surface's format picks the layout written; the one in the PDU is only checked for
        // being known.
        const UINT32 dstFormat = s->format == kFormatArgb ? PIXEL_FORMAT_BGRA32 : PIXEL_FORMAT_BGRX32;
        // The codec gets the surface's first pixel, the row pitch in bytes and the rectangle's
        // position, so dst is not used here. The final FALSE leaves the rows unflipped.
        if (!planar_decompress(planar_, bitmap, length, w, h, reinterpret_cast<BYTE*>(s->pixels.data()), dstFormat,
                               s->width * 4u, rect.left, rect.top, w, h, FALSE))
            return RDP_GFX_ERROR_CODEC;
        return RDP_GFX_OK;
    }
    return RDP_GFX_ERROR_UNSUPPORTED;
}

std::int32_t RdpGfxClient::SolidFill(RdpByteReader& r) {
    const std::uint16_t surfaceId = r.U16();
    // Null when the body is too short; it is read only after Ok() has held.
    const std::uint8_t* color = r.Take(4);  // B, G, R, XA
    const std::uint16_t count = r.U16();
    std::vector<Rect> rects(count);
    for (Rect& rect : rects) rect = ReadRect(r);
    if (!r.Ok()) return RDP_GFX_ERROR_MALFORMED;
    Surface* s = Find(surfaceId);
    if (!s) return RDP_GFX_ERROR_STATE;
    // Every rectangle is checked before the first is painted, so one bad rectangle leaves the
    // surface untouched.
    for (const Rect& rect : rects)
        if (const std::int32_t c = CheckRect(rect, *s); c != RDP_GFX_OK) return c;
    // The fourth byte is stored as sent; Compose forces it to 0xFF in the output only.
    const std::uint32_t pixel = PixelOf(color);
    for (const Rect& rect : rects)
        for (std::uint32_t y = rect.top; y < rect.bottom; ++y) {
            std::uint32_t* row = s->pixels.data() + static_cast<std::size_t>(y) * s->width;
            std::fill(row + rect.left, row + rect.right, pixel);
        }
    return RDP_GFX_OK;
}

std::int32_t RdpGfxClient::SurfaceToSurface(RdpByteReader& r) {
    const std::uint16_t srcId = r.U16();
    const std::uint16_t dstId = r.U16();
    const Rect src = ReadRect(r);
    const std::uint16_t count = r.U16();
    std::vector<Rect> dests(count);
    for (Rect& d : dests) {
        // Points are signed 16-bit; a negative one lies outside every surface.
        const auto x = static_cast<std::int16_t>(r.U16());
        const auto y = static_cast<std::int16_t>(r.U16());
        if (x < 0 || y < 0) {
            // Left above right marks the point as invalid. The error is returned by the
            // destination check below, after truncation and unknown surfaces have been ruled out.
            d = Rect{1, 1, 0, 0};
            continue;
        }
        d.left = static_cast<std::uint32_t>(x);
        d.top = static_cast<std::uint32_t>(y);
        // A reversed source rectangle makes Width() wrap here, but CheckRect on src rejects it
        // before the destinations are looked at.
        d.right = d.left + src.Width();
        d.bottom = d.top + src.Height();
    }
    if (!r.Ok()) return RDP_GFX_ERROR_MALFORMED;
    Surface* from = Find(srcId);
    Surface* to = Find(dstId);
    if (!from || !to) return RDP_GFX_ERROR_STATE;
    if (const std::int32_t c = CheckRect(src, *from); c != RDP_GFX_OK) return c;
    // Copies are not clipped: a source 10 wide placed at x = 60 on a surface 64 wide ends at 70
    // and fails the whole PDU before a pixel moves.
    for (const Rect& d : dests)
        if (d.left > d.right || d.right > to->width || d.bottom > to->height) return RDP_GFX_ERROR_STATE;
    // The source is read whole first, so copies within one surface may overlap.
    const std::uint32_t w = src.Width();
    const std::uint32_t h = src.Height();
    // One block serves all destinations, so later copies carry the original pixels even when an
    // earlier one wrote over the source.
    std::vector<std::uint32_t> block(static_cast<std::size_t>(w) * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t* row = from->pixels.data() + static_cast<std::size_t>(src.top + y) * from->width + src.left;
        std::copy(row, row + w, block.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    for (const Rect& d : dests)
        for (std::uint32_t y = 0; y < h; ++y) {
            const auto first = block.begin() + static_cast<std::ptrdiff_t>(y) * w;
            std::copy(first, first + w, to->pixels.data() + static_cast<std::size_t>(d.top + y) * to->width + d.left);
        }
    return RDP_GFX_OK;
}

std::int32_t RdpGfxClient::CreateSurface(RdpByteReader& r) {
    const std::uint16_t surfaceId = r.U16();
    const std::uint16_t width = r.U16();
    const std::uint16_t height = r.U16();
    const std::uint8_t format = r.U8();
    if (!r.Ok() || width == 0 || height == 0) return RDP_GFX_ERROR_MALFORMED;
    if (width > RDP_GFX_MAX_SIDE || height > RDP_GFX_MAX_SIDE) return RDP_GFX_ERROR_LIMIT;
    if (!KnownFormat(format)) return RDP_GFX_ERROR_UNSUPPORTED;
    // An id in use has to be deleted first; a second create does not replace the surface.
    if (Find(surfaceId)) return RDP_GFX_ERROR_STATE;
    const std::uint64_t bytes = PictureBytes(width, height);
    if (!Budget(0, bytes)) return RDP_GFX_ERROR_LIMIT;
    Surface s;
    s.width = width;
    s.height = height;
    s.format = format;
    // Caught here and not left to Update, because the reservation has to be handed back; otherwise
    // the bytes would stay counted with no surface to release them.
    try {
        s.pixels.assign(static_cast<std::size_t>(width) * height, 0u);
        surfaces_.emplace(surfaceId, std::move(s));
    } catch (const std::bad_alloc&) {
        Budget(bytes, 0);
        return RDP_GFX_ERROR_LIMIT;
    }
    return RDP_GFX_OK;
}

std::int32_t RdpGfxClient::DeleteSurface(RdpByteReader& r) {
    const std::uint16_t surfaceId = r.U16();
    if (!r.Ok()) return RDP_GFX_ERROR_MALFORMED;
    Surface* s = Find(surfaceId);
    if (!s) return RDP_GFX_ERROR_STATE;
    // Has to precede the erase, which ends the life of *s.
    Budget(PictureBytes(s->width, s->height), 0);
    surfaces_.erase(surfaceId);
    return RDP_GFX_OK;
}

std::int32_t RdpGfxClient::StartFrame(RdpByteReader& r) {
    (void)r.U32();  // timestamp
    const std::uint32_t frameId = r.U32();
    if (!r.Ok()) return RDP_GFX_ERROR_MALFORMED;
    // The open frame is kept in members, so it may span several messages. A second start is
    // refused and leaves the first frame's id in place.
    if (inFrame_) return RDP_GFX_ERROR_STATE;
    inFrame_ = true;
    frameId_ = frameId;
    return RDP_GFX_OK;
}

std::int32_t RdpGfxClient::EndFrame(RdpByteReader& r) {
    const std::uint32_t frameId = r.U32();
    if (!r.Ok()) return RDP_GFX_ERROR_MALFORMED;
    // A wrong id is refused and leaves the frame open for the matching end-frame.
    if (!inFrame_ || frameId != frameId_) return RDP_GFX_ERROR_STATE;
    // Closed before the output test, so a new frame can start even when this one yields no
    // picture.
    inFrame_ = false;
    if (output_.empty()) return RDP_GFX_ERROR_LIMIT;  // a reset-graphics found no memory
    Compose();
    callback_(user_, outputWidth_, outputHeight_, frameId, reinterpret_cast<const std::uint8_t*>(output_.data()));
    return RDP_GFX_OK;
}

std::int32_t RdpGfxClient::ResetGraphics(RdpByteReader& r) {
    const std::uint32_t width = r.U32();
    const std::uint32_t height = r.U32();
    const std::uint32_t monitors = r.U32();
    if (!r.Ok() || width == 0 || height == 0 || monitors > kMaxMonitors) return RDP_GFX_ERROR_MALFORMED;
    r.Take(static_cast<std::size_t>(monitors) * kMonitorDefSize);  // the layout is not needed; the rest is padding
    if (!r.Ok()) return RDP_GFX_ERROR_MALFORMED;
    if (width > RDP_GFX_MAX_SIDE || height > RDP_GFX_MAX_SIDE) return RDP_GFX_ERROR_LIMIT;
    const std::uint64_t oldBytes = PictureBytes(outputWidth_, outputHeight_);
    // A refusal leaves the old output in place and still counted. Surfaces and their mappings are
    // not touched by a reset.
    if (!Budget(oldBytes, PictureBytes(width, height))) return RDP_GFX_ERROR_LIMIT;
    // The old output goes first so both never need to be held at once.
    std::vector<std::uint32_t>().swap(output_);
    // On failure the size becomes 0 x 0 to match the empty output: the next reset then releases 0
    // bytes, and EndFrame gives no picture until a reset succeeds.
    try {
        output_.assign(static_cast<std::size_t>(width) * height, kOpaque);
    } catch (const std::bad_alloc&) {
        Budget(PictureBytes(width, height), 0);
        outputWidth_ = outputHeight_ = 0;
        return RDP_GFX_ERROR_LIMIT;
    }
    outputWidth_ = width;
    outputHeight_ = height;
    return RDP_GFX_OK;
}

std::int32_t RdpGfxClient::MapSurfaceToOutput(RdpByteReader& r) {
    const std::uint16_t surfaceId = r.U16();
    (void)r.U16();  // reserved
    const std::uint32_t x = r.U32();
    const std::uint32_t y = r.U32();
    if (!r.Ok()) return RDP_GFX_ERROR_MALFORMED;
    Surface* s = Find(surfaceId);
    if (!s) return RDP_GFX_ERROR_STATE;
    // Mapping a surface again moves it and takes a fresh order number, which puts it on top. The
    // origin is not range-checked here, since Compose skips surfaces starting outside the output.
    s->mapped = true;
    s->originX = x;
    s->originY = y;
    s->mapOrder = ++mapCounter_;
    return RDP_GFX_OK;
}

std::int32_t RdpGfxClient::CapsConfirm(RdpByteReader& r) {
    (void)r.U32();  // version
    const std::uint32_t length = r.U32();
    // The capability data is stepped over, not kept; only its length is checked against the body.
    r.Take(length);
    return r.Ok() ? RDP_GFX_OK : RDP_GFX_ERROR_MALFORMED;
}

// The mapped surfaces in mapping order, each clipped to the output; what no
// surface covers keeps its earlier content. The x byte of the output is 0xFF.
void RdpGfxClient::Compose() {
    // The map runs in id order, so the mapped surfaces are gathered and sorted by mapOrder;
    // painting the latest last lets it cover the others.
    std::vector<const Surface*> mapped;
    for (const auto& entry : surfaces_)
        if (entry.second.mapped) mapped.push_back(&entry.second);
    std::sort(mapped.begin(), mapped.end(), [](const Surface* a, const Surface* b) { return a->mapOrder < b->mapOrder; });
    for (const Surface* s : mapped) {
        // Has to come before the subtractions below, which would wrap for an origin beyond the
        // output.
        if (s->originX >= outputWidth_ || s->originY >= outputHeight_) continue;
        // Clips on the right: a surface 64 wide at originX = 80 on an output 100 wide paints
        // min(64, 20) = 20 columns.
        const std::uint32_t w = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(s->width, static_cast<std::uint64_t>(outputWidth_) - s->originX));
        const std::uint32_t h = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(s->height, static_cast<std::uint64_t>(outputHeight_) - s->originY));
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint32_t* from = s->pixels.data() + static_cast<std::size_t>(y) * s->width;
            std::uint32_t* to = output_.data() + static_cast<std::size_t>(s->originY + y) * outputWidth_ + s->originX;
            for (std::uint32_t x = 0; x < w; ++x) to[x] = from[x] | kOpaque;
        }
    }
}
