#pragma once
// The one picture type of the simulated machine: a format, a size, a row
// pitch, the bytes and a change counter. It lies under textures (and their
// GDI-compatible form), and is meant for GDI bitmaps and device contexts,
// output desktops and window client areas too, so that pixels move between
// them with the operations below, written once.
//
//   std::shared_ptr<SimSurface> s = SimSurface::Create(SimFormat::B8G8R8A8, 64, 32);
//   s->Row(3)[4 * 10 + 2] = 255;                  // red of pixel (10, 3)
//   s->Touch();                                   // whoever writes bumps the counter
//   SimCopyRect(*other, 0, 0, *s, SimRect{8, 8, 24, 16});
//
// A surface is not locked by itself: the object that owns it decides who may
// touch it (a device context is used by one thread at a time; the run-time
// state's lock guards desktops and windows). Mutex() is there for owners that
// share a surface between threads. Changes() may be read from any thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Formats of surfaces: the DXGI numbers the simulated GPU keeps in textures,
// and the layouts GDI uses at 16 and 24 bits a pixel.
namespace SimFormat {
enum : std::uint32_t {
    R8G8B8A8 = 28,
    B5G6R5 = 85,
    B8G8R8A8 = 87,
    B8G8R8X8 = 88,
    AYUV = 100,
    NV12 = 103,
    B8G8R8 = 0x10018,  // 24-bit GDI rows: blue, green, red (no DXGI number)
};
}

// A rectangle of pixels: left and top inside, right and bottom outside.
struct SimRect {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t right = 0;
    std::uint32_t bottom = 0;

    std::uint32_t Width() const { return right > left ? right - left : 0; }
    std::uint32_t Height() const { return bottom > top ? bottom - top : 0; }
};

class SimSurface {
public:
    static constexpr std::uint32_t kMaxSize = 16384;

    // Bytes of one pixel of a packed format; 0 for NV12 and unknown formats.
    static std::uint32_t PixelBytes(std::uint32_t format);
    static bool Known(std::uint32_t format);
    // Bytes of one row of pixels (of the Y plane for NV12).
    static std::uint64_t RowBytesOf(std::uint32_t format, std::uint32_t width);

    // A surface filled with zeros; pitch 0 means rows of RowBytes rounded up
    // to 4 bytes (as GDI keeps them). Null for an unknown format, an empty or
    // too large size, odd NV12 sizes or a pitch shorter than a row.
    static std::shared_ptr<SimSurface> Create(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                                              std::uint32_t pitch = 0);

    std::uint32_t Format() const { return format_; }
    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    std::uint32_t Pitch() const { return pitch_; }
    std::uint32_t RowBytes() const { return static_cast<std::uint32_t>(RowBytesOf(format_, width_)); }
    // Rows of bytes: Height, and Height / 2 more of the UV plane for NV12.
    std::uint32_t Rows() const { return format_ == SimFormat::NV12 ? height_ + height_ / 2 : height_; }
    std::size_t Size() const { return bytes_.size(); }

    std::uint8_t* Bytes() { return bytes_.data(); }
    const std::uint8_t* Bytes() const { return bytes_.data(); }
    std::uint8_t* Row(std::uint32_t y) { return bytes_.data() + static_cast<std::size_t>(y) * pitch_; }
    const std::uint8_t* Row(std::uint32_t y) const { return bytes_.data() + static_cast<std::size_t>(y) * pitch_; }
    // NV12: row y of the UV plane.
    std::uint8_t* UvRow(std::uint32_t y) { return Row(height_ + y); }
    const std::uint8_t* UvRow(std::uint32_t y) const { return Row(height_ + y); }

    // The change counter: how often the bytes were written since creation.
    std::uint64_t Changes() const { return changes_.load(); }
    void Touch() { ++changes_; }

    std::mutex& Mutex() { return mutex_; }

private:
    SimSurface(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t pitch);

    const std::uint32_t format_;
    const std::uint32_t width_;
    const std::uint32_t height_;
    const std::uint32_t pitch_;
    std::vector<std::uint8_t> bytes_;
    std::atomic<std::uint64_t> changes_{0};
    std::mutex mutex_;
};

// Copies box of src to (x, y) of dst, both of one format, and touches dst.
// False, copying nothing, when the box is empty or leaves either surface, or
// (NV12) when any edge is odd. src and dst may be the same surface only when
// the two rectangles do not overlap. inBands: a large copy between two
// surfaces runs in bands of rows over a few threads, as the simulated GPU's
// copies do (SimBands.h); the same bytes either way.
bool SimCopyRect(SimSurface& dst, std::uint32_t x, std::uint32_t y, const SimSurface& src, const SimRect& box,
                 bool inBands = false);

// The whole of src into dst of the same format and size; false otherwise.
bool SimCopySurface(SimSurface& dst, const SimSurface& src, bool inBands = false);

// Fills rect (clipped to the surface) of a packed surface with one pixel's
// bytes, given as they lie in memory from the lowest byte (B, G, R, A for
// B8G8R8A8); touches it. False for NV12.
bool SimFillRect(SimSurface& surface, const SimRect& rect, std::uint32_t pixel);

// Copies box of src to (x, y) of dst between packed RGB formats (B8G8R8A8,
// B8G8R8X8, R8G8B8A8, B8G8R8, B5G6R5), as GDI does between device contexts of
// different depths: 16-bit pixels widen by repeating their top bits, alpha is
// kept where both sides have it and opaque otherwise. The same format copies as
// SimCopyRect. False, copying nothing, for YCbCr formats or a box that leaves
// either surface; touches dst.
bool SimConvertRect(SimSurface& dst, std::uint32_t x, std::uint32_t y, const SimSurface& src, const SimRect& box);
