/*
 * Keeps the one cursor of the machine in a state slot and turns its shape into pixels. The setters
 * go through g_cursor.Change with a label and raise a counter, so a reader can tell that something
 * changed; Get and ShapeOf copy out under Read. Paint and PointerShape use no shared state: they
 * work on the shape they are given, one drawing it onto a surface, the other encoding it as
 * duplication pointer data.
 */
#include "SimCursor.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "SimClock.h"
#include "SimState.h"

namespace {

// Sits above the low 24 bits, which carry the shape id: id 1 becomes handle 0x43000001.
constexpr std::uintptr_t kCursorTag = 0x43000000;

struct CursorState {
    SimCursorState cursor;
    std::map<std::uint32_t, SimCursorShape> given;  // shapes handed out under handles since the reset
};

SimStateSlot<CursorState> g_cursor("cursor");

// Cuts off the fraction: 32 at scale 1.5 gives 48, and 3 gives 4. A small enough scale gives 0,
// which PointerShape must catch for sizes.
std::uint32_t Scaled(std::uint32_t v, float scale) { return static_cast<std::uint32_t>(static_cast<float>(v) * scale); }

}  // namespace

SimCursorShape SimCursorShape::Arrow() {
    SimCursorShape s;
    s.width = 32;
    s.height = 32;
    s.image.assign(32 * 32, 0);
    s.andMask.assign(32 * 32, 1);
    // A triangle: row y covers columns 0 to y / 2 for the first 24 rows.
    for (std::uint32_t y = 0; y < 24; ++y)
        for (std::uint32_t x = 0; x <= y / 2; ++x) {
            // Row 10 covers columns 0 to 5 and is black at 0 and 5, white between; row 23, the
            // last, is black throughout.
            const bool edge = x == 0 || x == y / 2 || y == 23;
            s.image[y * 32 + x] = edge ? 0xFF000000u : 0xFFFFFFFFu;
            s.andMask[y * 32 + x] = 0;
        }
    return s;
}

SimCursorShape SimCursorShape::Block(std::uint32_t width, std::uint32_t height, std::uint32_t pixel, std::uint32_t hotX,
                                     std::uint32_t hotY) {
    SimCursorShape s;
    s.width = width;
    s.height = height;
    s.hotX = hotX;
    s.hotY = hotY;
    // The alpha byte is forced to 255, so a pixel given as plain 0xRRGGBB still paints solid.
    s.image.assign(static_cast<std::size_t>(width) * height, pixel | 0xFF000000u);
    s.andMask.assign(static_cast<std::size_t>(width) * height, 0);
    return s;
}

SimCursorShape SimCursorShape::MonochromeInverting(std::uint32_t width, std::uint32_t height,
                                                   bool (*pattern)(std::uint32_t, std::uint32_t), std::uint32_t hotX,
                                                   std::uint32_t hotY) {
    SimCursorShape s;
    s.type = Type::Monochrome;
    s.width = width;
    s.height = height;
    s.hotX = hotX;
    s.hotY = hotY;
    s.andMask.assign(static_cast<std::size_t>(width) * height, 0);
    s.xorMask.assign(static_cast<std::size_t>(width) * height, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (pattern(x, y)) s.andMask[y * width + x] = s.xorMask[y * width + x] = 1;
    return s;
}

SimCursorState SimCursor::Get() {
    return g_cursor.Read([](const CursorState& s) { return s.cursor; });
}

void SimCursor::MoveTo(std::int32_t x, std::int32_t y) {
    g_cursor.Change("moved", [&](CursorState& s) {
        s.cursor.x = x;
        s.cursor.y = y;
        // Counted even when the position is the same as before, so the counter tells of calls, not
        // of distance.
        ++s.cursor.moves;
    });
}

void SimCursor::SetShowing(bool showing) {
    g_cursor.Change(showing ? "shown" : "hidden", [&](CursorState& s) {
        s.cursor.showing = showing;
        ++s.cursor.moves;
    });
}

void SimCursor::SetSuppressed(bool suppressed) {
    g_cursor.Change(suppressed ? "suppressed" : "not suppressed", [&](CursorState& s) {
        s.cursor.suppressed = suppressed;
        ++s.cursor.moves;
    });
}

void SimCursor::SetShape(const SimCursorShape& shape) {
    g_cursor.Change("shape", [&](CursorState& s) {
        // The shape the machine starts with was never entered in the map. It is saved before the
        // first replacement, so that a handle to it still finds its image afterwards.
        if (s.given.empty()) s.given[s.cursor.shapeId] = s.cursor.shape;
        s.cursor.shape = shape;
        // Ids run from 1 to 0xFFFFFF and then start at 1 again: 5 gives 6, 0xFFFFFF gives 1. They
        // never become 0, which ShapeIdOf uses for "not a cursor handle", and they always fit the
        // 24 bits of a handle.
        s.cursor.shapeId = s.cursor.shapeId % 0xFFFFFF + 1;
        s.given[s.cursor.shapeId] = shape;
        ++s.cursor.shapes;
    });
}

void SimCursor::SetPointerScale(float scale) {
    g_cursor.Change("pointer scale", [&](CursorState& s) {
        s.cursor.pointerScale = scale;
        // The scale alters the pointer image that is reported, so it counts as a change of shape
        // although the shape id stays.
        ++s.cursor.shapes;
    });
}

std::uintptr_t SimCursor::HandleOf(std::uint32_t shapeId) { return kCursorTag | (shapeId & 0xFFFFFF); }

std::uint32_t SimCursor::ShapeIdOf(const void* handle) {
    const auto v = reinterpret_cast<std::uintptr_t>(handle);
    // All bits above the low 24 must equal the tag: 0x43000001 gives 1, 0x44000001 gives 0.
    return (v & ~std::uintptr_t{0xFFFFFF}) == kCursorTag ? static_cast<std::uint32_t>(v & 0xFFFFFF) : 0;
}

bool SimCursor::ShapeOf(const void* handle, SimCursorShape* shape) {
    const std::uint32_t id = ShapeIdOf(handle);
    if (id == 0) return false;
    return g_cursor.Read([&](const CursorState& s) {
        // The current shape is looked up first because the map stays empty until the first
        // SetShape.
        if (id == s.cursor.shapeId) {
            *shape = s.cursor.shape;
            return true;
        }
        auto it = s.given.find(id);
        if (it == s.given.end()) return false;
        *shape = it->second;
        return true;
    });
}

void SimCursor::Paint(SimSurface& surface, std::int32_t x, std::int32_t y, const SimCursorShape& shape,
                      std::int32_t width, std::int32_t height, unsigned flags) {
    if (surface.PixelBytes(surface.Format()) != 4 || shape.width == 0 || shape.height == 0) return;
    if (width <= 0) width = static_cast<std::int32_t>(shape.width);
    if (height <= 0) height = static_cast<std::int32_t>(shape.height);
    // The flags are those of DrawIconEx: 1 is DI_MASK, 2 is DI_IMAGE, and 3, both together, is
    // DI_NORMAL.
    const bool mask = flags & 1, image = flags & 2;
    for (std::int32_t dy = 0; dy < height; ++dy) {
        // Added in 64 bits, so a position near the end of the 32-bit range cannot overflow.
        // Clipping goes pixel by pixel, which lets the cursor hang over any edge.
        const std::int64_t ty = static_cast<std::int64_t>(y) + dy;
        if (ty < 0 || ty >= surface.Height()) continue;
        // Nearest source row: a 32-row shape drawn 64 high takes row 31 for dy 63. As dy stays
        // below height, the result stays below shape.height.
        const std::uint32_t sy = static_cast<std::uint32_t>(static_cast<std::int64_t>(dy) * shape.height / height);
        auto* row = reinterpret_cast<std::uint32_t*>(surface.Row(static_cast<std::uint32_t>(ty)));
        for (std::int32_t dx = 0; dx < width; ++dx) {
            const std::int64_t tx = static_cast<std::int64_t>(x) + dx;
            if (tx < 0 || tx >= surface.Width()) continue;
            const std::uint32_t sx = static_cast<std::uint32_t>(static_cast<std::int64_t>(dx) * shape.width / width);
            const std::size_t i = static_cast<std::size_t>(sy) * shape.width + sx;
            std::uint32_t& d = row[tx];
            const std::uint32_t alpha = d & 0xFF000000u;
            std::uint32_t rgb = d & 0xFFFFFF;
            switch (shape.type) {
            case SimCursorShape::Type::Color: {
                const std::uint32_t s = shape.image[i];
                // With both flags the alpha blends, rounded to nearest: 255 over 0 at alpha 128
                // gives (32640 + 127) / 255 = 128. The image alone overwrites without blending,
                // and the mask alone blackens the pixels whose AND bit is 0.
                if (mask && image) {
                    const std::uint32_t a = s >> 24;
                    std::uint32_t out = 0;
                    for (int c = 0; c < 3; ++c) {
                        const std::uint32_t sc = (s >> (8 * c)) & 0xFF, dc = (rgb >> (8 * c)) & 0xFF;
                        out |= ((sc * a + dc * (255 - a) + 127) / 255) << (8 * c);
                    }
                    rgb = out;
                } else if (image) {
                    rgb = s & 0xFFFFFF;
                } else if (mask && !shape.andMask[i]) {
                    rgb = 0;
                }
                break;
            }
            // With both flags, AND and XOR bits of 0, 0 give black, 0, 1 white, 1, 0 the pixel
            // beneath and 1, 1 its inverse.
            case SimCursorShape::Type::Monochrome:
                if (mask && !shape.andMask[i]) rgb = 0;
                if (image && shape.xorMask[i]) rgb ^= 0xFFFFFF;
                break;
            // With both flags, an AND bit of 0 clears the pixel first, so the XOR leaves the
            // image's own colour; a bit of 1 XORs the image with what is beneath.
            case SimCursorShape::Type::MaskedColor:
                if (mask && !shape.andMask[i]) rgb = 0;
                if (image) rgb ^= shape.image[i] & 0xFFFFFF;
                break;
            }
            d = alpha | rgb;
        }
    }
    surface.Touch();
}

std::vector<std::uint8_t> SimCursor::PointerShape(const SimCursorShape& shape, float scale,
                                                  DXGI_OUTDUPL_POINTER_SHAPE_INFO* info) {
    const std::uint32_t w = std::max<std::uint32_t>(1, Scaled(shape.width, scale));
    const std::uint32_t h = std::max<std::uint32_t>(1, Scaled(shape.height, scale));
    auto src = [&](std::uint32_t x, std::uint32_t y) {
        return static_cast<std::size_t>(y * shape.height / h) * shape.width + x * shape.width / w;
    };
    DXGI_OUTDUPL_POINTER_SHAPE_INFO d{};
    d.Width = w;
    d.HotSpot = POINT{static_cast<LONG>(Scaled(shape.hotX, scale)), static_cast<LONG>(Scaled(shape.hotY, scale))};
    std::vector<std::uint8_t> bytes;
    if (shape.type == SimCursorShape::Type::Monochrome) {
        d.Type = DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME;
        // The two masks lie one above the other, AND rows first and XOR rows from row h on, hence
        // the doubled height. Rows are padded to whole bytes: a width of 33 takes 5.
        d.Height = 2 * h;
        d.Pitch = (w + 7) / 8;
        bytes.assign(static_cast<std::size_t>(d.Pitch) * d.Height, 0);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                // The leftmost pixel is the highest bit: x = 10 is bit 0x20 of byte 1.
                const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
                if (shape.andMask[src(x, y)]) bytes[y * d.Pitch + x / 8] |= bit;
                if (shape.xorMask[src(x, y)]) bytes[(h + y) * d.Pitch + x / 8] |= bit;
            }
    } else {
        const bool masked = shape.type == SimCursorShape::Type::MaskedColor;
        d.Type = masked ? DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR : DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR;
        d.Height = h;
        d.Pitch = w * 4;
        bytes.assign(static_cast<std::size_t>(d.Pitch) * h, 0);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint32_t p = shape.image[src(x, y)];
                // In this format the alpha byte carries the AND bit: 0xFF XORs the colour with the
                // screen, 0 replaces the screen pixel.
                if (masked) p = (p & 0xFFFFFF) | (shape.andMask[src(x, y)] ? 0xFF000000u : 0);
                for (int c = 0; c < 4; ++c) bytes[y * d.Pitch + x * 4 + c] = static_cast<std::uint8_t>(p >> (8 * c));
            }
    }
    if (info) *info = d;
    return bytes;
}
