// The graphics decoder library: what each graphics PDU does to the picture that
// the frame callback receives at end-frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RdpGfxWriter.h"
#include "RdpTestDecoder.h"

namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;

// B, G, R, x pixels in which neighbouring pixels differ in every channel.
std::vector<std::uint8_t> Pattern(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 4);
    std::uint32_t v = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < p.size(); ++i) {
        v = v * 1664525u + 1013904223u;
        p[i] = static_cast<std::uint8_t>(v >> 24);
    }
    return p;
}

std::uint32_t PatternAt(const std::vector<std::uint8_t>& p, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* q = p.data() + (static_cast<std::size_t>(y) * w + x) * 4;
    return RdpOpaque(q[0], q[1], q[2]);
}

// The expected picture: starts black, painted with rectangles.
struct Model {
    std::uint32_t width, height;
    std::vector<std::uint32_t> px;
    Model(std::uint32_t w, std::uint32_t h) : width(w), height(h), px(static_cast<std::size_t>(w) * h, kBlack) {}
    void Fill(RdpGfxRect r, std::uint32_t v, std::uint32_t dx = 0, std::uint32_t dy = 0) {
        for (std::uint32_t y = r.top; y < r.bottom; ++y)
            for (std::uint32_t x = r.left; x < r.right; ++x)
                if (x + dx < width && y + dy < height) px[(y + dy) * width + x + dx] = v;
    }
    std::uint32_t& At(std::uint32_t x, std::uint32_t y) { return px[y * width + x]; }
    // w x h pixels of a Pattern picture `pitch` pixels wide, to (x0, y0).
    void Paste(const std::vector<std::uint8_t>& pic, std::uint32_t pitch, std::uint32_t w, std::uint32_t h,
               std::uint32_t x0, std::uint32_t y0) {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) At(x0 + x, y0 + y) = PatternAt(pic, pitch, x, y);
    }
};

// Black with one filled rectangle.
Model Filled(std::uint32_t w, std::uint32_t h, RdpGfxRect r, std::uint32_t v) {
    Model m(w, h);
    m.Fill(r, v);
    return m;
}

void ExpectPicture(const RdpPicture& pic, const Model& m) {
    ASSERT_EQ(pic.width, m.width);
    ASSERT_EQ(pic.height, m.height);
    int bad = 0;
    for (std::uint32_t y = 0; y < m.height; ++y)
        for (std::uint32_t x = 0; x < m.width; ++x)
            if (pic.At(x, y) != m.px[y * m.width + x] && ++bad <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pic.At(x, y) << ", expected "
                              << m.px[y * m.width + x];
    EXPECT_EQ(bad, 0);
}

// A surface of the output's size, mapped at its origin.
void WholeSurface(RdpGfxWriter& w, std::uint16_t id, std::uint16_t width, std::uint16_t height) {
    w.CreateSurface(id, width, height);
    w.MapSurfaceToOutput(id, 0, 0);
}

// What the writer holds, as frame 1: accepted, and one picture comes out.
void FeedAsOneFrame(RdpGfxWriter& w, RdpTestDecoder& dec) {
    w.StartFrame(1);
    w.EndFrame(1);
    ASSERT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
    ASSERT_EQ(dec.pictures.size(), 1u);
}

}  // namespace

TEST(RdpClientDecoder, LoadsByFileNameAndExportsOnlyTheEntryPoints) {
    const RdpLibrary& lib = RdpLibrary::Get();
    ASSERT_TRUE(lib.Ok());
    EXPECT_EQ(dlsym(lib.module, "_ZN12RdpGfxClient6UpdateEPKhj"), nullptr);
}

// The creation record keeps the order user, width, height, callback; the two
// pointers take their native size.
TEST(RdpClientDecoder, CreationRecordLayout) {
    EXPECT_EQ(offsetof(RdpDecoderCreateParams, user), 0u);
    EXPECT_EQ(offsetof(RdpDecoderCreateParams, width), sizeof(void*));
    EXPECT_EQ(offsetof(RdpDecoderCreateParams, height), sizeof(void*) + 4);
    EXPECT_EQ(offsetof(RdpDecoderCreateParams, frameCallback), sizeof(void*) + 8);
    EXPECT_EQ(sizeof(RdpDecoderCreateParams), 2 * sizeof(void*) + 8);
}

TEST(RdpClientDecoder, CreateRefusesMissingCallbackAndSizesOutOfRange) {
    const RdpLibrary& lib = RdpLibrary::Get();
    ASSERT_TRUE(lib.Ok());
    EXPECT_EQ(lib.create(nullptr), nullptr);
    auto cb = [](void*, std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*) -> std::int32_t { return 0; };
    RdpDecoderCreateParams noCallback{nullptr, 64, 48, nullptr};
    EXPECT_EQ(lib.create(&noCallback), nullptr);
    struct Case {
        std::uint32_t w, h;
        bool ok;
    } cases[] = {{0, 48, false}, {64, 0, false}, {16385, 1, false}, {1, 16385, false},
                 {1, 1, true},   {16384, 1, true}, {1, 16384, true}};
    for (const Case& c : cases) {
        RdpDecoderCreateParams params{nullptr, c.w, c.h, cb};
        void* h = lib.create(&params);
        EXPECT_EQ(h != nullptr, c.ok) << c.w << " x " << c.h;
        if (h) lib.destroy(h);
    }
    lib.destroy(nullptr);  // harmless
}

TEST(RdpClientDecoder, SolidFillReachesThePictureAtEndFrame) {
    RdpTestDecoder dec(64, 48);
    ASSERT_TRUE(dec.Ok());
    RdpGfxWriter w;
    ASSERT_TRUE(w.Ok());
    w.StartFrame(5);
    WholeSurface(w, 1, 64, 48);
    // Overlapping rectangles: the later one wins; the alpha byte of the colour
    // does not reach the picture.
    const RdpGfxRect a{2, 3, 10, 7}, b{8, 5, 20, 12}, corner{63, 47, 64, 48};
    w.SolidFill(1, {0x10, 0x20, 0x30, 0x00}, {a, corner});
    w.SolidFill(1, {0xC0, 0xB0, 0xA0, 0x7F}, {b});
    w.EndFrame(5);
    EXPECT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
    ASSERT_EQ(dec.pictures.size(), 1u);
    EXPECT_EQ(dec.pictures[0].frameId, 5u);
    Model m(64, 48);
    m.Fill(a, RdpOpaque(0x10, 0x20, 0x30));
    m.Fill(corner, RdpOpaque(0x10, 0x20, 0x30));
    m.Fill(b, RdpOpaque(0xC0, 0xB0, 0xA0));
    ExpectPicture(dec.pictures[0], m);
}

TEST(RdpClientDecoder, MappedSurfacesAreComposedInMappingOrderAndClipped) {
    RdpTestDecoder dec(40, 30);
    ASSERT_TRUE(dec.Ok());
    RdpGfxWriter w;
    const std::uint32_t blue = RdpOpaque(0xFF, 0, 0), red = RdpOpaque(0, 0, 0xFF), green = RdpOpaque(0, 0xFF, 0);
    w.CreateSurface(1, 20, 20);
    w.CreateSurface(2, 30, 10);
    w.CreateSurface(3, 10, 10);
    w.SolidFill(1, {0xFF, 0, 0, 0}, {{0, 0, 20, 20}});
    w.SolidFill(2, {0, 0, 0xFF, 0}, {{0, 0, 30, 10}});
    w.SolidFill(3, {0, 0xFF, 0, 0}, {{0, 0, 10, 10}});
    w.MapSurfaceToOutput(1, 5, 5);
    w.MapSurfaceToOutput(2, 30, 25);  // runs over the right and bottom edges
    w.MapSurfaceToOutput(3, 10, 10);  // above surface 1
    w.MapSurfaceToOutput(3, 12, 12);  // mapped again: the new origin holds
    ASSERT_NO_FATAL_FAILURE(FeedAsOneFrame(w, dec));
    Model m(40, 30);
    m.Fill({0, 0, 20, 20}, blue, 5, 5);
    m.Fill({0, 0, 30, 10}, red, 30, 25);
    m.Fill({0, 0, 10, 10}, green, 12, 12);
    ExpectPicture(dec.pictures[0], m);

    // Mapping surface 1 again puts it above surface 3.
    w.MapSurfaceToOutput(1, 5, 5);
    w.StartFrame(2);
    w.EndFrame(2);
    ASSERT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
    ASSERT_EQ(dec.pictures.size(), 2u);
    m.Fill({0, 0, 20, 20}, blue, 5, 5);
    ExpectPicture(dec.pictures[1], m);
}

TEST(RdpClientDecoder, UncompressedBitmapLandsInItsRectangle) {
    RdpTestDecoder dec(50, 40);
    ASSERT_TRUE(dec.Ok());
    RdpGfxWriter w;
    WholeSurface(w, 7, 50, 40);
    // A 13 x 7 picture with a wider pitch, placed against the bottom-right corner.
    const auto pic = Pattern(16, 7, 1);
    w.Uncompressed(7, {37, 33, 50, 40}, pic.data(), 16 * 4);
    w.StartFrame(9);
    w.EndFrame(9);
    ASSERT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
    ASSERT_EQ(dec.pictures.size(), 1u);
    Model m(50, 40);
    m.Paste(pic, 16, 13, 7, 37, 33);
    ExpectPicture(dec.pictures[0], m);
}

TEST(RdpClientDecoder, PlanarBitmapsDecodePixelForPixel) {
    struct Case {
        RdpGfxRect rect;
        std::uint8_t surfaceFormat;
    } cases[] = {{{0, 0, 64, 64}, RdpGfxWriter::kFormatXrgb},    {{5, 3, 22, 12}, RdpGfxWriter::kFormatXrgb},
                 {{0, 0, 1, 1}, RdpGfxWriter::kFormatXrgb},      {{30, 20, 130, 90}, RdpGfxWriter::kFormatXrgb},
                 {{129, 89, 130, 90}, RdpGfxWriter::kFormatXrgb}, {{7, 1, 40, 30}, RdpGfxWriter::kFormatArgb}};
    for (const Case& c : cases) {
        const std::uint32_t rw = c.rect.right - c.rect.left, rh = c.rect.bottom - c.rect.top;
        SCOPED_TRACE(testing::Message() << rw << " x " << rh << " at " << c.rect.left << ", " << c.rect.top);
        RdpTestDecoder dec(130, 90);
        ASSERT_TRUE(dec.Ok());
        RdpGfxWriter w;
        w.CreateSurface(2, 130, 90, c.surfaceFormat);
        w.MapSurfaceToOutput(2, 0, 0);
        // A picture with flat areas too, so the run-length coding is exercised.
        auto pic = Pattern(rw, rh, rw * 31 + rh);
        for (std::size_t i = 0; i < pic.size() / 2; ++i) pic[i] = static_cast<std::uint8_t>(i / 64);
        ASSERT_TRUE(w.Planar(2, c.rect, pic.data(), rw * 4));
        ASSERT_NO_FATAL_FAILURE(FeedAsOneFrame(w, dec));
        Model m(130, 90);
        m.Paste(pic, rw, rw, rh, c.rect.left, c.rect.top);
        ExpectPicture(dec.pictures[0], m);
    }
}

TEST(RdpClientDecoder, SurfaceToSurfaceCopiesToEveryPointAndAllowsOverlap) {
    RdpTestDecoder dec(32, 16);
    ASSERT_TRUE(dec.Ok());
    RdpGfxWriter w;
    WholeSurface(w, 1, 32, 16);
    w.CreateSurface(2, 8, 8);  // never mapped
    const auto pic = Pattern(8, 8, 3);
    w.Uncompressed(2, {0, 0, 8, 8}, pic.data(), 8 * 4);
    // Rect (1, 1)-(5, 4) of surface 2 to two points of surface 1, one of them
    // against the far corner.
    w.SurfaceToSurface(2, 1, {1, 1, 5, 4}, {{0, 0}, {28, 13}});
    // Then within surface 1, overlapping its own source.
    w.SurfaceToSurface(1, 1, {0, 0, 4, 3}, {{2, 1}});
    ASSERT_NO_FATAL_FAILURE(FeedAsOneFrame(w, dec));

    Model m(32, 16);
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            m.At(x, y) = PatternAt(pic, 8, 1 + x, 1 + y);
            m.At(28 + x, 13 + y) = PatternAt(pic, 8, 1 + x, 1 + y);
        }
    const Model before = m;  // the source is read whole before any write
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) m.At(2 + x, 1 + y) = before.px[y * 32 + x];
    ExpectPicture(dec.pictures[0], m);
}

TEST(RdpClientDecoder, ResetGraphicsChangesThePictureSize) {
    RdpTestDecoder dec(64, 48);
    ASSERT_TRUE(dec.Ok());
    RdpGfxWriter w;
    w.ResetGraphics(32, 24);
    WholeSurface(w, 1, 32, 24);
    w.SolidFill(1, {1, 2, 3, 0}, {{0, 0, 32, 24}});
    w.StartFrame(1);
    w.EndFrame(1);
    // The output grows past the surface: what it does not cover is black.
    w.ResetGraphics(80, 60);
    w.StartFrame(2);
    w.EndFrame(2);
    ASSERT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
    ASSERT_EQ(dec.pictures.size(), 2u);
    ExpectPicture(dec.pictures[0], Filled(32, 24, {0, 0, 32, 24}, RdpOpaque(1, 2, 3)));
    ExpectPicture(dec.pictures[1], Filled(80, 60, {0, 0, 32, 24}, RdpOpaque(1, 2, 3)));
}

TEST(RdpClientDecoder, EveryEndFrameIsReportedInOrderBeforeTheCallReturns) {
    RdpTestDecoder dec(16, 8);
    ASSERT_TRUE(dec.Ok());
    RdpGfxWriter w;
    WholeSurface(w, 1, 16, 8);
    for (std::uint32_t id = 10; id < 13; ++id) {
        w.StartFrame(id);
        w.SolidFill(1, {static_cast<std::uint8_t>(id), 0, 0, 0}, {{0, 0, 16, 8}});
        w.EndFrame(id);
    }
    ASSERT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
    ASSERT_EQ(dec.pictures.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dec.pictures[i].frameId, 10 + i);
        ExpectPicture(dec.pictures[i], Filled(16, 8, {0, 0, 16, 8}, RdpOpaque(static_cast<std::uint8_t>(10 + i), 0, 0)));
    }
}

TEST(RdpClientDecoder, AFrameMaySpanMessages) {
    RdpTestDecoder dec(16, 8);
    ASSERT_TRUE(dec.Ok());
    RdpGfxWriter w;
    WholeSurface(w, 1, 16, 8);
    w.StartFrame(4);
    w.SolidFill(1, {9, 9, 9, 0}, {{0, 0, 8, 8}});
    EXPECT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
    EXPECT_TRUE(dec.pictures.empty());
    w.EndFrame(4);
    EXPECT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
    ASSERT_EQ(dec.pictures.size(), 1u);
    ExpectPicture(dec.pictures[0], Filled(16, 8, {0, 0, 8, 8}, RdpOpaque(9, 9, 9)));
}

TEST(RdpClientDecoder, LargeMessageTravelsInSeveralSegments) {
    RdpTestDecoder dec(160, 128);
    ASSERT_TRUE(dec.Ok());
    RdpGfxWriter w;
    WholeSurface(w, 1, 160, 128);
    const auto pic = Pattern(160, 128, 5);  // 81,920 bytes: more than one segment holds
    w.Uncompressed(1, {0, 0, 160, 128}, pic.data(), 160 * 4);
    w.StartFrame(1);
    w.EndFrame(1);
    const auto message = w.Finish();
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message[0], 0xE1);
    ASSERT_EQ(dec.Feed(message), RDP_GFX_OK);
    ASSERT_EQ(dec.pictures.size(), 1u);
    Model m(160, 128);
    m.Paste(pic, 160, 160, 128, 0, 0);
    ExpectPicture(dec.pictures[0], m);
}

TEST(RdpClientDecoder, DeletedSurfaceIsGone) {
    RdpTestDecoder dec(16, 8);
    ASSERT_TRUE(dec.Ok());
    RdpGfxWriter w;
    WholeSurface(w, 1, 16, 8);
    w.DeleteSurface(1);
    ASSERT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
    w.SolidFill(1, {1, 1, 1, 0}, {{0, 0, 1, 1}});
    EXPECT_EQ(dec.Feed(w.Finish()), RDP_GFX_ERROR_STATE);
    // Its id can be used again.
    w.CreateSurface(1, 4, 4);
    EXPECT_EQ(dec.Feed(w.Finish()), RDP_GFX_OK);
}

// Bytes written out by hand from the message layouts, independent of the
// writer: segmented data with a single uncompressed segment holding
// create-surface, map, start-frame, solid-fill and end-frame.
TEST(RdpClientDecoder, HandWrittenMessageDecodes) {
    const std::vector<std::uint8_t> message = {
        0xE0, 0x04,                                      // single segment; RDP8 type, not compressed
        0x09, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00,  // create surface, 15 bytes
        0x01, 0x00, 0x04, 0x00, 0x02, 0x00, 0x20,        //   id 1, 4 x 2, XRGB
        0x0F, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,  // map surface to output, 20 bytes
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x0B, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,  // start frame, 16 bytes
        0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,  //   timestamp 0, frame 7
        0x04, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00,  // solid fill, 24 bytes
        0x01, 0x00, 0x10, 0x20, 0x30, 0x00, 0x01, 0x00,  //   id 1, B G R XA, one rect
        0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00,  //   (1, 0)-(3, 2)
        0x0C, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,  // end frame, 12 bytes
        0x07, 0x00, 0x00, 0x00,
    };
    RdpTestDecoder dec(4, 2);
    ASSERT_TRUE(dec.Ok());
    ASSERT_EQ(dec.Feed(message), RDP_GFX_OK);
    ASSERT_EQ(dec.pictures.size(), 1u);
    EXPECT_EQ(dec.pictures[0].frameId, 7u);
    ExpectPicture(dec.pictures[0], Filled(4, 2, {1, 0, 3, 2}, RdpOpaque(0x10, 0x20, 0x30)));
}

namespace {
// A compressed RDP8 segment written token by token: a literal is a 0 bit and
// the byte; a match of distance below 32 is the prefix 10001 and five bits,
// then its length (a 0 bit for 3; k one bits, a zero and k + 1 bits for
// 2^(k+1) and more). Bits fill each byte from the top; the last byte counts the
// unused bits of the one before.
class BulkBits {
public:
    void Bits(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> used_);
            used_ = (used_ + 1) % 8;
        }
    }
    void Literal(std::uint8_t b) {
        Bits(0, 1);
        Bits(b, 8);
    }
    void Match(std::uint32_t distance, std::uint32_t length) {
        Bits(0x11, 5);
        Bits(distance, 5);
        if (length == 3) {
            Bits(0, 1);
            return;
        }
        int k = 1;
        while ((2u << (k + 1)) <= length) ++k;
        Bits((1u << k) - 1, k);
        Bits(0, 1);
        Bits(length - (2u << k), k + 1);
    }
    std::vector<std::uint8_t> Finish() {
        std::vector<std::uint8_t> out = bytes_;
        out.push_back(static_cast<std::uint8_t>(used_ == 0 ? 0 : 8 - used_));
        return out;
    }

private:
    std::vector<std::uint8_t> bytes_;
    int used_ = 0;
};
}  // namespace

TEST(RdpClientDecoder, CompressedSegmentWithAMatchDecodes) {
    // Create a 4 x 4 surface, map it, and send it uncompressed in one frame;
    // the 64 bitmap bytes are one pixel and a 60-byte match of distance 4.
    RdpGfxWriter w;
    WholeSurface(w, 1, 4, 4);
    w.StartFrame(3);
    std::vector<std::uint8_t> pixels(64);
    for (std::size_t i = 0; i < 64; i += 4) {
        pixels[i] = 0x44;
        pixels[i + 1] = 0x55;
        pixels[i + 2] = 0x66;
        pixels[i + 3] = 0;
    }
    w.WireToSurface1(1, RdpGfxWriter::kCodecUncompressed, RdpGfxWriter::kFormatXrgb, {0, 0, 4, 4}, pixels.data(), 64);
    w.EndFrame(3);
    const std::vector<std::uint8_t> pdus = w.Pdus();
    // The bitmap sits just before the end-frame PDU (12 bytes).
    const std::size_t bitmapStart = pdus.size() - 12 - 64;
    BulkBits bits;
    for (std::size_t i = 0; i < bitmapStart + 4; ++i) bits.Literal(pdus[i]);
    bits.Match(4, 60);
    for (std::size_t i = bitmapStart + 64; i < pdus.size(); ++i) bits.Literal(pdus[i]);
    std::vector<std::uint8_t> message = {0xE0, 0x24};  // single segment, RDP8, compressed
    const auto body = bits.Finish();
    message.insert(message.end(), body.begin(), body.end());

    RdpTestDecoder dec(4, 4);
    ASSERT_TRUE(dec.Ok());
    ASSERT_EQ(dec.Feed(message), RDP_GFX_OK);
    ASSERT_EQ(dec.pictures.size(), 1u);
    ExpectPicture(dec.pictures[0], Filled(4, 4, {0, 0, 4, 4}, RdpOpaque(0x44, 0x55, 0x66)));
}
