#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "SimMachineTest.h"
#include "SimSurface.h"

TEST(SimSurfaceTest, CreateKeepsFormatSizeAndPitch) {
    // A pitch of 0 lets Create choose, rounding the row up to 4 bytes: 5 pixels of 3 bytes are 15,
    // so 16; 3 pixels of 2 bytes are 6, so 8. NV12 of 6 by 4 gets a pitch of 8 and 4 + 2 = 6 rows.
    const struct {
        std::uint32_t format, width, height, pitch;
        std::uint32_t wantPitch, wantRows;  // wantPitch 0: refused
    } cases[] = {
        {SimFormat::B8G8R8A8, 5, 3, 0, 20, 3},
        {SimFormat::B8G8R8, 5, 3, 0, 16, 3},   // GDI rows end on 4 bytes
        {SimFormat::B5G6R5, 3, 2, 0, 8, 2},
        {SimFormat::NV12, 6, 4, 0, 8, 6},      // Y rows, then half as many UV rows
        {SimFormat::B8G8R8A8, 5, 3, 64, 64, 3},
        {SimFormat::B8G8R8A8, 5, 3, 19, 0, 0},  // pitch shorter than a row
        {SimFormat::NV12, 5, 4, 0, 0, 0},       // odd NV12
        {SimFormat::B8G8R8A8, 0, 3, 0, 0, 0},
        {SimFormat::B8G8R8A8, 16385, 1, 0, 0, 0},
        {12345, 4, 4, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto s = SimSurface::Create(c.format, c.width, c.height, c.pitch);
        SCOPED_TRACE(testing::Message() << c.format << " " << c.width << "x" << c.height << " pitch " << c.pitch);
        // A refused surface is null, so the checks that look into it must be skipped.
        if (c.wantPitch == 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Pitch(), c.wantPitch);
        EXPECT_EQ(s->Rows(), c.wantRows);
        EXPECT_EQ(s->Size(), std::size_t{c.wantPitch} * c.wantRows);
        EXPECT_EQ(s->Changes(), 0u);
        // A new surface is all zeros, padding included. ASSERT stops at the first wrong byte
        // instead of reporting each one.
        for (std::size_t i = 0; i < s->Size(); ++i) ASSERT_EQ(s->Bytes()[i], 0);
    }
}

TEST(SimSurfaceTest, CopyRectMovesTheBoxAndNothingElse) {
    auto src = SimSurface::Create(SimFormat::B8G8R8A8, 8, 6);
    // The pitch of 64 is wider than the 40 bytes of a row and differs from the source's 32, so a
    // copy that used one pitch for both surfaces would land in the wrong rows.
    auto dst = SimSurface::Create(SimFormat::B8G8R8A8, 10, 10, 64);
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) src->Row(y)[x] = static_cast<std::uint8_t>(y * 32 + x);
    // The box is 3 wide and 2 high, so at 7,8 it ends exactly on the right and bottom edges of the
    // 10 by 10 destination: the last position that still fits.
    ASSERT_TRUE(SimCopyRect(*dst, 7, 8, *src, SimRect{2, 1, 5, 3}));
    EXPECT_EQ(dst->Changes(), 1u);
    EXPECT_EQ(src->Changes(), 0u);
    for (std::uint32_t y = 0; y < 10; ++y) {
        for (std::uint32_t x = 0; x < 10; ++x) {
            const bool inside = x >= 7 && y >= 8 && y < 10;
            for (int b = 0; b < 4; ++b) {
                // Each source byte was set to its row times 32 plus its column, at most 191, so no
                // two are alike. Destination pixel 7,8 comes from source pixel 2,1, whose first
                // byte is 1 * 32 + 2 * 4 = 40.
                const std::uint8_t want =
                    inside ? static_cast<std::uint8_t>((y - 8 + 1) * 32 + (x - 7 + 2) * 4 + b) : 0;
                ASSERT_EQ(dst->Row(y)[x * 4 + b], want) << x << "," << y;
            }
        }
    }
}

TEST(SimSurfaceTest, CopyRectRefusesWhatDoesNotFit) {
    auto a = SimSurface::Create(SimFormat::B8G8R8A8, 8, 8);
    auto b = SimSurface::Create(SimFormat::B8G8R8A8, 8, 8);
    auto rgba = SimSurface::Create(SimFormat::R8G8B8A8, 8, 8);
    auto nv12 = SimSurface::Create(SimFormat::NV12, 8, 8);
    auto nv12b = SimSurface::Create(SimFormat::NV12, 8, 8);
    EXPECT_FALSE(SimCopyRect(*b, 0, 0, *a, SimRect{0, 0, 9, 1}));   // leaves the source
    EXPECT_FALSE(SimCopyRect(*b, 5, 0, *a, SimRect{0, 0, 4, 1}));   // leaves the destination
    EXPECT_FALSE(SimCopyRect(*b, 0, 0, *a, SimRect{3, 3, 3, 5}));   // empty
    EXPECT_FALSE(SimCopyRect(*b, 0, 0, *rgba, SimRect{0, 0, 1, 1}));  // another format
    EXPECT_FALSE(SimCopyRect(*nv12b, 0, 0, *nv12, SimRect{1, 0, 3, 2}));  // odd NV12 edge
    // Copying a whole surface needs equal sizes; one row less in the source is enough for a
    // refusal.
    EXPECT_FALSE(SimCopySurface(*b, *SimSurface::Create(SimFormat::B8G8R8A8, 8, 7)));
    EXPECT_EQ(b->Changes(), 0u);
    EXPECT_EQ(nv12b->Changes(), 0u);
    // One chroma row serves two luma rows and one byte pair two columns, so byte 2 of chroma row 1
    // belongs to pixels 2 to 3 of rows 2 to 3, which the even box below covers.
    nv12->UvRow(1)[2] = 77;
    EXPECT_TRUE(SimCopyRect(*nv12b, 2, 2, *nv12, SimRect{2, 2, 6, 4}));
    EXPECT_EQ(nv12b->UvRow(1)[2], 77);
}

TEST(SimSurfaceTest, FillRectIsClippedToTheSurface) {
    auto s = SimSurface::Create(SimFormat::B8G8R8, 4, 3);
    // On a 4 by 3 surface the box shrinks to columns 2 to 3 and rows 1 to 2. The colour is
    // 0xRRGGBB with blue stored first, so byte 0 of a pixel is 0x11 and byte 2 is 0x33.
    ASSERT_TRUE(SimFillRect(*s, SimRect{2, 1, 9, 9}, 0x00332211));
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            const bool in = x >= 2 && y >= 1;
            EXPECT_EQ(s->Row(y)[3 * x], in ? 0x11 : 0);
            EXPECT_EQ(s->Row(y)[3 * x + 2], in ? 0x33 : 0);
        }
    EXPECT_EQ(s->Row(0)[12], 0) << "the row's padding stays";
    // NV12 has no packed pixels to fill, so even a box that fits is refused.
    EXPECT_FALSE(SimFillRect(*SimSurface::Create(SimFormat::NV12, 4, 4), SimRect{0, 0, 4, 4}, 0));
}

TEST(SimSurfaceTest, ConvertRectMovesPixelsBetweenDepths) {
    auto bgra = SimSurface::Create(SimFormat::B8G8R8A8, 2, 1);
    // A colour that 16 bits keep exactly (low bits a copy of the top bits) and one they round down.
    const std::uint8_t pixels[8] = {0x08, 0x0C, 0x10, 0x80, 0x07, 0x03, 0x0F, 0x40};  // B, G, R, A
    std::copy(pixels, pixels + 8, bgra->Row(0));
    auto bgr = SimSurface::Create(SimFormat::B8G8R8, 2, 1);
    auto rgb565 = SimSurface::Create(SimFormat::B5G6R5, 2, 1);
    auto rgba = SimSurface::Create(SimFormat::R8G8B8A8, 2, 1);
    auto back = SimSurface::Create(SimFormat::B8G8R8A8, 2, 1);
    const SimRect all{0, 0, 2, 1};
    ASSERT_TRUE(SimConvertRect(*bgr, 0, 0, *bgra, all));
    // Bytes 3 and 5 are blue and red of the second pixel: three bytes per pixel, with alpha
    // dropped.
    EXPECT_EQ(bgr->Row(0)[3], 0x07);
    EXPECT_EQ(bgr->Row(0)[5], 0x0F);
    ASSERT_TRUE(SimConvertRect(*rgba, 0, 0, *bgra, all));
    EXPECT_EQ(rgba->Row(0)[0], 0x10);
    EXPECT_EQ(rgba->Row(0)[3], 0x80) << "alpha kept between formats that have it";
    ASSERT_TRUE(SimConvertRect(*rgb565, 0, 0, *bgra, all));
    // The 16-bit pixel is stored low byte first. Red 2, green 3 and blue 1 give 2 << 11 | 3 << 5 |
    // 1 = 0x1061.
    const unsigned first = rgb565->Row(0)[0] | (rgb565->Row(0)[1] << 8u);
    EXPECT_EQ(first, (0x10u >> 3 << 11) | (0x0Cu >> 2 << 5) | (0x08u >> 3));
    ASSERT_TRUE(SimConvertRect(*back, 0, 0, *rgb565, all));
    // Going back, the top bits are repeated in the low ones: green 0x0C becomes 3 in six bits and
    // returns as 3 << 2 | 3 >> 4 = 0x0C. In the second pixel 0x07 and 0x03 fall to 0, and 0x0F
    // becomes 1 and returns as 0x08. The missing alpha reads as opaque.
    const std::uint8_t want[8] = {0x08, 0x0C, 0x10, 0xFF, 0x00, 0x00, 0x08, 0xFF};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back->Row(0)[i], want[i]) << i;
    ASSERT_TRUE(SimConvertRect(*back, 1, 0, *bgr, SimRect{0, 0, 1, 1}));
    EXPECT_EQ(back->Row(0)[4], 0x08);
    EXPECT_EQ(back->Row(0)[7], 0xFF) << "24 bits have no alpha: opaque";

    auto nv12 = SimSurface::Create(SimFormat::NV12, 2, 2);
    EXPECT_FALSE(SimConvertRect(*nv12, 0, 0, *bgra, all));
    EXPECT_FALSE(SimConvertRect(*bgr, 1, 0, *bgra, all));  // leaves the destination
}

// The GPU stand-ins' copies run large boxes in bands of rows over threads:
// still the box and nothing else, each byte from its own place, the chroma
// rows of NV12 with their luma rows, and one change for the whole copy.
TEST(SimSurfaceTest, CopyRectInBandsMovesTheBoxAndNothingElse) {
    const struct {
        std::uint32_t format, srcW, srcH, dstW, dstH, x, y;
        SimRect box;
    } cases[] = {
        {SimFormat::B8G8R8A8, 1920, 1080, 1920, 1080, 0, 0, {0, 0, 1920, 1080}},   // whole rows: one block
        {SimFormat::B8G8R8A8, 1920, 1080, 1920, 1080, 0, 0, {0, 7, 1920, 1000}},   // whole rows, moved up
        {SimFormat::R8G8B8A8, 1921, 1083, 1603, 1201, 3, 5, {17, 11, 1617, 1082}},  // odd rows of a box
        {SimFormat::NV12, 1920, 1080, 1920, 1080, 0, 0, {0, 0, 1920, 1080}},
        {SimFormat::NV12, 1920, 1088, 1600, 1000, 20, 2, {100, 60, 1580, 1058}},
        {SimFormat::B8G8R8A8, 300, 200, 300, 200, 0, 0, {0, 0, 300, 200}},  // too small to split
    };
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.srcW << "x" << c.srcH << " box " << c.box.left
                                        << "," << c.box.top << " at " << c.x << "," << c.y);
        auto src = SimSurface::Create(c.format, c.srcW, c.srcH);
        auto dst = SimSurface::Create(c.format, c.dstW, c.dstH);
        ASSERT_TRUE(src && dst);
        for (std::size_t i = 0; i < src->Size(); ++i) src->Bytes()[i] = static_cast<std::uint8_t>(random());
        // The destination is random too, so a write outside the box differs from the old byte
        // almost surely.
        for (std::size_t i = 0; i < dst->Size(); ++i) dst->Bytes()[i] = static_cast<std::uint8_t>(random());
        const std::vector<std::uint8_t> before(dst->Bytes(), dst->Bytes() + dst->Size());
        // The final argument is what sets this copy apart from the plain ones above; the result
        // must be the same.
        ASSERT_TRUE(SimCopyRect(*dst, c.x, c.y, *src, c.box, true));
        EXPECT_EQ(dst->Changes(), 1u);
        const bool nv12 = c.format == SimFormat::NV12;
        // In NV12 a chroma pair of 2 bytes covers 2 pixels, so a byte offset along the row equals
        // the pixel offset in both planes.
        const std::uint32_t bpp = nv12 ? 1 : 4;
        const std::uint32_t w = c.box.right - c.box.left, h = c.box.bottom - c.box.top;
        // Each plane: rows and bytes of the box in it (the chroma plane halves the rows).
        for (int plane = 0; plane < (nv12 ? 2 : 1); ++plane) {
            const std::uint32_t rows = plane ? c.dstH / 2 : c.dstH;
            // For the box from 100,60 to 1580,1058 placed at 20,2, the luma plane has 998 rows
            // from row 2, and the chroma plane 499 rows from row 1, read from source row 30 on.
            const std::uint32_t y0 = plane ? c.y / 2 : c.y, boxRows = plane ? h / 2 : h;
            const std::uint32_t top = plane ? c.box.top / 2 : c.box.top;
            for (std::uint32_t y = 0; y < rows; ++y) {
                const std::uint8_t* row = plane ? dst->UvRow(y) : dst->Row(y);
                // The row's offset from the start of the surface finds the same byte in the
                // snapshot, for either plane and any pitch.
                const std::size_t at = static_cast<std::size_t>(row - dst->Bytes());
                for (std::uint32_t x = 0; x < dst->RowBytes(); ++x) {
                    const bool inside = y >= y0 && y < y0 + boxRows && x >= c.x * bpp && x < (c.x + w) * bpp;
                    // Inside the box the source is read at its own offset: with a left edge of 17
                    // and 4 bytes per pixel, the first byte expected comes from byte 68 of the
                    // source row. Outside, the old byte must still be there.
                    const std::uint8_t want =
                        inside ? (plane ? src->UvRow(top + y - y0) : src->Row(top + y - y0))[x - c.x * bpp +
                                                                                          c.box.left * bpp]
                               : before[at + x];
                    ASSERT_EQ(row[x], want) << "plane " << plane << " byte " << x << " of row " << y;
                }
            }
        }
    }
}
