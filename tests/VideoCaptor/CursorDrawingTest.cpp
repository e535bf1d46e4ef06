// The cursor drawn by the GPU duplication captor into its destination.
#include "CaptorTestSupport.h"

namespace {

// Tests never compare against this constant directly. The cursor enters the expected picture
// through AddCursor, so whatever painting leaves in the fourth byte is part of ExpectRegion's
// 32-bit comparison too.
constexpr std::uint32_t kGreen = 0x00FF00;

// Mask for an 8-pixel-wide shape: true in columns 0 to 3, false in 4 to 7, the same on every row.
bool LeftHalf(std::uint32_t x, std::uint32_t) { return x < 4; }

// Expected pictures are built on the CPU by the painter and the simulated cursor, then compared
// pixel by pixel with what the captor drew. Captors pile up in the fixture over the cases of a
// table, so a looping test must address the newest as captors.size() - 1; Captor() alone would
// give the one of the first case.
class CursorDrawingTest : public CaptorTest {
protected:
    // Starts a case on a fresh machine and gives output o the painter's frame 10 + o. WithCursor
    // and Touch count on that same number, so change all three together.
    void Prepare(std::vector<SimOutput> outputs) {
        Fresh(std::move(outputs));
        for (u32 o = 0; o < Machine().gpu.adapters[1].outputs.size(); ++o) {
            SimDesktop::Script(1, static_cast<int>(o));
            SimDesktop::Present(1, static_cast<int>(o), SimDesktopFrame::Painted(10 + o));
        }
    }
    // The flag is set after Init and whatever Init returned, so the caller has to assert the
    // status before capturing.
    i32 InitDrawing(u32 output) {
        const i32 r = Init(output, false);
        Captor(captors.size() - 1).drawCursor = true;
        return r;
    }
    // The output's picture with the cursor as the system would draw it there.
    static std::shared_ptr<SimSurface> WithCursor(u32 output, std::int32_t left, std::int32_t top,
                                                  const SimCursorShape& shape, float scale) {
        // left and top are the corner of the cursor's image in the output's own coordinates, not
        // the hot spot and not desktop coordinates.
        auto s = Painted(output, 10 + output);
        AddCursor(*s, left, top, shape, scale);
        return s;
    }
    // A desktop change on the output, so its captor sees a new frame.
    static void Touch(u32 output) {
        // The frame number stays 10 + output, so the picture is the same as before and the
        // expected pictures remain valid. Only a one-pixel dirty rectangle is announced.
        SimDesktopFrame f = SimDesktopFrame::Painted(10 + output);
        f.wholeOutput = false;
        f.dirty = {RECT{0, 0, 1, 1}};
        SimDesktop::Present(1, static_cast<int>(output), f);
    }
};

const SimOutput kSingle = MakeOutput(u"\\\\.\\DISPLAY1", 0, 0, 320, 180);
// Starts at x = 320, where kSingle ends, so desktop x is 320 more than x on this output.
const SimOutput kRight = MakeOutput(u"\\\\.\\DISPLAY2", 320, 0, 256, 200);

}  // namespace

TEST_F(CursorDrawingTest, TheCursorSizeSettingScalesImageAndHotSpot) {
    const SimCursorShape shape = SimCursorShape::Block(8, 8, kGreen, 2, 3);
    // The scale grows by a half per step of the setting, 1 + (setting - 1) / 2: 3 gives 2 and 15
    // gives 8. These values are exact as floats, which is why the test can compare with plain
    // equality.
    const struct {
        std::uint32_t setting;
        float scale;
    } cases[] = {{1, 1.0f}, {3, 2.0f}, {15, 8.0f}};
    for (const auto& c : cases) {
        Prepare({kSingle});
        SetCursorSize(c.setting);
        SimCursor::SetShape(shape);
        SimCursor::SetPointerScale(c.scale);  // the system's own pointer is enlarged alike
        SimCursor::MoveTo(100, 60);
        ASSERT_EQ(InitDrawing(0), VideoStatus::Ok);
        auto dst = Dst(320, 180);
        ASSERT_EQ(Captor(captors.size() - 1).Capture(dst.Get(), 0, 0), VideoStatus::Ok);
        EXPECT_EQ(Captor(captors.size() - 1).cursorScale, c.scale);
        // The hot spot is scaled and then cut to whole pixels. At scale 8 it becomes (16, 24), so
        // the 64 x 64 image starts at (84, 36).
        const std::int32_t left = 100 - static_cast<std::int32_t>(2 * c.scale);
        const std::int32_t top = 60 - static_cast<std::int32_t>(3 * c.scale);
        ExpectRegion(Read(dst.Get()), 0, 0, *WithCursor(0, left, top, shape, c.scale), "scaled cursor");
    }
}

TEST_F(CursorDrawingTest, AMonochromeCursorIsHalfItsMaskHigh) {
    Prepare({kSingle});
    // Windows keeps a monochrome cursor as one bitmap with the AND mask above the XOR mask, twice
    // as high as the cursor. A captor that took the bitmap's height for the cursor's would draw
    // too many rows. With hot spot (1, 1) and the pointer at (51, 41), the image starts at (50,
    // 40).
    const SimCursorShape shape = SimCursorShape::MonochromeInverting(8, 8, &LeftHalf, 1, 1);
    SimCursor::SetShape(shape);
    SimCursor::MoveTo(51, 41);
    ASSERT_EQ(InitDrawing(0), VideoStatus::Ok);
    auto dst = Dst(320, 180);
    ASSERT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    ExpectRegion(Read(dst.Get()), 0, 0, *WithCursor(0, 50, 40, shape, 1.0f), "monochrome cursor");
}

TEST_F(CursorDrawingTest, EdgesClipTheCursorAndTheLeftAndTopEdgesDropIt) {
    const SimCursorShape shape = SimCursorShape::Block(8, 8, kGreen);
    // x and y are the corner of the image. The first three shapes have no hot spot offset, so the
    // pointer itself is put there; the negative corners are reached below through the hot spot.
    const struct {
        std::int32_t x, y;
        bool drawn;
    } cases[] = {
        {316, 50, true},   // right edge: clipped
        {100, 176, true},  // bottom edge: clipped
        {319, 179, true},  // the last pixel
        {-3, 50, false},   // partly off the left edge: left out
        {100, -2, false},  // partly off the top edge: left out
    };
    for (const auto& c : cases) {
        Prepare({kSingle});
        SimCursor::SetShape(shape);
        SimCursor::MoveTo(std::max(c.x, 0), std::max(c.y, 0));  // on the output, to start with
        ASSERT_EQ(InitDrawing(0), VideoStatus::Ok);
        // Ten pixels wider and higher than the output, so anything drawn past its right or bottom
        // edge lands in the margin, where kFill must survive.
        auto dst = Dst(330, 190);
        ASSERT_EQ(Captor(captors.size() - 1).Capture(dst.Get(), 0, 0), VideoStatus::Ok);
        // The pointer stays on the output while its image hangs over the edge. For x = -3 the hot
        // spot is (4, 1) and the pointer (1, 51), giving the corner (-3, 50); for y = -2 it is (1,
        // 3) and (101, 1), giving (100, -2).
        if (c.x < 0 || c.y < 0) {
            // The pointer image reaches past the edge: its top-left lies outside.
            SimCursor::SetShape(SimCursorShape::Block(8, 8, kGreen, static_cast<std::uint32_t>(-std::min(c.x, 0)) + 1,
                                                      static_cast<std::uint32_t>(-std::min(c.y, 0)) + 1));
            SimCursor::MoveTo(std::max(c.x, 0) + 1, std::max(c.y, 0) + 1);
            Touch(0);
            ASSERT_EQ(Captor(captors.size() - 1).Capture(dst.Get(), 0, 0), VideoStatus::Ok);
        }
        const Picture p = Read(dst.Get());
        // At (316, 50) four columns of the cursor remain, at (100, 176) four rows, and at (319,
        // 179) a single pixel.
        if (c.drawn) ExpectRegion(p, 0, 0, *WithCursor(0, c.x, c.y, shape, 1.0f), "clipped cursor");
        else ExpectRegion(p, 0, 0, *Painted(0, 10), "cursor left out");
        ExpectUntouched(p, 320, 0, 330, 190, "right of the output");
        ExpectUntouched(p, 0, 180, 330, 190, "below the output");
    }
}

TEST_F(CursorDrawingTest, TwoOutputsSideBySideKeepTheCursorOnItsOwn) {
    Prepare({kSingle, kRight});
    const SimCursorShape shape = SimCursorShape::Block(8, 8, kGreen);
    SimCursor::SetShape(shape);
    SimCursor::MoveTo(318, 50);  // two pixels before the right edge of the first output
    ASSERT_EQ(InitDrawing(0), VideoStatus::Ok);
    ASSERT_EQ(InitDrawing(1), VideoStatus::Ok);
    auto dst = Dst(576, 200);
    // The second output is captured first on purpose of the check: the cursor covers x 318 to 325,
    // and if the first captor failed to clip, its last six columns would overwrite pixels already
    // written here.
    ASSERT_EQ(Captor(1).Capture(dst.Get(), 320, 0), VideoStatus::Ok);
    ASSERT_EQ(Captor(0).Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    const Picture p = Read(dst.Get());
    ExpectRegion(p, 0, 0, *WithCursor(0, 318, 50, shape, 1.0f), "first output with its cursor");
    ExpectRegion(p, 320, 0, *Painted(1, 11), "second output untouched by the cursor");

    // Near the right edge of the second output it is clipped there.
    SimCursor::MoveTo(320 + 252, 100);
    // The desktop is otherwise still, so this gives the second captor a change to pick up along
    // with the pointer.
    Touch(1);
    ASSERT_EQ(Captor(1).Capture(dst.Get(), 320, 0), VideoStatus::Ok);
    // Desktop x 572 is 252 on this output. It is 256 wide, so four of the cursor's eight columns
    // are left.
    auto second = Painted(1, 11);
    AddCursor(*second, 252, 100, shape, 1.0f);
    ExpectRegion(Read(dst.Get()), 320, 0, *second, "second output with its cursor");
}

TEST_F(CursorDrawingTest, ACursorThatLeftForAnotherOutputIsHiddenBeyondSixteenPixels) {
    const SimCursorShape shape = SimCursorShape::Block(8, 8, kGreen);
    const struct {
        std::int32_t to;
        bool stillDrawn;
    } cases[] = {{320 + 6, true}, {320 + 7, false}};  // 16 and 17 pixels from where it was seen
    for (const auto& c : cases) {
        Prepare({kSingle, kRight});
        SimCursor::SetShape(shape);
        SimCursor::MoveTo(310, 50);
        ASSERT_EQ(InitDrawing(0), VideoStatus::Ok);
        CVideoCaptorHwDxgi& captor = Captor(captors.size() - 1);
        auto dst = Dst(320, 180);
        ASSERT_EQ(captor.Capture(dst.Get(), 0, 0), VideoStatus::Ok);
        // The rest of the case depends on the pointer having been seen here first: the distance is
        // measured from this sighting at (310, 50).
        ASSERT_EQ(captor.cursorVisible, 1);
        SimCursor::MoveTo(c.to, 50);  // onto the second output: no pointer update here
        Touch(0);
        ASSERT_EQ(captor.Capture(dst.Get(), 0, 0), VideoStatus::Ok);
        EXPECT_EQ(captor.cursorVisible, c.stillDrawn ? 1 : 0) << c.to;
        // Within the limit the cursor is painted at its last reported place, 310, and does not
        // follow the pointer to 326.
        if (c.stillDrawn) ExpectRegion(Read(dst.Get()), 0, 0, *WithCursor(0, 310, 50, shape, 1.0f), "where last seen");
        else ExpectRegion(Read(dst.Get()), 0, 0, *Painted(0, 10), "hidden");
    }
}

TEST_F(CursorDrawingTest, APointerMoveAloneIsANewPictureOnlyWhenDrawing) {
    Prepare({kSingle});
    const SimCursorShape shape = SimCursorShape::Block(8, 8, kGreen);
    SimCursor::SetShape(shape);
    SimCursor::MoveTo(40, 40);
    ASSERT_EQ(InitDrawing(0), VideoStatus::Ok);
    auto dst = Dst(320, 180);
    ASSERT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    // No Touch here: the desktop has not changed, so the pointer move alone has to make the
    // capture return Ok.
    SimCursor::MoveTo(60, 45);
    ASSERT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    ExpectRegion(Read(dst.Get()), 0, 0, *WithCursor(0, 60, 45, shape, 1.0f), "moved cursor, old place clean");

    // The same sort of move with drawing off no longer changes the output's picture, so the captor
    // reports nothing new.
    Captor().drawCursor = false;
    SimCursor::MoveTo(80, 45);
    EXPECT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::NoNewFrame);
}

TEST_F(CursorDrawingTest, AFailedShapeReadStopsTheHotSpotCorrection) {
    const SimCursorShape shape = SimCursorShape::Block(8, 8, kGreen, 2, 3);
    // Without the shape the captor does not know the hot spot and keeps the reported position. The
    // correction is 2 times (2, 3), which is (4, 6); the system's own (3, 4.5) is cut to (3, 4).
    const struct {
        bool shapeFails;
        std::int32_t left, top;
    } cases[] = {
        // The system's pointer at 1.5 times: hot spot (3, 4), image from (97, 56).
        {false, 100 - 4, 60 - 6},  // corrected to the hot spot scaled by the captor's 2
        {true, 97, 56},            // where the duplication put the system's image
    };
    for (const auto& c : cases) {
        Prepare({kSingle});
        SetCursorSize(3);
        SimCursor::SetShape(shape);
        SimCursor::SetPointerScale(1.5f);
        SimCursor::MoveTo(100, 60);
        ASSERT_EQ(InitDrawing(0), VideoStatus::Ok);
        // Armed after Init, so the first shape read of the capture is the one that fails.
        if (c.shapeFails) SimFaults::Arm("IDXGIOutputDuplication::GetFramePointerShape", 1, E_FAIL);
        auto dst = Dst(320, 180);
        ASSERT_EQ(Captor(captors.size() - 1).Capture(dst.Get(), 0, 0), VideoStatus::Ok) << "drawing never fails a capture";
        EXPECT_EQ(Captor(captors.size() - 1).pointerShape == nullptr, c.shapeFails);
        // Both cases expect the cursor at twice its size: a failed shape read affects where the
        // image goes, not how large it is.
        ExpectRegion(Read(dst.Get()), 0, 0, *WithCursor(0, c.left, c.top, shape, 2.0f), "hot spot");
    }
}

TEST_F(CursorDrawingTest, TheSettingIsReadAtFirstAndThenAtMostOnceASecond) {
    Prepare({kSingle});
    SetCursorSize(1);
    SimCursor::SetShape(SimCursorShape::Block(8, 8, kGreen));
    SimCursor::MoveTo(40, 40);
    ASSERT_EQ(InitDrawing(0), VideoStatus::Ok);
    auto dst = Dst(320, 180);
    ASSERT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    EXPECT_EQ(Captor().cursorScale, 1.0f);
    SetCursorSize(3);
    // With a still desktop a capture needs a pointer move to have something to draw, so each step
    // shifts the pointer by one pixel.
    const std::int32_t steps[] = {41, 42};
    SimClock::Advance(SimClock::kFrequency / 2);
    SimCursor::MoveTo(steps[0], 40);
    ASSERT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    EXPECT_EQ(Captor().cursorScale, 1.0f) << "half a second later";
    // Together with the first half second this makes 1.1 seconds since the setting was read, and
    // the new value 3 gives scale 2.
    SimClock::Advance(SimClock::kFrequency * 6 / 10);
    SimCursor::MoveTo(steps[1], 40);
    ASSERT_EQ(Captor().Capture(dst.Get(), 0, 0), VideoStatus::Ok);
    EXPECT_EQ(Captor().cursorScale, 2.0f) << "past the second";
}

TEST_F(CursorDrawingTest, IconFailuresLeaveThePictureWithoutTheCursor) {
    // The first fault stops the drawing before there are any icon bitmaps; the second comes after
    // GetIconInfo has handed over bitmaps that the caller must delete.
    const struct {
        SimFault fault;
        const char* line;
    } cases[] = {
        {SimFault::Code("GetIconInfo", 5), "failed to get cursor icon info"},
        {SimFault::Code("ID3D11Device::CreateTexture2D", E_OUTOFMEMORY), "failed to create cursor texture"},
    };
    for (const auto& c : cases) {
        Prepare({kSingle});
        SimCursor::SetShape(SimCursorShape::Block(8, 8, kGreen));
        SimCursor::MoveTo(40, 40);
        ASSERT_EQ(InitDrawing(0), VideoStatus::Ok);
        auto dst = Dst(320, 180);
        // Armed only after Dst, which creates a texture itself and would otherwise use up the
        // second fault.
        SimFaults::Arm(c.fault);
        // Counted after Init, so the comparison covers just the objects made and deleted during
        // the capture.
        const int gdiObjects = SimGdiObjects();
        ASSERT_EQ(Captor(captors.size() - 1).Capture(dst.Get(), 0, 0), VideoStatus::Ok) << c.line;
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
        EXPECT_EQ(SimGdiObjects(), gdiObjects) << "the icon's bitmaps are deleted";
        ExpectRegion(Read(dst.Get()), 0, 0, *Painted(0, 10), c.line);
    }
}
