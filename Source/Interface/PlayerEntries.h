/*
 * Declares the player entries, which take the player first and answer a status. Results come back
 * through trailing pointers, written only once the null and window checks have passed.
 */
#pragma once
// Slots 24 to 26 and 28 to 39: drive and query a player.
#include "DoZevivArerAz.h"
#include "Interface/VcTypes.h"

i32 VcPlayerInputFrame(CVideoPlayer* player, const u8* data, u32 size, u64* decodedTime);
i32 VcPlayerResizeRenderers(CVideoPlayer* player);
i32 VcPlayerSetRawOutput(CVideoPlayer* player, bool enable, u32 mode);
i32 VcPlayerGetDecoderType(CVideoPlayer* player, u32* value);
i32 VcPlayerGetRendererType(CVideoPlayer* player, u32 window, u32* value);
i32 VcPlayerGetVideoWidth(CVideoPlayer* player, u32* value);
i32 VcPlayerGetVideoHeight(CVideoPlayer* player, u32* value);
// Signed, unlike the video size above, because -2 in *value marks a window that has no handle.
i32 VcPlayerGetRangeWidth(CVideoPlayer* player, u32 window, i32* value);
i32 VcPlayerGetRangeHeight(CVideoPlayer* player, u32 window, i32* value);
i32 VcPlayerRotate(CVideoPlayer* player, u32 window, i32 degrees);
i32 VcPlayerGetRotation(CVideoPlayer* player, u32 window, i32* degrees);
i32 VcPlayerDetachRenderer(CVideoPlayer* player, u32 window);
i32 VcPlayerAttachRenderer(CVideoPlayer* player, u32 window, VcHwnd hwnd, bool forceGdi);
i32 VcPlayerSetRenderRange(CVideoPlayer* player, u32 window, const RenderRange* range);
// Gives 0 for both sizes while the player has no decoder.
i32 VcPlayerGetChangedSize(CVideoPlayer* player, u32* width, u32* height);
