#pragma once
// The system cursor of the simulated machine: one model (place, visibility,
// image, hot spot) that GetCursorInfo, GetIconInfo and DrawIconEx answer from
// and that the output duplications report as their pointer. Run-time state
// (SimState.h): any thread may move or change it while the engine runs.
//
//   SimCursor::MoveTo(100, 200);                 // the hot spot, screen coordinates
//   SimCursor::SetShape(SimCursorShape::Monochrome(...));
//   SimCursor::SetShowing(false);
#include <cstdint>
#include <memory>
#include <vector>

#include "Dxgi.h"
#include "SimSurface.h"

struct SimCursorShape {
    enum class Type {
        Color,        // 32-bit image blended by its alpha
        Monochrome,   // AND and XOR bits
        MaskedColor,  // AND bits, then the image XORed (alpha not used)
    } type = Type::Color;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t hotX = 0;
    std::uint32_t hotY = 0;
    std::vector<std::uint32_t> image;  // width x height pixels, B, G, R, A from the lowest byte
    std::vector<std::uint8_t> andMask;  // width x height, 1: keep the pixel beneath
    std::vector<std::uint8_t> xorMask;  // Monochrome: width x height, 1: invert

    // The default arrow: a 32 x 32 colour cursor, hot spot (0, 0), white with a
    // black edge, fully opaque or fully transparent pixels.
    static SimCursorShape Arrow();
    // A colour block of one pixel value, opaque, hot spot as given.
    static SimCursorShape Block(std::uint32_t width, std::uint32_t height, std::uint32_t pixel, std::uint32_t hotX = 0,
                                std::uint32_t hotY = 0);
    // A monochrome cursor: AND and XOR of one value each over the whole image
    // except that the pixels where pattern(x, y) is true invert (AND 1, XOR 1);
    // elsewhere they turn black (AND 0, XOR 0).
    static SimCursorShape MonochromeInverting(std::uint32_t width, std::uint32_t height, bool (*pattern)(std::uint32_t, std::uint32_t),
                                              std::uint32_t hotX = 0, std::uint32_t hotY = 0);
};

struct SimCursorState {
    std::int32_t x = 0;  // hot spot, screen coordinates
    std::int32_t y = 0;
    bool showing = true;
    bool suppressed = false;  // showing but not drawn by the system (touch input)
    std::uint32_t shapeId = 1;
    SimCursorShape shape = SimCursorShape::Arrow();
    // The pointer image that the output duplications report is the system's
    // enlarged one: this factor (the accessibility cursor size) scales its
    // size and hot spot; GetIconInfo keeps the icon's own size.
    float pointerScale = 1.0f;
    std::uint64_t moves = 0;   // changes of place or visibility
    std::uint64_t shapes = 0;  // changes of shape
};

class SimCursor {
public:
    static SimCursorState Get();
    static void MoveTo(std::int32_t x, std::int32_t y);
    static void SetShowing(bool showing);
    static void SetSuppressed(bool suppressed);
    static void SetShape(const SimCursorShape& shape);
    static void SetPointerScale(float scale);

    // The handle of shape id (GetCursorInfo's hCursor), and back (0 for anything else).
    static std::uintptr_t HandleOf(std::uint32_t shapeId);
    static std::uint32_t ShapeIdOf(const void* handle);
    // A shape given out under a handle, while the machine keeps it; false otherwise.
    static bool ShapeOf(const void* handle, SimCursorShape* shape);

    // What DrawIconEx with DI_NORMAL does: shape scaled to width x height
    // (nearest pixel) with its top-left corner at (x, y), clipped to surface
    // (B8G8R8A8; alpha of the surface kept).
    static void Paint(SimSurface& surface, std::int32_t x, std::int32_t y, const SimCursorShape& shape,
                      std::int32_t width, std::int32_t height, unsigned flags = 3);

    // The pointer shape a duplication reports for shape at scale: the bytes of
    // GetFramePointerShape and their description.
    static std::vector<std::uint8_t> PointerShape(const SimCursorShape& shape, float scale,
                                                  DXGI_OUTDUPL_POINTER_SHAPE_INFO* info);
};
