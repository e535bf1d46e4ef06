// The cursor scale's refresh: per kind of drawing, from a first-time state.
#include "CaptorTestSupport.h"

// The time of the last reading is kept per kind outside the caller, while the scale is the
// caller's own variable and stays as it was when no reading is due.
TEST_F(CaptorTest, EachKindOfDrawingReadsTheSettingAtItsFirstDrawing) {
    SetCursorSize(3);
    float gpuScale = 1.0f, gdiScale = 1.0f, sysScale = 1.0f;
    RefreshCursorScale(CursorDrawKind::GpuDuplication, &gpuScale);
    EXPECT_EQ(gpuScale, 2.0f);
    SetCursorSize(5);
    RefreshCursorScale(CursorDrawKind::GpuDuplication, &gpuScale);
    EXPECT_EQ(gpuScale, 2.0f) << "within the second";
    RefreshCursorScale(CursorDrawKind::Gdi, &gdiScale);
    EXPECT_EQ(gdiScale, 3.0f) << "another kind has its own first time";
    SimClock::Advance(SimClock::kFrequency);  // exactly one second: not yet
    RefreshCursorScale(CursorDrawKind::GpuDuplication, &gpuScale);
    EXPECT_EQ(gpuScale, 2.0f);
    // The limit is strict: a reading needs more than one second since the last, so these few ticks
    // tip it over and setting 5 gives 3.
    SimClock::Advance(10);
    RefreshCursorScale(CursorDrawKind::GpuDuplication, &gpuScale);
    EXPECT_EQ(gpuScale, 3.0f);
    SetCursorSize(15);
    RefreshCursorScale(CursorDrawKind::SystemMemoryDuplication, &sysScale);
    EXPECT_EQ(sysScale, 8.0f);
}

TEST_F(CaptorTest, TheCursorCheckFollowsThePointerReports) {
    u8 visible = 0;
    i32 sx = 0, sy = 0, px = 0, py = 0;
    // The state lives in the caller's variables, so the test can read it or set it between calls.
    const CursorTrack track{&visible, &sx, &sy, &px, &py};
    SimCursor::MoveTo(500, 300);
    DXGI_OUTDUPL_FRAME_INFO shown{};
    // The report says (20, 30) while the system's pointer is at (500, 300). The check stores both:
    // sx and sy from the system, px and py from the report.
    shown.PointerPosition = DXGI_OUTDUPL_POINTER_POSITION{POINT{20, 30}, TRUE};
    EXPECT_TRUE(CheckCursorChange(shown, track));
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(sx, 500);
    EXPECT_EQ(px, 20);
    EXPECT_FALSE(CheckCursorChange(shown, track)) << "same place";
    DXGI_OUTDUPL_FRAME_INFO none{};
    // Sixteen pixels away on both axes still counts as near.
    SimCursor::MoveTo(516, 284);
    EXPECT_FALSE(CheckCursorChange(none, track));
    EXPECT_EQ(visible, 1);
    // Seventeen pixels on one axis is enough to hide the cursor.
    SimCursor::MoveTo(500, 317);
    EXPECT_TRUE(CheckCursorChange(none, track));
    EXPECT_EQ(visible, 0);
    DXGI_OUTDUPL_FRAME_INFO hiddenElsewhere{};
    hiddenElsewhere.PointerPosition.Position = POINT{5, 5};
    visible = 1;
    EXPECT_FALSE(CheckCursorChange(hiddenElsewhere, track));
    EXPECT_EQ(visible, 1) << "a hidden report with a position changes nothing";
}
