/*
 * Creates pixel surfaces and copies, fills and converts rectangles of them. Create checks format
 * and size and fixes the pitch; the other operations reach the pixels through Row and UvRow.
 * SimCopyRect is the base: SimCopySurface passes it the whole picture, and SimConvertRect hands it
 * rectangles of equal format, while differing packed formats go pixel by pixel through a common
 * Bgra value. A failed check returns before any byte is written, and a completed operation calls
 * Touch once. Nothing here takes the surface's mutex, so exclusion is up to the caller.
 */
#include "SimSurface.h"

#include <cstring>

#include "SimBands.h"

std::uint32_t SimSurface::PixelBytes(std::uint32_t format) {
    switch (format) {
    case SimFormat::R8G8B8A8:
    case SimFormat::B8G8R8A8:
    case SimFormat::B8G8R8X8:
    case SimFormat::AYUV:
        return 4;
    case SimFormat::B8G8R8:
        return 3;
    case SimFormat::B5G6R5:
        return 2;
    default:
        return 0;
    }
}

bool SimSurface::Known(std::uint32_t format) { return format == SimFormat::NV12 || PixelBytes(format) != 0; }

std::uint64_t SimSurface::RowBytesOf(std::uint32_t format, std::uint32_t width) {
    // NV12 has one Y byte per pixel. Its UV rows are equally long, since each two-byte pair covers
    // two pixels across.
    return format == SimFormat::NV12 ? width : static_cast<std::uint64_t>(width) * PixelBytes(format);
}

std::shared_ptr<SimSurface> SimSurface::Create(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t pitch) {
    if (!Known(format) || width == 0 || height == 0 || width > kMaxSize || height > kMaxSize) return nullptr;
    if (format == SimFormat::NV12 && (width % 2 != 0 || height % 2 != 0)) return nullptr;
    const std::uint64_t row = RowBytesOf(format, width);
    // Rounds up to a multiple of 4: five B8G8R8 pixels take 15 bytes, so the pitch is 16. The size
    // limit keeps a row at 65536 bytes or less, so the cast loses nothing.
    if (pitch == 0) pitch = static_cast<std::uint32_t>((row + 3) / 4 * 4);
    if (pitch < row) return nullptr;
    return std::shared_ptr<SimSurface>(new SimSurface(format, width, height, pitch));
}

SimSurface::SimSurface(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t pitch)
    : format_(format), width_(width), height_(height), pitch_(pitch) {
    // Rows() includes the UV plane: a 4x4 NV12 surface of pitch 4 gets 6 rows, 24 bytes.
    bytes_.assign(static_cast<std::size_t>(Rows()) * pitch_, 0);
}

namespace {
bool Inside(const SimSurface& s, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    // The position is tested first so that the subtractions cannot wrap below zero. Comparing x +
    // w with the width instead could overflow and let a huge box through.
    return x <= s.Width() && y <= s.Height() && w <= s.Width() - x && h <= s.Height() - y;
}
}  // namespace

bool SimCopyRect(SimSurface& dst, std::uint32_t x, std::uint32_t y, const SimSurface& src, const SimRect& box,
                 bool inBands) {
    const std::uint32_t w = box.Width();
    const std::uint32_t h = box.Height();
    if (dst.Format() != src.Format() || w == 0 || h == 0 || !Inside(src, box.left, box.top, w, h) ||
        !Inside(dst, x, y, w, h))
        return false;
    const bool nv12 = src.Format() == SimFormat::NV12;
    // The lowest bit of the combined value is set if any of the six is odd. Chroma is shared by
    // 2x2 pixels, so an odd edge would split a sample.
    if (nv12 && ((box.left | box.top | w | h | x | y) & 1u)) return false;
    const std::uint32_t bpp = nv12 ? 1 : SimSurface::PixelBytes(src.Format());
    const std::size_t rowBytes = static_cast<std::size_t>(w) * bpp;
    const bool apart = &dst != &src;
    // Whole rows of equal pitch (so x and box.left are 0) between two surfaces
    // go as blocks (a copy within one surface keeps the row-by-row order).
    const bool block = apart && rowBytes == src.Pitch() && rowBytes == dst.Pitch();
    // Rows [r0, r1) of the box (even bounds for NV12) and their chroma rows.
    auto rows = [&](std::uint32_t r0, std::uint32_t r1) {
        if (block) {
            // With the row length equal to both pitches there is no padding, so consecutive rows
            // are contiguous and one move covers them all.
            std::memmove(dst.Row(y + r0), src.Row(box.top + r0), rowBytes * (r1 - r0));
            if (nv12)
                std::memmove(dst.UvRow((y + r0) / 2), src.UvRow((box.top + r0) / 2), rowBytes * ((r1 - r0) / 2));
            return;
        }
        for (std::uint32_t r = r0; r < r1; ++r)
            std::memmove(dst.Row(y + r) + static_cast<std::size_t>(x) * bpp,
                         src.Row(box.top + r) + static_cast<std::size_t>(box.left) * bpp, rowBytes);
        if (nv12) {
            // Chroma has half the rows but the same byte offsets as luma: x / 2 pairs of two bytes
            // is x again, and likewise for box.left and w.
            for (std::uint32_t r = r0 / 2; r < r1 / 2; ++r)
                std::memmove(dst.UvRow(y / 2 + r) + x, src.UvRow(box.top / 2 + r) + box.left, w);
        }
    };
    constexpr std::size_t kBandBytes = std::size_t{1} << 20;  // below this a band is not worth a thread
    // A 512x512 copy at 4 bytes a pixel just reaches the threshold. NV12 asks for steps of 2
    // because the chroma part halves r0 and r1, and an odd bound would lose or misplace a chroma
    // row.
    if (inBands && apart && rowBytes * h >= kBandBytes)
        SimInBands(h, nv12 ? 2 : 1, kSimMaxBands, rows);
    else
        rows(0, h);
    dst.Touch();
    return true;
}

bool SimCopySurface(SimSurface& dst, const SimSurface& src, bool inBands) {
    if (dst.Width() != src.Width() || dst.Height() != src.Height()) return false;
    return SimCopyRect(dst, 0, 0, src, SimRect{0, 0, src.Width(), src.Height()}, inBands);
}

bool SimFillRect(SimSurface& surface, const SimRect& rect, std::uint32_t pixel) {
    const std::uint32_t bpp = SimSurface::PixelBytes(surface.Format());
    if (bpp == 0) return false;
    // Only right and bottom need clipping: a left or top beyond them makes the loops run zero
    // times. Such an empty fill still touches the surface and returns true.
    const std::uint32_t right = rect.right < surface.Width() ? rect.right : surface.Width();
    const std::uint32_t bottom = rect.bottom < surface.Height() ? rect.bottom : surface.Height();
    for (std::uint32_t y = rect.top; y < bottom; ++y) {
        std::uint8_t* row = surface.Row(y);
        // Takes the lowest byte first, so 0xFF0000FF on B8G8R8A8 gives opaque blue. Formats of 2
        // or 3 bytes ignore the higher bytes.
        for (std::uint32_t x = rect.left; x < right; ++x)
            for (std::uint32_t b = 0; b < bpp; ++b) row[static_cast<std::size_t>(x) * bpp + b] = (pixel >> (8 * b)) & 0xFF;
    }
    surface.Touch();
    return true;
}

namespace {

struct Bgra {
    std::uint8_t b, g, r, a;
};

bool Packed(std::uint32_t f) {
    return f == SimFormat::B8G8R8A8 || f == SimFormat::B8G8R8X8 || f == SimFormat::R8G8B8A8 ||
           f == SimFormat::B8G8R8 || f == SimFormat::B5G6R5;
}

Bgra Load(std::uint32_t f, const std::uint8_t* p) {
    switch (f) {
    case SimFormat::R8G8B8A8:
        return {p[2], p[1], p[0], p[3]};
    case SimFormat::B8G8R8:
        return {p[0], p[1], p[2], 255};
    case SimFormat::B5G6R5: {
        const unsigned v = p[0] | (p[1] << 8u);
        const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
        // Repeating the top bits maps full scale to full scale: 31 becomes 248 | 7 = 255, whereas
        // a plain shift would stop at 248. A 5-bit 16 becomes 128 | 4 = 132.
        return {static_cast<std::uint8_t>((b << 3) | (b >> 2)), static_cast<std::uint8_t>((g << 2) | (g >> 4)),
                static_cast<std::uint8_t>((r << 3) | (r >> 2)), 255};
    }
    case SimFormat::B8G8R8X8:
        return {p[0], p[1], p[2], 255};
    default:  // B8G8R8A8
        return {p[0], p[1], p[2], p[3]};
    }
}

void Store(std::uint32_t f, std::uint8_t* p, Bgra c) {
    switch (f) {
    case SimFormat::R8G8B8A8:
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        break;
    case SimFormat::B8G8R8:
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
        break;
    case SimFormat::B5G6R5: {
        // Drops the low bits that Load filled in, so a 16-bit pixel survives the round trip: 132
        // >> 3 is 16 again.
        const unsigned v = ((c.r >> 3u) << 11) | ((c.g >> 2u) << 5) | (c.b >> 3u);
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        break;
    }
    default:  // B8G8R8A8, B8G8R8X8
        p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
        break;
    }
}

}  // namespace

bool SimConvertRect(SimSurface& dst, std::uint32_t x, std::uint32_t y, const SimSurface& src, const SimRect& box) {
    // Past this line the formats differ, and a surface's format is fixed, so dst and src are two
    // surfaces and cannot overlap.
    if (dst.Format() == src.Format()) return SimCopyRect(dst, x, y, src, box);
    const std::uint32_t w = box.Width();
    const std::uint32_t h = box.Height();
    if (!Packed(dst.Format()) || !Packed(src.Format()) || w == 0 || h == 0 || !Inside(src, box.left, box.top, w, h) ||
        !Inside(dst, x, y, w, h))
        return false;
    const std::uint32_t sb = SimSurface::PixelBytes(src.Format());
    const std::uint32_t db = SimSurface::PixelBytes(dst.Format());
    for (std::uint32_t r = 0; r < h; ++r) {
        const std::uint8_t* s = src.Row(box.top + r) + static_cast<std::size_t>(box.left) * sb;
        std::uint8_t* d = dst.Row(y + r) + static_cast<std::size_t>(x) * db;
        for (std::uint32_t i = 0; i < w; ++i) Store(dst.Format(), d + i * db, Load(src.Format(), s + i * sb));
    }
    dst.Touch();
    return true;
}
