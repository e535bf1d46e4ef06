/*
 * Models what each output shows as a series of numbered frames. An output begins on the clock: the
 * first look sets its epoch, and serials, times and changes are then computed from SimClock
 * without storing a frame. Script moves it to a log that Present appends to, with serials running
 * on. Since sums up what changed after a serial, and PictureOf turns that answer into pixels. The
 * input desktop and its handles share the same state slot, while the desktop of a thread is
 * thread-local and expires at a reset.
 */
#include "SimDesktop.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <utility>

#include <nlohmann/json.hpp>

#include "SimClock.h"
#include "SimDisplayModes.h"
#include "SimMachine.h"
#include "SimRegister.h"
#include "SimState.h"

namespace {

constexpr std::uint32_t kBarWidth = 16;
// Half the bar's width, so the bar's places in two successive frames overlap.
constexpr std::uint32_t kBarStep = 8;
constexpr std::uint32_t kBarPixel = 0xFFE0E0E0;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlack = 0xFF000000;
// A reader that falls further behind than the log reaches is told that the whole output changed.
constexpr std::size_t kLogFrames = 64;

using Key = std::pair<int, int>;

// A frame without a picture is painted from the output's look with number; one with a picture
// shows that instead. The dirty rectangles are already clipped to the output, the moves are kept
// as given.
struct LoggedFrame {
    std::uint64_t serial = 0;
    std::int64_t time = 0;
    bool wholeOutput = false;
    std::vector<RECT> dirty;
    std::vector<DXGI_OUTDUPL_MOVE_RECT> moves;
    std::shared_ptr<const SimSurface> picture;
    std::uint64_t number = 0;
};

// An output is in one of three states: untouched, started on the clock, or scripted. serial and
// log mean something only once scripted is set, and epoch only while the clock drives the frames.
struct OutputDesktop {
    bool scripted = false;
    bool started = false;  // clock frames: epoch set
    std::int64_t epoch = 0;
    std::uint64_t serial = 0;  // scripted: newest frame
    std::uint32_t accessEpoch = 0;
    std::deque<LoggedFrame> log;
};

struct DesktopsState {
    std::map<Key, OutputDesktop> outputs;
    std::u16string input = u"Default";
    // Each open handle with the name the input desktop had when it was opened.
    std::map<std::uintptr_t, std::u16string> handles;
    std::uintptr_t nextHandle = 1;
};

SimStateSlot<DesktopsState> g_desktops("desktops");

// Thread desktops are forgotten at every reset of the machine.
std::atomic<std::uint64_t> g_resetEpoch{1};
// The name counts only while epoch equals g_resetEpoch. That one starts at 1 and only rises, so
// the 0 of a new thread never matches and the thread is on the default desktop.
struct ThreadDesktop {
    std::u16string name;
    std::uint64_t epoch = 0;
};
thread_local ThreadDesktop t_desktop;

// A reset cannot reach the thread_local values of other threads; raising the epoch makes them all
// stale at once.
const SimResetRegistration kReset("desktops", [] { ++g_resetEpoch; });

// Every change of the machine's run-time state (frames, modes, the cursor,
// desktops) may be what a wait on the clock is waiting for.
const int kWakeWaits = SimState::AddListener([](const std::string&, std::uint64_t) { SimClock::Notify(); });

bool ModeOf(int adapter, int output, SimOutputMode* mode) { return SimDisplayModes::Current(adapter, output, mode); }

std::uint32_t BarLeft(std::uint64_t frame, std::uint32_t width) {
    // The bar starts again at the left edge when it has crossed the output: at width 1920, frame
    // 239 puts it at 1912 and frame 240 at 0.
    return width == 0 ? 0 : static_cast<std::uint32_t>((frame * kBarStep) % width);
}

RECT Clip(RECT r, std::uint32_t width, std::uint32_t height) {
    // A rectangle wholly outside collapses to an empty one: left 2000 and right 2016 both become
    // 1920 on a 1920 wide output.
    r.left = std::clamp<LONG>(r.left, 0, static_cast<LONG>(width));
    r.right = std::clamp<LONG>(r.right, 0, static_cast<LONG>(width));
    r.top = std::clamp<LONG>(r.top, 0, static_cast<LONG>(height));
    r.bottom = std::clamp<LONG>(r.bottom, 0, static_cast<LONG>(height));
    return r;
}

RECT Whole(std::uint32_t width, std::uint32_t height) {
    return RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
}

// What changed in the test picture from frame a to frame b (a < b).
std::vector<RECT> ChangedRects(const SimDesktopLook& look, std::uint64_t a, std::uint64_t b, std::uint32_t width,
                               std::uint32_t height) {
    // A solid picture shows neither bar nor frame number, so no frame differs from another.
    if (look.kind == SimDesktopLook::Kind::Solid || a == b) return {};
    // Over more than one step the whole output is reported rather than each place the bar passed
    // through.
    if (b != a + 1) return {Whole(width, height)};
    std::vector<RECT> rects;
    const std::uint32_t block = SimFrameNumberBlock(width);
    if (block) rects.push_back(Clip(RECT{0, 0, static_cast<LONG>(block * kSimFrameNumberBlocks), static_cast<LONG>(block)},
                                    width, height));
    // The bar has to be repainted where it was and where it is now: from frame 10 to 11 at width
    // 1920 that is columns 80 to 96 and 88 to 104.
    for (std::uint64_t f : {a, b}) {
        const LONG left = static_cast<LONG>(BarLeft(f, width));
        rects.push_back(Clip(RECT{left, 0, left + static_cast<LONG>(kBarWidth), static_cast<LONG>(height)}, width, height));
    }
    return rects;
}

// Clock frames of an output: serial 1 at its epoch, one more every refresh period.
std::uint64_t ClockSerial(const OutputDesktop& d, std::uint32_t refresh, std::int64_t now) {
    if (!d.started || refresh == 0 || now < d.epoch) return 1;
    // Whole seconds and the rest are multiplied separately, so the product stays small however
    // long the clock runs. One and a half seconds at 60 Hz give 1 + 60 + 30 = 91.
    return 1 + static_cast<std::uint64_t>((now - d.epoch) / SimClock::kFrequency * refresh +
                                          (now - d.epoch) % SimClock::kFrequency * refresh / SimClock::kFrequency);
}

std::int64_t ClockTime(const OutputDesktop& d, std::uint32_t refresh, std::uint64_t serial) {
    if (refresh == 0) return SimClock::kForever;
    // serial must be at least 1, or this would wrap round. The time is rounded up so that
    // ClockSerial has reached the serial at that very tick. With 100 ticks a second at 60 Hz,
    // serial 2 falls on tick 2: tick 1 gives 60 / 100 = 0 periods, tick 2 gives 120 / 100 = 1.
    // Rounded down, a wait would end one tick early and find the old frame.
    const std::uint64_t periods = serial - 1;
    // ceil(periods * frequency / refresh)
    return d.epoch + static_cast<std::int64_t>((periods * SimClock::kFrequency + refresh - 1) / refresh);
}

// Starts the clock frames of an output at the first look.
void Start(int adapter, int output) {
    // Looked up by reading first, because every Change also notifies the waits on the clock, and
    // an output is looked at far more often than it is started.
    const bool needed = g_desktops.Read([&](const DesktopsState& s) {
        auto it = s.outputs.find(Key{adapter, output});
        return it == s.outputs.end() || (!it->second.started && !it->second.scripted);
    });
    if (!needed) return;
    const std::int64_t now = SimClock::Now();
    g_desktops.Change("clock frames of " + SimInstanceName(adapter, output), [&](DesktopsState& s) {
        // Makes the entry if there is none, which the at() calls in Serial, NextFrameTime and
        // Since rely on. The flags are tested again because another thread may have started or
        // scripted the output since the read.
        OutputDesktop& d = s.outputs[Key{adapter, output}];
        if (!d.started && !d.scripted) {
            d.started = true;
            d.epoch = now;
        }
    });
}

// Turns the picture clockwise by quarter turns. The pixels must be four bytes each, and out must
// already have the turned size, with width and height swapped for an odd number of turns.
void RotateInto(SimSurface& out, const SimSurface& in, std::uint32_t turns) {
    const std::uint32_t w = in.Width(), h = in.Height();
    if (turns == 0) {  // no turn, most outputs: a plain copy
        SimCopyRect(out, 0, 0, in, SimRect{0, 0, w, h});
        return;
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(in.Row(y));
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t ox, oy;
            switch (turns) {
            // The top-left pixel goes to the top right: in a picture 3 wide and 2 high, (0, 0)
            // lands at (1, 0) and (2, 1) at (0, 2).
            case 1: ox = h - 1 - y; oy = x; break;
            case 2: ox = w - 1 - x; oy = h - 1 - y; break;
            case 3: ox = y; oy = w - 1 - x; break;
            default: ox = x; oy = y; break;
            }
            reinterpret_cast<std::uint32_t*>(out.Row(oy))[ox] = src[x];
        }
    }
    out.Touch();
}

std::uint32_t NextRandom(std::uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped.
    return *state >> 8;
}

}  // namespace

// --- The painter -----------------------------------------------------------------

std::uint32_t SimFrameNumberBlock(std::uint32_t width) { return std::min<std::uint32_t>(16, width / kSimFrameNumberBlocks); }

std::uint32_t SimDesktopPixel(const SimDesktopLook& look, std::uint64_t frame, std::uint32_t width,
                              std::uint32_t height, std::uint32_t x, std::uint32_t y) {
    (void)height;
    if (look.kind == SimDesktopLook::Kind::Solid) {
        const std::uint32_t c = look.colour;
        // The colour is laid out like the pixel already; whatever its top byte holds is replaced
        // by full alpha.
        return 0xFF000000u | ((c >> 16) & 0xFF) << 16 | ((c >> 8) & 0xFF) << 8 | (c & 0xFF);
    }
    const std::uint32_t block = SimFrameNumberBlock(width);
    // The number strip begins with a white and a black block as a marker, which SimReadFrameNumber
    // checks. The bits follow, highest first: block 2 is bit 31. Only the low 32 bits of frame are
    // shown.
    if (block && y < block && x < block * kSimFrameNumberBlocks) {
        const std::uint32_t i = x / block;
        if (i == 0) return kWhite;
        if (i == 1) return kBlack;
        const std::uint32_t bit = 31 - (i - 2);
        return (static_cast<std::uint32_t>(frame) >> bit) & 1 ? kWhite : kBlack;
    }
    const std::uint32_t bar = BarLeft(frame, width);
    if (x >= bar && x < bar + kBarWidth) return kBarPixel;
    // Red is fixed, green follows the row and blue the column, both repeating every 256 pixels:
    // (300, 5) gives 0xFF40052C.
    return 0xFF000000u | 0x40u << 16 | (y & 0xFF) << 8 | (x & 0xFF);
}

// Row by row, in layers: the gradient, then the bar over it, then the frame
// number over both; the same pixels as SimDesktopPixel, which stays the
// reference, at a fraction of the time a 1080p frame takes pixel by pixel.
void SimPaintDesktop(SimSurface& surface, const SimDesktopLook& look, std::uint64_t frame) {
    const std::uint32_t w = surface.Width(), h = surface.Height();
    if (look.kind == SimDesktopLook::Kind::Solid) {
        const std::uint32_t pixel = SimDesktopPixel(look, frame, w, h, 0, 0);
        for (std::uint32_t y = 0; y < h; ++y) std::fill_n(reinterpret_cast<std::uint32_t*>(surface.Row(y)), w, pixel);
        surface.Touch();
        return;
    }
    const std::uint32_t block = SimFrameNumberBlock(w);
    const std::uint32_t numberRight = std::min(w, block * kSimFrameNumberBlocks);
    const std::uint32_t bar = BarLeft(frame, w);
    // Added in 64 bits and cut at the right edge. The bar does not wrap round within a frame, just
    // as in SimDesktopPixel and ChangedRects.
    const std::uint32_t barRight = static_cast<std::uint32_t>(std::min<std::uint64_t>(w, std::uint64_t{bar} + kBarWidth));
    for (std::uint32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(surface.Row(y));
        const std::uint32_t base = 0xFF000000u | 0x40u << 16 | (y & 0xFF) << 8;
        for (std::uint32_t x = 0; x < w; ++x) row[x] = base | (x & 0xFF);
        // Has to follow the gradient and precede the number strip, since each layer overwrites the
        // one before and the number must stay readable when the bar crosses it.
        if (bar < barRight) std::fill(row + bar, row + barRight, kBarPixel);
        if (block && y < block)
            for (std::uint32_t x = 0; x < numberRight; x += block)
                std::fill(row + x, row + std::min(numberRight, x + block), SimDesktopPixel(look, frame, w, h, x, y));
    }
    surface.Touch();
}

bool SimReadFrameNumber(const std::uint8_t* pixels, std::uint32_t pitch, std::uint32_t width, std::uint32_t height,
                        std::uint32_t* frame) {
    const std::uint32_t block = SimFrameNumberBlock(width);
    if (!pixels || !frame || block == 0 || height < block) return false;
    auto bright = [&](std::uint32_t i) {
        // Samples the centre of each block, away from edges that scaling may have blurred: with
        // 16-pixel blocks, block 2 is read at column 40 of row 8. Pixels are taken as four bytes.
        const std::uint8_t* p = pixels + static_cast<std::size_t>(block / 2) * pitch + (i * block + block / 2) * 4;
        // Tests the mean of the three colours against the middle, so small colour errors do not
        // matter, and alpha is left out.
        return (p[0] + p[1] + p[2]) / 3 >= 128;
    };
    // Without the white and black marker the picture carries no number; an evenly coloured one
    // fails here, whatever its colour.
    if (!bright(0) || bright(1)) return false;
    std::uint32_t n = 0;
    for (std::uint32_t i = 2; i < kSimFrameNumberBlocks; ++i) n = n << 1 | (bright(i) ? 1u : 0u);
    *frame = n;
    return true;
}

bool ParseDesktopsSection(const SimJson& value, SimDesktopsSection& out, std::string* error) {
    if (!value.is_array()) {
        if (error) *error = "desktops: must be an array";
        return false;
    }
    // Filled entry by entry and moved to out at the very end, so a bad entry leaves out untouched.
    SimDesktopsSection parsed;
    for (std::size_t i = 0; i < value.size(); ++i) {
        SimJsonSection s(value[i], "desktops[" + std::to_string(i) + "]");
        std::u16string name;
        std::string picture = "test";
        std::string colour = "0x000000";
        s.U16String("deviceName", name);
        s.String("picture", picture);
        s.String("colour", colour);
        SimDesktopLook look;
        if (name.empty()) s.Fail("deviceName is missing");
        if (picture == "solid") {
            look.kind = SimDesktopLook::Kind::Solid;
            std::size_t used = 0;
            unsigned long c = 0;
            try {
                c = std::stoul(colour, &used, 16);
            } catch (...) {
                used = 0;
            }
            // The number must take up the whole text: "0x12GG" is read up to character 4 of 6 and
            // refused.
            if (used != colour.size() || c > 0xFFFFFF) s.Fail("colour must be 0xRRGGBB");
            look.colour = static_cast<std::uint32_t>(c);
        } else if (picture != "test") {
            s.Fail("picture must be \"test\" or \"solid\"");
        }
        if (!s.Finish(error)) return false;
        // When two entries name the same device, the later one wins.
        parsed.looks[name] = look;
    }
    out = std::move(parsed);
    return true;
}

namespace {
const SimSection<SimDesktopsSection> kSection("desktops", &ParseDesktopsSection);
}  // namespace

SimDesktopLook SimDesktopLookOf(int adapter, int output) {
    const auto& adapters = SimMachine::Description().gpu.adapters;
    // Negative indices are turned away before the casts, which would make huge values of them. An
    // unknown output gets the default look, as does one that the section does not name.
    if (adapter < 0 || output < 0 || static_cast<std::size_t>(adapter) >= adapters.size() ||
        static_cast<std::size_t>(output) >= adapters[adapter].outputs.size())
        return {};
    const auto& looks = SimMachine::Description().Get<SimDesktopsSection>().looks;
    auto it = looks.find(adapters[adapter].outputs[output].deviceName);
    return it == looks.end() ? SimDesktopLook{} : it->second;
}

// --- The generator ---------------------------------------------------------------

SimDesktopFrame SimDesktopFrame::Painted(std::uint64_t number) {
    // picture stays null, which tells PictureOf to paint the output's look with this number.
    SimDesktopFrame f;
    f.number = number;
    f.wholeOutput = true;
    return f;
}

SimDesktopFrame SimDesktopFrame::Black(std::uint32_t width, std::uint32_t height, std::uint8_t alpha) {
    SimDesktopFrame f;
    std::shared_ptr<SimSurface> s = SimSurface::Create(SimFormat::B8G8R8A8, width, height);
    // The alpha goes to the top byte and the three colours stay 0.
    if (s) SimFillRect(*s, SimRect{0, 0, width, height}, static_cast<std::uint32_t>(alpha) << 24);
    f.picture = s;
    f.wholeOutput = true;
    return f;
}

void SimDesktop::Script(int adapter, int output) {
    SimOutputMode mode;
    const std::uint32_t refresh = ModeOf(adapter, output, &mode) ? mode.refreshRate : 0;
    const std::int64_t now = SimClock::Now();
    g_desktops.Change("scripted " + SimInstanceName(adapter, output), [&](DesktopsState& s) {
        OutputDesktop& d = s.outputs[Key{adapter, output}];
        // Only the first call does anything, so Present can call this for every frame.
        if (d.scripted) return;
        // Serials go on from the clock frames already seen.
        if (d.started) d.serial = ClockSerial(d, refresh, now);
        d.scripted = true;
        d.log.clear();
        // This opening frame has no picture and number 0, so the look is painted anew; it is
        // marked as a whole change because the clock frame before it bore another number.
        LoggedFrame first;
        first.serial = ++d.serial;
        first.time = SimClock::Now();
        first.wholeOutput = true;
        d.log.push_back(first);
    });
}

void SimDesktop::Present(int adapter, int output, const SimDesktopFrame& frame) {
    SimOutputMode mode;
    if (!ModeOf(adapter, output, &mode)) return;
    // Has to come before the frame is logged, as it clears the log and sets the serial that the
    // frame continues from.
    Script(adapter, output);
    LoggedFrame f;
    f.time = SimClock::Now();
    f.picture = frame.picture;
    f.number = frame.number;
    f.moves = frame.moves;
    f.wholeOutput = frame.wholeOutput;
    for (RECT r : frame.dirty) {
        // Widens the reported rectangle on all four sides: 10, 10, 20, 20 grown by 2 becomes 8, 8,
        // 22, 22. The cap limits how far the sums can go before Clip.
        const LONG g = static_cast<LONG>(std::min<std::uint32_t>(frame.growBy, 0x7FFF));
        f.dirty.push_back(Clip(RECT{r.left - g, r.top - g, r.right + g, r.bottom + g}, mode.width, mode.height));
    }
    // Seeded from the frame's time alone, so the extra rectangles come out the same when a run
    // repeats at the same clock times.
    std::uint32_t seed = static_cast<std::uint32_t>(f.time) ^ 0x9E3779B9u;
    // A mode without width or height adds none, since the remainders below would divide by zero.
    // Each rectangle is 1 to 64 pixels a side before clipping.
    for (std::uint32_t i = 0; i < frame.extraRects && mode.width && mode.height; ++i) {
        const LONG x = static_cast<LONG>(NextRandom(&seed) % mode.width);
        const LONG y = static_cast<LONG>(NextRandom(&seed) % mode.height);
        const LONG w = 1 + static_cast<LONG>(NextRandom(&seed) % 64), h = 1 + static_cast<LONG>(NextRandom(&seed) % 64);
        f.dirty.push_back(Clip(RECT{x, y, x + w, y + h}, mode.width, mode.height));
    }
    g_desktops.Change("frame of " + SimInstanceName(adapter, output), [&](DesktopsState& s) {
        OutputDesktop& d = s.outputs[Key{adapter, output}];
        // Numbered inside the change that logs it, so the order in the log is the order of the
        // serials even when several threads present.
        f.serial = ++d.serial;
        d.log.push_back(std::move(f));
        while (d.log.size() > kLogFrames) d.log.pop_front();
    });
}

void SimDesktop::LoseAccess(int adapter, int output) {
    // A counter rather than a flag, so that several readers can each compare it with the value
    // they last saw.
    g_desktops.Change("access lost on " + SimInstanceName(adapter, output),
                      [&](DesktopsState& s) { ++s.outputs[Key{adapter, output}].accessEpoch; });
}

std::uint32_t SimDesktop::AccessEpoch(int adapter, int output) {
    return g_desktops.Read([&](const DesktopsState& s) {
        auto it = s.outputs.find(Key{adapter, output});
        return it == s.outputs.end() ? 0u : it->second.accessEpoch;
    });
}

std::uint64_t SimDesktop::Serial(int adapter, int output) {
    SimOutputMode mode;
    // Frames are numbered from 1, so 0 stands for an output without a mode.
    if (!ModeOf(adapter, output, &mode)) return 0;
    Start(adapter, output);
    const std::int64_t now = SimClock::Now();
    return g_desktops.Read([&](const DesktopsState& s) {
        const OutputDesktop& d = s.outputs.at(Key{adapter, output});
        return d.scripted ? d.serial : ClockSerial(d, mode.refreshRate, now);
    });
}

std::int64_t SimDesktop::NextFrameTime(int adapter, int output) {
    SimOutputMode mode;
    if (!ModeOf(adapter, output, &mode)) return SimClock::kForever;
    Start(adapter, output);
    const std::int64_t now = SimClock::Now();
    return g_desktops.Read([&](const DesktopsState& s) {
        const OutputDesktop& d = s.outputs.at(Key{adapter, output});
        // The time of the next scripted frame is unknown. A wait until forever still ends, because
        // Present changes the state and the listener above then notifies the clock.
        if (d.scripted) return SimClock::kForever;
        return ClockTime(d, mode.refreshRate, ClockSerial(d, mode.refreshRate, now) + 1);
    });
}

SimDesktopUpdate SimDesktop::Since(int adapter, int output, std::uint64_t since) {
    SimDesktopUpdate u;
    SimOutputMode mode;
    if (!ModeOf(adapter, output, &mode)) {
        u.lost = true;
        return u;
    }
    Start(adapter, output);
    const SimDesktopLook look = SimDesktopLookOf(adapter, output);
    const std::int64_t now = SimClock::Now();
    g_desktops.Read([&](const DesktopsState& s) {
        const OutputDesktop& d = s.outputs.at(Key{adapter, output});
        if (!d.scripted) {
            u.serial = ClockSerial(d, mode.refreshRate, now);
            u.number = u.serial;
            u.presentTime = ClockTime(d, mode.refreshRate, u.serial);
            // A reader that is up to date still gets serial, number and time, but no frames or
            // rectangles; Picture builds on that.
            if (since >= u.serial) return;
            u.frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(u.serial - since, 0xFFFFFFFF));
            // A since of 0 means nothing seen yet, so everything is new. From 90 to 91 only the
            // number strip and the two places of the bar are reported, from 88 to 91 the whole
            // output.
            u.dirty = since == 0 ? std::vector<RECT>{Whole(mode.width, mode.height)}
                                 : ChangedRects(look, since, u.serial, mode.width, mode.height);
            return;
        }
        u.serial = d.serial;
        if (d.log.empty()) return;
        const LoggedFrame& newest = d.log.back();
        u.picture = newest.picture;
        u.number = newest.number;
        u.presentTime = newest.time;
        // The picture of the newest frame that has one (painted frames keep the look).
        if (since >= u.serial) return;
        u.frames = static_cast<std::uint32_t>(u.serial - since);
        // True for a new reader and for one whose next frame has left the log. With serials 37 to
        // 100 logged, since 36 can still be summed up, while since 35 misses frame 36.
        const bool all = since == 0 || since + 1 < d.log.front().serial;
        if (all) {
            // Set only for a reader that had seen a frame and lost the details, not for one that
            // is just starting.
            u.coalesced = since != 0;
            u.dirty = {Whole(mode.width, mode.height)};
            return;
        }
        // The log runs from oldest to newest, so moves and rectangles are handed on in the order
        // they happened.
        for (const LoggedFrame& f : d.log) {
            if (f.serial <= since) continue;
            if (f.wholeOutput) u.dirty.push_back(Whole(mode.width, mode.height));
            u.dirty.insert(u.dirty.end(), f.dirty.begin(), f.dirty.end());
            u.moves.insert(u.moves.end(), f.moves.begin(), f.moves.end());
        }
    });
    return u;
}

std::shared_ptr<SimSurface> SimDesktop::PictureOf(int adapter, int output, const SimDesktopUpdate& update) {
    SimOutputMode mode;
    if (!ModeOf(adapter, output, &mode)) return nullptr;
    // A new surface for each call, sized by the current mode, so the caller may draw on it without
    // touching the logged picture.
    std::shared_ptr<SimSurface> s = SimSurface::Create(SimFormat::B8G8R8A8, mode.width, mode.height);
    if (!s) return nullptr;
    if (update.picture) {
        // A picture of another size lands at the top-left corner, black around it.
        const SimRect box{0, 0, std::min(update.picture->Width(), mode.width),
                          std::min(update.picture->Height(), mode.height)};
        SimConvertRect(*s, 0, 0, *update.picture, box);
    } else {
        SimPaintDesktop(*s, SimDesktopLookOf(adapter, output), update.number);
    }
    return s;
}

std::shared_ptr<SimSurface> SimDesktop::Picture(int adapter, int output) {
    const std::uint64_t serial = Serial(adapter, output);
    // Asking for changes since the newest serial skips the rectangle lists and still brings the
    // picture and its number. If a frame arrives between the two calls, the newer one is shown.
    SimDesktopUpdate u = Since(adapter, output, serial);
    return PictureOf(adapter, output, u);
}

std::shared_ptr<SimSurface> SimDesktop::Screen(RECT* bounds) {
    struct Place {
        int adapter, output;
        SimOutputMode mode;
    };
    std::vector<Place> places;
    const auto& adapters = SimMachine::Description().gpu.adapters;
    for (std::size_t a = 0; a < adapters.size(); ++a)
        for (std::size_t o = 0; o < adapters[a].outputs.size(); ++o) {
            Place p{static_cast<int>(a), static_cast<int>(o), {}};
            if (ModeOf(p.adapter, p.output, &p.mode)) places.push_back(p);
        }
    // Must come before the bounds are worked out, as the starting extremes below mean nothing
    // without an output.
    if (places.empty()) return nullptr;
    // The box around all outputs, whose places may be negative. With one output at 0 to 1920 and
    // another at -1280 to 0, l is -1280 and the screen 3200 wide; the outputs are copied to
    // columns 1280 and 0.
    std::int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    for (const Place& p : places) {
        l = std::min<std::int64_t>(l, p.mode.left);
        t = std::min<std::int64_t>(t, p.mode.top);
        r = std::max<std::int64_t>(r, p.mode.left + static_cast<std::int64_t>(p.mode.width));
        b = std::max<std::int64_t>(b, p.mode.top + static_cast<std::int64_t>(p.mode.height));
    }
    // Compared in 64 bits, before the casts below narrow the values. Outputs placed far apart can
    // exceed the limit although each is small.
    if (r - l > SimSurface::kMaxSize || b - t > SimSurface::kMaxSize) return nullptr;
    if (bounds) *bounds = RECT{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
    // One output is the whole screen: its picture, fresh for this call, is the screen.
    if (places.size() == 1)
        if (std::shared_ptr<SimSurface> only = Picture(places[0].adapter, places[0].output)) return only;
    std::shared_ptr<SimSurface> screen =
        SimSurface::Create(SimFormat::B8G8R8A8, static_cast<std::uint32_t>(r - l), static_cast<std::uint32_t>(b - t));
    if (!screen) return nullptr;
    for (const Place& p : places) {
        std::shared_ptr<SimSurface> s = Picture(p.adapter, p.output);
        if (s)
            SimCopyRect(*screen, static_cast<std::uint32_t>(p.mode.left - l), static_cast<std::uint32_t>(p.mode.top - t),
                        *s, SimRect{0, 0, s->Width(), s->Height()});
    }
    return screen;
}

std::shared_ptr<SimSurface> SimScanOutImage(const SimSurface& desktop, std::uint32_t rotation) {
    // The turns that complete a full circle with rotation, and so undo it: 1 gives 3, 2 gives 2, 3
    // gives 1 and 0 stays 0. A 1080 x 1920 desktop at rotation 1 comes out as 1920 x 1080.
    const std::uint32_t turns = (4 - rotation % 4) % 4;
    const bool swap = turns % 2 == 1;
    std::shared_ptr<SimSurface> out = SimSurface::Create(desktop.Format(), swap ? desktop.Height() : desktop.Width(),
                                                         swap ? desktop.Width() : desktop.Height());
    if (out) RotateInto(*out, desktop, turns);
    return out;
}

// --- Desktops of threads ---------------------------------------------------------

void SimDesktop::SwitchInputDesktop(const std::u16string& name) {
    // Handles opened earlier keep the name they were opened with.
    g_desktops.Change("input desktop", [&](DesktopsState& s) { s.input = name; });
}

std::u16string SimDesktop::InputDesktop() {
    return g_desktops.Read([](const DesktopsState& s) { return s.input; });
}

std::u16string SimDesktop::ThreadDesktop() {
    // A name set before the last reset no longer counts, nor does the empty value of a thread that
    // never set one.
    if (t_desktop.epoch != g_resetEpoch.load()) return u"Default";
    return t_desktop.name;
}

int SimDesktop::OpenDesktopHandles() {
    return g_desktops.Read([](const DesktopsState& s) { return static_cast<int>(s.handles.size()); });
}

namespace {
constexpr std::uintptr_t kDesktopTag = 0x6D000000;
}

HANDLE SimOpenInputDesktopHandle() {
    std::uintptr_t handle = 0;
    g_desktops.Change("input desktop opened", [&](DesktopsState& s) {
        // The counter is cut to 24 bits so that it cannot run into the tag. Every call takes the
        // next number, even for the same desktop, so each open is closed on its own.
        handle = kDesktopTag | (s.nextHandle++ & 0xFFFFFF);
        s.handles[handle] = s.input;
    });
    return reinterpret_cast<HANDLE>(handle);
}

bool SimSetThreadDesktopHandle(HANDLE desktop) {
    std::u16string name;
    const bool known = g_desktops.Read([&](const DesktopsState& s) {
        auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(desktop));
        if (it == s.handles.end()) return false;
        name = it->second;
        return true;
    });
    if (!known) return false;
    // The name is copied, so closing the handle later does not move the thread off its desktop.
    // The epoch is stored with it to let the next reset undo the choice.
    t_desktop = ThreadDesktop{name, g_resetEpoch.load()};
    return true;
}

bool SimCloseDesktopHandle(HANDLE handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    // A handle of another kind is turned away here, without a change being recorded or the waits
    // on the clock being woken.
    if ((value & 0xFF000000) != kDesktopTag) return false;
    bool closed = false;
    // Erasing tells whether the handle was open, so closing it a second time answers false.
    g_desktops.Change("desktop closed", [&](DesktopsState& s) { closed = s.handles.erase(value) != 0; });
    return closed;
}
