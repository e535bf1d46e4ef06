#pragma once
// The one-shot colour line of the renderers: the first decoded pixel's Y, U, V
// and the BT.601 colour it stands for, so a host can see from the log whether
// the picture reached the renderer as it should.
#include "Interface/CVideoObject.h"
#include "Interface/VcTypes.h"

struct DecodedRgb {
    u8 r, g, b;
};

// y' = 1.164 (Y - 16), u = U - 128, v = V - 128; R = y' + 1.596v,
// G = y' - 0.392u - 0.813v, B = y' + 2.017u; each limited to 0..255, truncated.
DecodedRgb DecodedBt601(u8 y, u8 u, u8 v);

// "[Color] dec Y-%02X%02X%02X (%02X%02X%02X)" with Y, U, V and that colour.
void LogDecodedYuv(const CVideoObject* owner, const char* tag, u8 y, u8 u, u8 v);
