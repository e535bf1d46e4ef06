#pragma once
// What the captors' cursor drawings share: the cursor scale, refreshed from
// the console user's accessibility setting at most once a second per kind of
// drawing, and the check by which the duplication captors learn from each
// frame whether the cursor is on their output and whether it changed.
#include "Dxgi.h"
#include "Interface/VcTypes.h"

enum class CursorDrawKind { GpuDuplication = 0, SystemMemoryDuplication = 1, Gdi = 2 };

// Sets *scale to (setting - 1) x 0.5 + 1 at the first drawing of the kind in
// the process and whenever more than a second has passed since the kind last
// read the setting; otherwise leaves it. Stamps are process-wide, per kind.
void RefreshCursorScale(CursorDrawKind kind, float* scale);
// Forgets every stamp, so the next drawing of each kind reads the setting (tests).
void ResetCursorScaleStamps();

// The cursor fields of a duplication captor.
struct CursorTrack {
    u8* visible;
    i32* screenX;
    i32* screenY;
    i32* pointerX;
    i32* pointerY;
};

// Updates the fields from one acquired frame; true when the cursor changed.
bool CheckCursorChange(const DXGI_OUTDUPL_FRAME_INFO& frame, const CursorTrack& track);
