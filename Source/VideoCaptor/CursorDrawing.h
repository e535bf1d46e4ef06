#pragma once
// What the captors' cursor drawings share: the cursor scale, refreshed from
// the console user's accessibility setting at most once a second per kind of
// drawing, and the check by which the duplication captors learn from each
// frame whether the cursor is on their output and whether it changed.
#include "D3d11.h"
#include "Dxgi.h"
#include "Interface/VcTypes.h"
#include "WinCursor.h"

class CVideoObject;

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

// Draws cursor (cw x ch) over the w x h box at (dx, dy) of dst through the
// GDI-compatible cursorTexture: what lies under it is copied in, the cursor is
// drawn on it through the texture's DC and the box is copied back. A refused
// surface or DC logs its line under tag and leaves dst as it was.
void DrawCursorThroughTexture(const CVideoObject* owner, const char* tag, ID3D11DeviceContext* context,
                              ID3D11Texture2D* cursorTexture, ID3D11Texture2D* dst, HCURSOR cursor, i32 cw, i32 ch,
                              u32 dx, u32 dy, u32 w, u32 h);

// Reads the pointer shape of the frame just acquired when it came with one
// (bufferSize > 0) into *shape, made on first need; a read that fails drops
// the shape (null).
void RefreshPointerShape(IDXGIOutputDuplication* duplication, UINT bufferSize, DXGI_OUTDUPL_POINTER_SHAPE_INFO** shape);
