#pragma once
// The cursor size the user at the console chose in the accessibility settings.
#include "Interface/VcTypes.h"

// 1 to 15, read anew at every call: "CursorSize" under
// "SOFTWARE\Microsoft\Accessibility" of the console user (through the user's
// token and loaded profile), else of the process's own user; 1 when missing.
i32 GetCursorSizeSetting();
