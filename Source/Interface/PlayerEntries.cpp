/*
 * Turns flat calls on a player pointer into work on the CVideoPlayer behind it. Entries that act
 * go through Call, which runs the operation inside GuardEntry and passes its status on; most
 * entries that read go through Query, which stores one value and answers Ok. Window numbers are
 * checked before either helper runs, because the lambdas use them as array indexes without a check
 * of their own.
 */
#include "Interface/PlayerEntries.h"

#include "Interface/EntryGuard.h"
#include "Interface/VideoLog.h"
#include "VideoPlayer/CVideoPlayer.h"

namespace {

// The index is unsigned, so this one comparison also refuses a negative number converted by the
// caller: -1 arrives as 4294967295.
bool BadWindow(u32 window) { return window >= CVideoPlayer::kWindows; }

// An operation of the player; its status is passed on unchanged.
template <class Operation>
i32 Call(CVideoPlayer* player, Operation operation) {
    // Checked before the guard is entered, since the lambda dereferences player.
    if (!player) return VideoStatus::InvalidArgument;
    return GuardEntry<i32>(VideoStatus::Failed, [&]() -> i32 { return operation(*player); });
}

// A value of the player into *value.
template <class T, class Read>
i32 Query(CVideoPlayer* player, T* value, Read read) {
    // Both pointers are tested before the write, so a refused call leaves *value as it was.
    if (!player || !value) return VideoStatus::InvalidArgument;
    *value = read(*player);
    return VideoStatus::Ok;
}

// Width or height of the window's range, -2 while the window has no handle.
i32 RangeExtent(const VideoRenderTarget& target, bool width) {
    // Query stores this code as the value and still answers Ok, so a caller of the range entries
    // has to look at the value to notice a window without a handle.
    if (!target.hwnd) return VideoStatus::NotReady;
    // The edges are widened to 64 bits before the subtraction, which therefore cannot overflow.
    // Edges 100 and 740 give 640; the default range, with each edge at -1, gives 0.
    const i64 extent = width ? i64{target.range.x1} - target.range.x0 : i64{target.range.y1} - target.range.y0;
    return static_cast<i32>(extent);
}

}  // namespace

i32 VcPlayerInputFrame(CVideoPlayer* player, const u8* data, u32 size, u64* decodedTime) {
    // Empty input is refused before the player is looked at. decodedTime is not checked here and
    // reaches InputFrame as given.
    if (!data || size == 0) return VideoStatus::InvalidArgument;
    return Call(player, [&](CVideoPlayer& p) { return p.InputFrame(data, size, decodedTime); });
}

i32 VcPlayerResizeRenderers(CVideoPlayer* player) {
    return Call(player, [](CVideoPlayer& p) { return p.ResizeRenderers(); });
}

// The mode is checked even when enable is false: switching off with an unsupported mode answers
// NotSupported and leaves both rawMode and rawEnabled unchanged. The log line comes first, so
// refused requests are logged too.
i32 VcPlayerSetRawOutput(CVideoPlayer* player, bool enable, u32 mode) {
    return Call(player, [&](CVideoPlayer& p) -> i32 {
        VideoLog(&p, "Player", "%s callback raw data, %d", enable ? "enable" : "disable", static_cast<int>(mode));
        if (mode != VideoPictureFormat::Nv12 && mode != VideoPictureFormat::I420 &&
            mode != VideoPictureFormat::Yuv444)
            return VideoStatus::NotSupported;
        p.rawMode = mode;
        p.rawEnabled = enable;
        return VideoStatus::Ok;
    });
}

i32 VcPlayerGetDecoderType(CVideoPlayer* player, u32* value) {
    // Without a decoder the type reads as 0 and the status is still Ok.
    return Query(player, value, [](CVideoPlayer& p) { return p.decoder ? p.decoder->type : 0; });
}

i32 VcPlayerGetRendererType(CVideoPlayer* player, u32 window, u32* value) {
    if (BadWindow(window)) return VideoStatus::InvalidArgument;
    // An empty renderer slot likewise reads as type 0 with status Ok.
    return Query(player, value,
                 [window](CVideoPlayer& p) { return p.renderers[window] ? p.renderers[window]->type : 0; });
}

i32 VcPlayerGetVideoWidth(CVideoPlayer* player, u32* value) {
    return Query(player, value, [](CVideoPlayer& p) { return p.params.width; });
}

i32 VcPlayerGetVideoHeight(CVideoPlayer* player, u32* value) {
    return Query(player, value, [](CVideoPlayer& p) { return p.params.height; });
}

i32 VcPlayerGetRangeWidth(CVideoPlayer* player, u32 window, i32* value) {
    if (BadWindow(window)) return VideoStatus::InvalidArgument;
    return Query(player, value, [window](CVideoPlayer& p) { return RangeExtent(p.params.targets[window], true); });
}

i32 VcPlayerGetRangeHeight(CVideoPlayer* player, u32 window, i32* value) {
    if (BadWindow(window)) return VideoStatus::InvalidArgument;
    return Query(player, value, [window](CVideoPlayer& p) { return RangeExtent(p.params.targets[window], false); });
}

i32 VcPlayerRotate(CVideoPlayer* player, u32 window, i32 degrees) {
    if (BadWindow(window)) return VideoStatus::InvalidArgument;
    return Call(player, [&](CVideoPlayer& p) { return p.Rotate(window, degrees); });
}

i32 VcPlayerGetRotation(CVideoPlayer* player, u32 window, i32* degrees) {
    if (BadWindow(window)) return VideoStatus::InvalidArgument;
    return Query(player, degrees, [window](CVideoPlayer& p) { return p.rotations[window]; });
}

i32 VcPlayerDetachRenderer(CVideoPlayer* player, u32 window) {
    if (BadWindow(window)) return VideoStatus::InvalidArgument;
    return Call(player, [&](CVideoPlayer& p) { return p.DetachRenderer(window); });
}

i32 VcPlayerAttachRenderer(CVideoPlayer* player, u32 window, VcHwnd hwnd, bool forceGdi) {
    if (BadWindow(window)) return VideoStatus::InvalidArgument;
    return Call(player, [&](CVideoPlayer& p) { return p.AttachRenderer(window, hwnd, forceGdi); });
}

i32 VcPlayerSetRenderRange(CVideoPlayer* player, u32 window, const RenderRange* range) {
    // range is tested here because the lambda below dereferences it to pass a reference.
    if (BadWindow(window) || !range) return VideoStatus::InvalidArgument;
    return Call(player, [&](CVideoPlayer& p) { return p.SetRenderRange(window, *range); });
}

i32 VcPlayerGetChangedSize(CVideoPlayer* player, u32* width, u32* height) {
    // Two results do not fit Query, so the pointers are tested by hand. Without a decoder both
    // sizes are 0 and the answer is Ok.
    if (!player || !width || !height) return VideoStatus::InvalidArgument;
    *width = player->decoder ? player->decoder->changedWidth : 0;
    *height = player->decoder ? player->decoder->changedHeight : 0;
    return VideoStatus::Ok;
}
