// The GDI drawing core of the stand-in layer (WinGdi.h): window and memory
// device contexts, bitmaps, brushes and the blits, written once over surfaces.
//
// Locks: the run-time state's lock (window client areas) first, then the GDI
// table's, for the whole of each call that draws.
#include <algorithm>
#include <cstring>
#include <vector>

#include "SimFaults.h"
#include "SimGdi.h"
#include "SimGdiDraw.h"
#include "SimGdiTable.h"
#include "SimMachine.h"
#include "SimMeter.h"
#include "SimScreenSection.h"
#include "SimState.h"
#include "SimWindows.h"
#include "WinGdi.h"
#include "WinKernel.h"

// The fault points of these stand-ins. GetDC names the window (its handle in decimal).
namespace {
const SimFaultPoint kGetDC("GetDC");
const SimFaultPoint kCreateCompatibleDC("CreateCompatibleDC");
const SimFaultPoint kCreateCompatibleBitmap("CreateCompatibleBitmap");
const SimFaultPoint kCreateBitmap("CreateBitmap");
const SimFaultPoint kSelectObject("SelectObject");
const SimFaultPoint kSetBitmapBits("SetBitmapBits");
// GetBitmapBits asks this point through Hit, because Faulted would drop the Short faults it
// declares.
const SimFaultPoint kGetBitmapBits("GetBitmapBits", SimFaultKind::Code | SimFaultKind::Short);
const SimFaultPoint kCreateSolidBrush("CreateSolidBrush");
const SimFaultPoint kFillRect("FillRect");
const SimFaultPoint kBitBlt("BitBlt");
const SimFaultPoint kStretchBlt("StretchBlt");
}  // namespace

namespace {

using Kind = SimGdiObject::Kind;

// Takes both locks in the order of declaration and releases them in reverse, so swapping the two
// members would change the lock order. Calls that use SurfaceOf need both, because a window
// context's callback reads window state.
struct Locks {
    std::lock_guard<std::recursive_mutex> state{SimState::Lock()};
    std::lock_guard<std::mutex> gdi{SimGdi().lock};
};

// Created at first use, so registrations at namespace scope in other source files can add to it
// during static initialization.
std::vector<std::function<HDC(HWND)>>& Providers() {
    static auto* providers = new std::vector<std::function<HDC(HWND)>>;
    return *providers;
}

// A code fault: the call fails with the code as its last error.
bool Faulted(const SimFaultPoint& point, const std::string& instance = {}) {
    std::int32_t code;
    // code has no value until Check answers true, so it is read only after that.
    if (!point.Check(&code, instance)) return false;
    SetLastError(static_cast<DWORD>(code));
    return true;
}

// Sets the last error and returns the answer in one expression. T follows the argument, which is
// why callers pass typed nulls such as HDC{nullptr}.
template <class T>
T Fail(DWORD error, T answer) {
    SetLastError(error);
    return answer;
}

void* HandleOf(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

// The stock 1 x 1 bitmap every memory DC holds at first (table lock held).
HBITMAP StockBitmap() {
    // One bitmap serves the memory contexts together. Its stock flag keeps SelectObject from
    // marking it as in use and DeleteObject from erasing it. If the table was full, handle stays 0
    // and the next call tries again.
    static std::uintptr_t handle = 0;
    if (!handle) {
        SimGdiObject b;
        b.kind = Kind::Bitmap;
        b.stock = true;
        b.surface = SimSurface::Create(SimFormat::B8G8R8A8, 1, 1);
        b.format = SimFormat::B8G8R8A8;
        handle = SimGdi().Add(std::move(b));
    }
    return static_cast<HBITMAP>(HandleOf(handle));
}

// Bytes of a bitmap row as CreateBitmap and Set/GetBitmapBits lay them out.
std::uint64_t WordRow(const SimSurface& s) { return (std::uint64_t{s.RowBytes()} + 1) / 2 * 2; }

// The bytes of one pixel of colour in a surface format, from the lowest (SimFillRect).
std::uint32_t PixelOf(std::uint32_t format, COLORREF color) {
    // A COLORREF holds red in its lowest byte, then green, then blue. Pure red, 0x0000FF, becomes
    // 0xF800 in B5G6R5, 0x0000FF in R8G8B8A8 and 0xFF0000 in the blue-first formats; the fourth
    // byte is 0.
    const std::uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    switch (format) {
    case SimFormat::B5G6R5: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case SimFormat::R8G8B8A8: return r | (g << 8) | (b << 16);
    default: return b | (g << 8) | (r << 16);  // B8G8R8A8, B8G8R8X8, B8G8R8
    }
}

// Only a plain copy is supported; CAPTUREBLT is accepted and has no effect.
bool RopOk(DWORD rop) { return (rop & ~CAPTUREBLT) == SRCCOPY; }

// The part of a w x h box at (x, y) that lies inside dst, as offsets into the
// box: [*l, *r) x [*t, *b).
bool Clip(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const SimSurface& dst, std::int64_t* l,
          std::int64_t* t, std::int64_t* r, std::int64_t* b) {
    *l = std::max<std::int64_t>(0, -x);
    *t = std::max<std::int64_t>(0, -y);
    *r = std::min<std::int64_t>(w, std::int64_t{dst.Width()} - x);
    *b = std::min<std::int64_t>(h, std::int64_t{dst.Height()} - y);
    // A box with x = -5 and w = 20 on a surface 10 wide gives l = 5 and r = 15: the first five
    // columns fall off the left and the last five off the right.
    return *l < *r && *t < *b;
}

}  // namespace

// Copies or scales a source box into a destination box, clipped to both surfaces. Equal sizes on
// different surfaces go straight to SimConvertRect. Otherwise the source part and the visible
// destination part are taken into B8G8R8A8 copies, scaled there and written back in the
// destination's format. Scale factors always come from the full boxes, so clipping does not shift
// the picture. False means an empty box, a format without whole-pixel bytes or a failed
// allocation; a box wholly outside counts as success.
bool SimStretchRect(SimSurface& dst, int x, int y, int w, int h, const SimSurface& src, int xs, int ys, int sw, int sh,
                    bool average) {
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
    if (SimSurface::PixelBytes(dst.Format()) == 0 || SimSurface::PixelBytes(src.Format()) == 0) return false;
    std::int64_t l, t, r, b;
    if (!Clip(x, y, w, h, dst, &l, &t, &r, &b)) return true;
    // A copy within one surface takes the longer way, where the source is copied first and
    // overlapping boxes cannot spoil each other.
    if (sw == w && sh == h && &dst != &src) {  // a plain copy, cut to both surfaces
        // The offsets now also have to land inside the source. With xs = -3, l is at least 3, so
        // the first column read is 0 and it is written at x + 3.
        l = std::max<std::int64_t>(l, -std::int64_t{xs});
        t = std::max<std::int64_t>(t, -std::int64_t{ys});
        r = std::min<std::int64_t>(r, std::int64_t{src.Width()} - xs);
        b = std::min<std::int64_t>(b, std::int64_t{src.Height()} - ys);
        if (l >= r || t >= b) return true;
        return SimConvertRect(dst, static_cast<std::uint32_t>(x + l), static_cast<std::uint32_t>(y + t), src,
                              SimRect{static_cast<std::uint32_t>(xs + l), static_cast<std::uint32_t>(ys + t),
                                      static_cast<std::uint32_t>(xs + r), static_cast<std::uint32_t>(ys + b)});
    }
    // The source box as B8G8R8A8, clipped to the source.
    const std::int64_t sx0 = std::max<std::int64_t>(xs, 0), sy0 = std::max<std::int64_t>(ys, 0);
    // Summed in 64 bits, because xs + sw can pass what an int holds.
    const std::int64_t sx1 = std::min<std::int64_t>(std::int64_t{xs} + sw, src.Width());
    const std::int64_t sy1 = std::min<std::int64_t>(std::int64_t{ys} + sh, src.Height());
    if (sx0 >= sx1 || sy0 >= sy1) return true;
    // from holds only the clipped source box and to only the visible destination box, so later
    // indexes subtract sx0 and sy0, or l and t.
    auto from = SimSurface::Create(SimFormat::B8G8R8A8, static_cast<std::uint32_t>(sx1 - sx0),
                                   static_cast<std::uint32_t>(sy1 - sy0));
    auto to = SimSurface::Create(SimFormat::B8G8R8A8, static_cast<std::uint32_t>(r - l), static_cast<std::uint32_t>(b - t));
    if (!from || !to) return false;
    // Taken before dst is written, which keeps the old pixels readable when both are the same
    // surface.
    SimConvertRect(*from, 0, 0, src, SimRect{static_cast<std::uint32_t>(sx0), static_cast<std::uint32_t>(sy0),
                                             static_cast<std::uint32_t>(sx1), static_cast<std::uint32_t>(sy1)});
    // Seed with what dst holds, so pixels without a source keep it.
    SimConvertRect(*to, 0, 0, dst, SimRect{static_cast<std::uint32_t>(x + l), static_cast<std::uint32_t>(y + t),
                                           static_cast<std::uint32_t>(x + r), static_cast<std::uint32_t>(y + b)});
    // At equal size the centre formula picks exactly pixel oy or ox, so averaging has nothing to
    // add.
    average = average && (sw != w || sh != h);
    for (std::int64_t oy = t; oy < b; ++oy) {
        // Source rows covered by destination row oy: [ya, yb).
        std::int64_t ya = ys + oy * sh / h, yb = ys + ((oy + 1) * sh + h - 1) / h;
        // Without averaging, the source row under the centre of the destination row is taken.
        // Scaling 3 rows to 2 picks 1 * 3 / 4 = 0 and 3 * 3 / 4 = 2.
        if (!average) ya = ys + (2 * oy + 1) * sh / (2 * h), yb = ya + 1;
        ya = std::max(ya, sy0), yb = std::min(yb, sy1);
        std::uint8_t* out = to->Row(static_cast<std::uint32_t>(oy - t));
        for (std::int64_t ox = l; ox < r; ++ox) {
            // The start rounds down and the end rounds up, so partly covered columns count in
            // full. Scaling 3 columns to 2 gives [0, 2) and [1, 3): the middle column goes into
            // both averages.
            std::int64_t xa = xs + ox * sw / w, xb = xs + ((ox + 1) * sw + w - 1) / w;
            if (!average) xa = xs + (2 * ox + 1) * sw / (2 * w), xb = xa + 1;
            xa = std::max(xa, sx0), xb = std::min(xb, sx1);
            // The source box reaches past its surface here, so the pixel keeps its seeded value.
            if (xa >= xb || ya >= yb) continue;
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::int64_t sy = ya; sy < yb; ++sy) {
                const std::uint8_t* in = from->Row(static_cast<std::uint32_t>(sy - sy0));
                for (std::int64_t sx = xa; sx < xb; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += in[(sx - sx0) * 4 + c];
            }
            // Adding n / 2 rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3,
            // where plain division gives 2.
            const std::uint64_t n = static_cast<std::uint64_t>((xb - xa) * (yb - ya));
            for (int c = 0; c < 4; ++c) out[(ox - l) * 4 + c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }
    SimConvertRect(dst, static_cast<std::uint32_t>(x + l), static_cast<std::uint32_t>(y + t), *to,
                   SimRect{0, 0, to->Width(), to->Height()});
    return true;
}

SimWindowDcRegistration::SimWindowDcRegistration(std::function<HDC(HWND)> provider) {
    Providers().push_back(std::move(provider));
}

// Keeps the callback, not a surface, so each drawing call sees the surface that is current then.
// window is what ReleaseDC compares and what marks a window's context for GetDeviceCaps; format
// stays as given here. The callback is not called while the context is being made.
HDC SimGdiLiveDc(std::function<std::shared_ptr<SimSurface>(POINT* origin)> source, HWND window, std::uint32_t format) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject dc;
    dc.live = std::move(source);
    dc.window = window;
    dc.format = format;
    return static_cast<HDC>(HandleOf(SimGdi().Add(std::move(dc))));
}

HDC GetDC(HWND window) {
    if (Faulted(kGetDC, SimWindowName(window))) return nullptr;
    // Null and handles that are not existing windows go to the registered providers, in
    // registration order; the first context offered wins.
    if (!window || !SimWindowState(window).exists) {
        for (const auto& provider : Providers())
            if (HDC dc = provider(window)) return dc;
        return Fail(ERROR_INVALID_WINDOW_HANDLE, HDC{nullptr});
    }
    // The table lock is not held here: SimGdiLiveDc takes it itself, and a std::mutex must not be
    // locked twice by one thread.
    const std::shared_ptr<SimSurface> client = SimWindowClient(window);
    const std::uint32_t format = client ? client->Format() : SimScreenFormat();
    // The callback captures the window handle, not client, so the context follows the window when
    // its client surface is replaced.
    HDC dc = SimGdiLiveDc([window](POINT*) { return SimWindowClient(window); }, window, format);
    return dc ? dc : Fail(ERROR_NOT_ENOUGH_MEMORY, HDC{nullptr});
}

int ReleaseDC(HWND window, HDC dc) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject* d = SimGdi().Find(dc, Kind::Dc);
    // Only a live context made for this same window is released. Memory contexts belong to
    // DeleteDC, and a refusal sets no last error.
    if (!d || d->memory || !d->live || d->window != window) return 0;
    SimGdi().objects.erase(reinterpret_cast<std::uintptr_t>(dc));
    return 1;
}

HDC CreateCompatibleDC(HDC dc) {
    if (Faulted(kCreateCompatibleDC)) return nullptr;
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    // Without a context to match, the new one takes the screen's format.
    std::uint32_t format = SimScreenFormat();
    if (dc) {
        const SimGdiObject* of = SimGdi().Find(dc, Kind::Dc);
        if (!of) return Fail(ERROR_INVALID_HANDLE, HDC{nullptr});
        format = of->format;
    }
    SimGdiObject m;
    m.memory = true;
    m.format = format;
    // The stock bitmap gives the new context a 1 x 1 surface until SelectObject puts a real bitmap
    // in. If Add then fails, there is no in-use mark to take back.
    m.selected = StockBitmap();
    const std::uintptr_t h = SimGdi().Add(std::move(m));
    return h ? static_cast<HDC>(HandleOf(h)) : Fail(ERROR_NOT_ENOUGH_MEMORY, HDC{nullptr});
}

namespace {
// The caller holds the table lock. A null surface, as from a failed SimSurface::Create, is
// reported as ERROR_INVALID_PARAMETER, a full table as ERROR_NOT_ENOUGH_MEMORY.
HBITMAP NewBitmap(std::shared_ptr<SimSurface> surface) {
    if (!surface) return Fail(ERROR_INVALID_PARAMETER, HBITMAP{nullptr});
    SimGdiObject b;
    b.kind = Kind::Bitmap;
    b.format = surface->Format();
    b.surface = std::move(surface);
    const std::uintptr_t h = SimGdi().Add(std::move(b));
    return h ? static_cast<HBITMAP>(HandleOf(h)) : Fail(ERROR_NOT_ENOUGH_MEMORY, HBITMAP{nullptr});
}

// count bytes of 2-byte padded rows between bits and the surface.
LONG MoveBits(SimSurface& s, std::uint64_t count, std::uint8_t* out, const std::uint8_t* in) {
    // count is cut to the size of the whole bitmap, so a larger request moves what there is and
    // the result tells how much.
    const std::uint64_t row = WordRow(s);
    count = std::min<std::uint64_t>(count, row * s.Height());
    // Both conditions matter: the first rules out padding in the caller's rows, the second padding
    // between the surface's rows.
    if (row == s.RowBytes() && row == s.Pitch()) {
        // Rows without padding on either side: the bits are the surface's bytes,
        // moved in one call (which takes the fastest path for large blocks).
        if (in) std::memcpy(s.Row(0), in, count);
        if (out) std::memcpy(out, s.Row(0), count);
        // Only a write touches the surface, after its bytes are in place.
        if (in) s.Touch();
        return static_cast<LONG>(count);
    }
    // The last row may be partial. With 9 pixel bytes in a row of 10, a count of 15 moves all of
    // row 0 and the first 5 bytes of row 1.
    for (std::uint64_t done = 0, y = 0; done < count; ++y) {
        const std::uint64_t n = std::min<std::uint64_t>(count - done, row);
        const std::uint64_t pixels = std::min<std::uint64_t>(n, s.RowBytes());
        if (in) std::memcpy(s.Row(static_cast<std::uint32_t>(y)), in + done, pixels);
        if (out) {
            std::memcpy(out + done, s.Row(static_cast<std::uint32_t>(y)), pixels);
            // Padding is written as zero on the way out, so the caller's buffer holds no stale
            // bytes; on the way in it is skipped.
            if (n > pixels) std::memset(out + done + pixels, 0, n - pixels);
        }
        done += n;
    }
    if (in) s.Touch();
    return static_cast<LONG>(count);
}
}  // namespace

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    const SimMeterGuard meter(SimMeterKind::Gdi);
    if (Faulted(kCreateCompatibleBitmap)) return nullptr;
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    const SimGdiObject* d = SimGdi().Find(dc, Kind::Dc);
    if (!d) return Fail(ERROR_INVALID_HANDLE, HBITMAP{nullptr});
    if (width <= 0 || height <= 0) return Fail(ERROR_INVALID_PARAMETER, HBITMAP{nullptr});
    // The format is the context's own, not that of the bitmap selected into it, so a new memory
    // context does not pass on the stock bitmap's format.
    return NewBitmap(SimSurface::Create(d->format, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    const SimMeterGuard meter(SimMeterKind::Gdi);
    if (Faulted(kCreateBitmap)) return nullptr;
    const std::uint32_t format = SimFormatOfDepth(bitsPerPixel);
    // SimFormatOfDepth gives 0 for a depth it has no format for, and that is refused along with
    // multi-plane bitmaps.
    if (width <= 0 || height <= 0 || planes != 1 || !format) return Fail(ERROR_INVALID_PARAMETER, HBITMAP{nullptr});
    auto surface = SimSurface::Create(format, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    // The surface is filled before the table lock is taken: it has no handle yet, so no other
    // thread can reach it, and a large copy holds nobody up.
    if (surface && bits)
        MoveBits(*surface, WordRow(*surface) * surface->Height(), nullptr, static_cast<const std::uint8_t*>(bits));
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    return NewBitmap(std::move(surface));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (Faulted(kSelectObject)) return nullptr;
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject* d = SimGdi().Find(dc, Kind::Dc);
    SimGdiObject* b = SimGdi().Find(object, Kind::Bitmap);
    // Only a bitmap can be selected, and only into a memory context; a brush fails here.
    if (!d || !d->memory || !b) return Fail(ERROR_INVALID_PARAMETER, HGDIOBJ{nullptr});
    // Must come before the inDc test, which would refuse the bitmap this context already holds.
    if (object == d->selected) return object;
    if (b->inDc) return Fail(ERROR_INVALID_PARAMETER, HGDIOBJ{nullptr});  // selected into another DC
    // The stock bitmap has a fixed format and is exempt, so a caller can put it back into a
    // context of another format.
    if (!b->stock && b->format != d->format) return Fail(ERROR_INVALID_PARAMETER, HGDIOBJ{nullptr});
    HGDIOBJ previous = d->selected;
    // The mark moves from the old bitmap to the new one, keeping a bitmap in at most one context.
    // The stock bitmap is shared and never marked.
    if (SimGdiObject* old = SimGdi().Find(previous, Kind::Bitmap); old && !old->stock) old->inDc = false;
    if (!b->stock) b->inDc = true;
    d->selected = static_cast<HBITMAP>(object);
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject* o = SimGdi().Find(object, Kind::Bitmap);
    // Device contexts are not looked up, so a context handle fails as invalid here; DeleteDC takes
    // those.
    if (!o) o = SimGdi().Find(object, Kind::Brush);
    if (!o) return Fail(ERROR_INVALID_HANDLE, FALSE);
    // A stock object reports success but stays, since memory contexts may still refer to its
    // handle.
    if (o->stock) return TRUE;
    // A bitmap still selected is kept and no last error is set. Erasing it would leave the context
    // with a dead handle.
    if (o->inDc) return FALSE;
    SimGdi().objects.erase(reinterpret_cast<std::uintptr_t>(object));
    return TRUE;
}

BOOL DeleteDC(HDC dc) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject* d = SimGdi().Find(dc, Kind::Dc);
    if (!d || !d->memory) return Fail(ERROR_INVALID_HANDLE, FALSE);
    // Clears the mark so that the bitmap can be selected elsewhere or deleted. The bitmap itself
    // outlives the context.
    if (SimGdiObject* b = SimGdi().Find(d->selected, Kind::Bitmap); b && !b->stock) b->inDc = false;
    SimGdi().objects.erase(reinterpret_cast<std::uintptr_t>(dc));
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
    const Locks locks;
    SimGdiObject* d = SimGdi().Find(dc, Kind::Dc);
    if (!d) return 0;
    const std::shared_ptr<SimSurface> s = SimGdi().SurfaceOf(dc);
    switch (index) {
    case BITSPIXEL:
        // A window's DC answers the display's depth as configured, also one the
        // simulator keeps at 32 bits.
        if (d->live && d->window) return static_cast<int>(SimMachine::Description().Get<SimScreenSection>().bitsPerPixel);
        // The depth comes from the context's format, so a new memory context reports it even while
        // it holds the stock bitmap.
        return static_cast<int>(SimDepthOfFormat(d->format));
    case PLANES: return 1;
    // This is the size of what the context draws into now: 1 for a new memory context, 0 when
    // there is no surface.
    case HORZRES: return s ? static_cast<int>(s->Width()) : 0;
    case VERTRES: return s ? static_cast<int>(s->Height()) : 0;
    default: return 0;
    }
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits) {
    const SimMeterGuard meter(SimMeterKind::Gdi);
    if (Faulted(kSetBitmapBits)) return 0;
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject* b = SimGdi().Find(bitmap, Kind::Bitmap);
    // The stock bitmap is refused because memory contexts share it, and writing to it would show
    // in the others.
    if (!b || b->stock || !bits) return Fail(ERROR_INVALID_PARAMETER, LONG{0});
    return MoveBits(*b->surface, count, nullptr, static_cast<const std::uint8_t*>(bits));
}

LONG GetBitmapBits(HBITMAP bitmap, LONG count, LPVOID bits) {
    const SimMeterGuard meter(SimMeterKind::Gdi);
    // The point is asked before the arguments are checked, so calls with bad arguments count too.
    const SimFaultHit fault = kGetBitmapBits.Hit();
    if (fault.kind == SimFaultKind::Code) return Fail(static_cast<DWORD>(fault.code), LONG{0});
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject* b = SimGdi().Find(bitmap, Kind::Bitmap);
    if (!b || !bits || count <= 0) return Fail(ERROR_INVALID_PARAMETER, LONG{0});
    // A Short fault lowers the request itself: a count of 64 with an amount of 3 copies at most 61
    // bytes and leaves the rest of the buffer untouched.
    const std::uint64_t want = fault.Shorten(static_cast<std::uint32_t>(count));
    return MoveBits(*b->surface, want, static_cast<std::uint8_t*>(bits), nullptr);
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject* b = SimGdi().Find(object, Kind::Bitmap);
    if (!b) return Fail(ERROR_INVALID_HANDLE, 0);
    // A null buffer asks for the size needed. Only bitmaps are described; other handles have
    // failed above.
    if (!out) return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP))) return Fail(ERROR_INVALID_PARAMETER, 0);
    BITMAP bm{};
    bm.bmWidth = static_cast<LONG>(b->surface->Width());
    bm.bmHeight = static_cast<LONG>(b->surface->Height());
    // The row length includes the padding to 2 bytes, matching the layout of GetBitmapBits and
    // SetBitmapBits.
    bm.bmWidthBytes = static_cast<LONG>(WordRow(*b->surface));
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(SimDepthOfFormat(b->format));
    std::memcpy(out, &bm, sizeof bm);
    return static_cast<int>(sizeof(BITMAP));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    if (Faulted(kCreateSolidBrush)) return nullptr;
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject brush;
    brush.kind = Kind::Brush;
    // The top byte of a COLORREF is not part of the colour and is dropped.
    brush.color = color & 0xFFFFFF;
    const std::uintptr_t h = SimGdi().Add(std::move(brush));
    return h ? static_cast<HBRUSH>(HandleOf(h)) : Fail(ERROR_NOT_ENOUGH_MEMORY, HBRUSH{nullptr});
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    const SimMeterGuard meter(SimMeterKind::Gdi);
    if (Faulted(kFillRect)) return 0;
    const Locks locks;
    const SimGdiObject* b = SimGdi().Find(brush, Kind::Brush);
    const std::shared_ptr<SimSurface> s = SimGdi().SurfaceOf(dc);
    if (!rect || !b || !s) return Fail(ERROR_INVALID_HANDLE, 0);
    // Edges are pulled into the surface: on one 800 wide, left = -5 becomes 0 and right = 900
    // becomes 800. A rectangle wholly to the right ends up with both edges at 800, draws nothing
    // and still answers 1.
    const auto clamp = [](LONG v, std::uint32_t most) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, most));
    };
    const SimRect r{clamp(rect->left, s->Width()), clamp(rect->top, s->Height()), clamp(rect->right, s->Width()),
                    clamp(rect->bottom, s->Height())};
    if (r.Width() && r.Height() && !SimFillRect(*s, r, PixelOf(s->Format(), b->color))) return Fail(ERROR_INVALID_PARAMETER, 0);
    return 1;
}

int SetStretchBltMode(HDC dc, int mode) {
    std::lock_guard<std::mutex> hold(SimGdi().lock);
    SimGdiObject* d = SimGdi().Find(dc, Kind::Dc);
    if (!d || mode < BLACKONWHITE || mode > HALFTONE) return Fail(ERROR_INVALID_PARAMETER, 0);
    const int previous = d->stretchMode;
    // Blit reads the destination's mode: HALFTONE averages when scaling, the other modes take one
    // source pixel each.
    d->stretchMode = mode;
    return previous;
}

namespace {

// The blit of both entries, locks held.
BOOL Blit(HDC dstDc, int x, int y, int w, int h, HDC srcDc, int xs, int ys, int sw, int sh, DWORD rop) {
    if (!RopOk(rop)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    POINT dstOrigin{}, srcOrigin{};
    // Each context has its own origin. SurfaceOf resets it to (0, 0) before a live callback can
    // change it, and the coordinates below have it subtracted.
    const std::shared_ptr<SimSurface> dst = SimGdi().SurfaceOf(dstDc, &dstOrigin);
    const std::shared_ptr<SimSurface> src = SimGdi().SurfaceOf(srcDc, &srcOrigin);
    const SimGdiObject* d = SimGdi().Find(dstDc, Kind::Dc);
    if (!dst || !src || !d) return Fail(ERROR_INVALID_HANDLE, FALSE);
    // SimStretchRect makes the same test, but testing here lets the call fail with a last error.
    if (SimSurface::PixelBytes(dst->Format()) == 0 || SimSurface::PixelBytes(src->Format()) == 0)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // DC coordinates to surface pixels. A box moved past what an int holds lies
    // wholly outside its surface (every size is below 2^31): nothing to draw.
    const std::int64_t sx = std::int64_t{x} - dstOrigin.x, sy = std::int64_t{y} - dstOrigin.y;
    const std::int64_t sxs = std::int64_t{xs} - srcOrigin.x, sys = std::int64_t{ys} - srcOrigin.y;
    const auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(sx) || !fits(sy) || !fits(sxs) || !fits(sys)) return TRUE;
    SimStretchRect(*dst, static_cast<int>(sx), static_cast<int>(sy), w, h, *src, static_cast<int>(sxs),
                   static_cast<int>(sys), sw, sh, d->stretchMode == HALFTONE);
    return TRUE;
}

}  // namespace

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
    const SimMeterGuard meter(SimMeterKind::Gdi);
    if (Faulted(kBitBlt)) return FALSE;
    // Blit would fail an empty box with ERROR_INVALID_PARAMETER. BitBlt counts it as done without
    // looking at the handles, while StretchBlt passes it on and fails.
    if (width <= 0 || height <= 0) return TRUE;
    const Locks locks;
    // Source and destination have the same size, so the stretch mode plays no part.
    return Blit(dst, x, y, width, height, src, xSrc, ySrc, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop) {
    const SimMeterGuard meter(SimMeterKind::Gdi);
    if (Faulted(kStretchBlt)) return FALSE;
    const Locks locks;
    return Blit(dst, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, rop);
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage) {
    const SimMeterGuard meter(SimMeterKind::Gdi);
    const Locks locks;
    const SimGdiObject* b = SimGdi().Find(bitmap, Kind::Bitmap);
    if (!SimGdi().Find(dc, Kind::Dc) || !b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        usage != DIB_RGB_COLORS)
        return Fail(ERROR_INVALID_PARAMETER, 0);
    BITMAPINFOHEADER& hdr = info->bmiHeader;
    const SimSurface& s = *b->surface;
    // Without a buffer, the call only fills in the header and answers the height. A bit count the
    // caller has set is kept and decides the image size.
    if (!bits) {
        if (hdr.biBitCount == 0) hdr.biBitCount = static_cast<WORD>(SimDepthOfFormat(b->format));
        hdr.biWidth = static_cast<LONG>(s.Width());
        hdr.biHeight = static_cast<LONG>(s.Height());
        hdr.biPlanes = 1;
        hdr.biCompression = BI_RGB;
        // Rows are padded to 4 bytes: 3 pixels at 24 bits make 9 bytes, so (9 + 3) / 4 * 4 = 12
        // per row.
        hdr.biSizeImage = static_cast<DWORD>((std::uint64_t{s.Width()} * hdr.biBitCount / 8 + 3) / 4 * 4 * s.Height());
        return static_cast<int>(s.Height());
    }
    const std::uint32_t format = hdr.biBitCount == 32   ? std::uint32_t{SimFormat::B8G8R8A8}
                                 : hdr.biBitCount == 24 ? std::uint32_t{SimFormat::B8G8R8}
                                                        : 0u;
    // Widened before the sign is changed, because the smallest 32-bit value has no positive
    // counterpart.
    const std::int64_t rows = hdr.biHeight < 0 ? -std::int64_t{hdr.biHeight} : hdr.biHeight;
    if (!format || hdr.biCompression != BI_RGB || hdr.biPlanes != 1 || hdr.biWidth != static_cast<LONG>(s.Width()) ||
        rows != s.Height())
        return Fail(ERROR_INVALID_PARAMETER, 0);
    // The whole bitmap is converted first, however few lines are wanted, so the loop below only
    // copies finished rows.
    auto dib = SimSurface::Create(format, s.Width(), s.Height());
    if (!dib || !SimConvertRect(*dib, 0, 0, s, SimRect{0, 0, s.Width(), s.Height()}))
        return Fail(ERROR_NOT_ENOUGH_MEMORY, 0);
    if (format == SimFormat::B8G8R8A8)  // GDI leaves the fourth byte 0
        for (std::uint32_t y = 0; y < dib->Height(); ++y)
            for (std::uint32_t x = 0; x < dib->Width(); ++x) dib->Row(y)[x * 4 + 3] = 0;
    const bool topDown = hdr.biHeight < 0;
    UINT copied = 0;
    // Stops at the bitmap's end, so the result can be less than lines. The 64-bit sum keeps a
    // large start from wrapping.
    for (; copied < lines && std::uint64_t{start} + copied < s.Height(); ++copied) {
        const std::uint32_t r = start + copied;
        const std::uint32_t y = topDown ? r : s.Height() - 1 - r;
        // Lines are packed from the beginning of bits whatever start is, so the caller's buffer
        // needs room only for the lines asked for.
        std::memcpy(static_cast<std::uint8_t*>(bits) + std::uint64_t{copied} * dib->Pitch(), dib->Row(y), dib->Pitch());
    }
    return static_cast<int>(copied);
}
