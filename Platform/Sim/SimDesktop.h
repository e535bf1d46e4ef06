#pragma once
// The desktops of the simulated machine's outputs, over time.
//
// A frame generator apart from a painter: the painter makes the picture of a
// look (the moving test picture, or a solid colour) for a frame number, so a
// test computes the pixels it expects; the generator says which frame each
// output shows when, and what changed between frames.
//
// By default every output shows its look, a new frame at the output's refresh
// rate on the platform clock (frame 1 at the first moment anyone looks).
// A test can script an output instead: it then shows only what the test
// presents (pictures, dirty and move rectangles, imprecise ones too, black
// frames), and shows nothing new in between, so a wait for a frame times out.
//
//   SimDesktop::Script(1, 0);
//   SimDesktopFrame f = SimDesktopFrame::Painted(7);
//   f.dirty = {RECT{0, 0, 64, 32}};
//   SimDesktop::Present(1, 0, f);
//   SimDesktop::LoseAccess(1, 0);                 // the duplications of the output are lost
//   SimDesktop::SwitchInputDesktop(u"Winlogon");  // every duplication is lost, threads must follow
//
// All of it is run-time state (SimState.h); changes wake every wait on the
// platform clock.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Dxgi.h"
#include "SimJsonSection.h"
#include "SimSurface.h"

// --- The painter -----------------------------------------------------------------

struct SimDesktopLook {
    enum class Kind { TestPicture, Solid } kind = Kind::TestPicture;
    std::uint32_t colour = 0;  // Solid: 0xRRGGBB
};

// Frame number of the test picture: a row of square blocks along the top
// edge, a white and a black marker, then 32 bits, the most significant
// first, white for 1. Blocks are min(16, width / 34) pixels wide, so they
// survive encoding; a picture narrower than 34 pixels carries no number.
constexpr std::uint32_t kSimFrameNumberBlocks = 34;
std::uint32_t SimFrameNumberBlock(std::uint32_t width);

// Paints frame of the look into a B8G8R8A8 surface (the output's desktop, as
// the user sees it; alpha 0xFF) and touches it.
void SimPaintDesktop(SimSurface& surface, const SimDesktopLook& look, std::uint64_t frame);
// The pixel (B, G, R, A from the lowest byte) that SimPaintDesktop puts at (x, y).
std::uint32_t SimDesktopPixel(const SimDesktopLook& look, std::uint64_t frame, std::uint32_t width,
                              std::uint32_t height, std::uint32_t x, std::uint32_t y);
// Reads the frame number back from a 32-bit B, G, R, x picture of the test
// picture (also a decoded one: each block's centre is compared with mid grey).
// False when the markers are not there.
bool SimReadFrameNumber(const std::uint8_t* pixels, std::uint32_t pitch, std::uint32_t width,
                        std::uint32_t height, std::uint32_t* frame);

// "desktops": [{"deviceName": "\\\\.\\DISPLAY1", "picture": "test"}, {"deviceName": "\\\\.\\DISPLAY2",
//   "picture": "solid", "colour": "0x336699"}]; outputs not named show the test picture.
struct SimDesktopsSection {
    std::map<std::u16string, SimDesktopLook> looks;  // by device name
};
bool ParseDesktopsSection(const SimJson& value, SimDesktopsSection& out, std::string* error);
SimDesktopLook SimDesktopLookOf(int adapter, int output);

// --- The generator ---------------------------------------------------------------

struct SimDesktopFrame {
    // The picture, in the output's desktop size and orientation (B8G8R8A8); null:
    // the output's look painted at number.
    std::shared_ptr<const SimSurface> picture;
    std::uint64_t number = 0;
    // Changed rectangles in desktop coordinates of the output; wholeOutput
    // reports the whole output instead.
    bool wholeOutput = false;
    std::vector<RECT> dirty;
    std::vector<DXGI_OUTDUPL_MOVE_RECT> moves;
    // Imprecision, as a real system's: every rectangle grown by this many
    // pixels each way (clipped to the output), and this many extra rectangles
    // that changed nothing.
    std::uint32_t growBy = 0;
    std::uint32_t extraRects = 0;

    static SimDesktopFrame Painted(std::uint64_t number);
    // A picture of one value in every byte of B, G, R and alpha as given:
    // alpha 0 all bytes zero, 0xFF opaque black.
    static SimDesktopFrame Black(std::uint32_t width, std::uint32_t height, std::uint8_t alpha);
};

// What one acquire of a duplication finds since its previous one.
struct SimDesktopUpdate {
    bool lost = false;
    std::uint64_t serial = 0;  // of the newest frame (0: none yet)
    std::uint32_t frames = 0;  // frames since the previous acquire
    bool coalesced = false;
    std::int64_t presentTime = 0;
    std::vector<RECT> dirty;
    std::vector<DXGI_OUTDUPL_MOVE_RECT> moves;
    std::shared_ptr<const SimSurface> picture;  // null: painted look at number
    std::uint64_t number = 0;
};

class SimDesktop {
public:
    // The output shows only what Present gives from now on (until the reset).
    static void Script(int adapter, int output);
    static void Present(int adapter, int output, const SimDesktopFrame& frame);
    // Every duplication of the output made before now is lost.
    static void LoseAccess(int adapter, int output);
    static std::uint32_t AccessEpoch(int adapter, int output);

    // The serial of the newest frame of the output now (clock frames come due here).
    static std::uint64_t Serial(int adapter, int output);
    // Frames after serial `since` (0: the duplication's first acquire, which
    // reports the whole output).
    static SimDesktopUpdate Since(int adapter, int output, std::uint64_t since);
    // The platform-clock time at which the next clock frame of the output is
    // due; SimClock::kForever for a scripted output.
    static std::int64_t NextFrameTime(int adapter, int output);

    // The picture of the output now (its desktop size and orientation).
    static std::shared_ptr<SimSurface> Picture(int adapter, int output);
    // The picture of an update.
    static std::shared_ptr<SimSurface> PictureOf(int adapter, int output, const SimDesktopUpdate& update);
    // The virtual screen now: every output at its place in the union of their
    // desktop rectangles (*bounds), black where no output is. The desktop
    // device context draws from here.
    static std::shared_ptr<SimSurface> Screen(RECT* bounds);

    // Input desktop: "Default" after the reset. A switch loses every duplication.
    static void SwitchInputDesktop(const std::u16string& name);
    static std::u16string InputDesktop();
    // The desktop the calling thread works on ("Default" until it sets one).
    static std::u16string ThreadDesktop();
    // Desktop handles of OpenInputDesktop still open.
    static int OpenDesktopHandles();
};

// For the platform's desktop functions.
HANDLE SimOpenInputDesktopHandle();
bool SimSetThreadDesktopHandle(HANDLE desktop);
// Closes a desktop handle; false for anything else.
bool SimCloseDesktopHandle(HANDLE handle);

// Turns a desktop picture (desktop orientation, rotation quarter turns
// clockwise) into the scan-out image that duplication hands out: its
// mode size, so that turning it by rotation clockwise gives the desktop.
std::shared_ptr<SimSurface> SimScanOutImage(const SimSurface& desktop, std::uint32_t rotation);
