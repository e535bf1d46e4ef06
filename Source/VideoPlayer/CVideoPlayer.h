#pragma once
// Base of the players. The host feeds encoded frames on its own thread; the
// decoder reports each picture inside that call, and the player renders it into
// every attached window (each shows its own range of the picture) and then, when
// asked, hands it to the host raw. A player takes no lock. The function table
// reads and writes the public fields; the create entry stores rawHook after a
// successful Init.
#include <cstdint>

#include "DoZevivArerAz.h"
#include "Interface/CVideoObject.h"
#include "Interface/RecordDefaults.h"
#include "VideoDecoder/CVideoDecoder.h"
#include "VideoDecoder/IVideoDecoderEvent.h"
#include "VideoPlayer/WorkBuffer.h"
#include "VideoRenderer/CVideoRenderer.h"
#include "WinTypes.h"

// A range is valid inside a width x height picture when 0 <= x0 < x1 <= width and
// 0 <= y0 < y1 <= height (signed comparisons), all four even for Yuv420 chroma.
bool IsRenderRangeValid(const RenderRange& range, u32 width, u32 height, u32 chroma);

class CVideoPlayer : public CVideoObject, public IVideoDecoderEvent {
public:
    using RawHook = void (*)(CVideoPlayer* player, u32 mode, u32 window, const u8* data, u32 stride, u32 width,
                             u32 height);
    static constexpr u32 kWindows = 16;

    CVideoPlayer(u32 key, const char* tag);
    ~CVideoPlayer() override;

    // 0 when ready; otherwise a negative VideoStatus, after which only the destructor is left.
    virtual int Init(const VideoPlayerParams* params) = 0;
    // 0, the decoder's status, or the outcome of the picture path of this call.
    virtual int InputFrame(const u8* data, u32 size, u64* decodedQpc);
    // 0 or ResizeFailed; the walk ends at the first window without a renderer.
    virtual int ResizeRenderers();
    virtual int Rotate(u32 window, i32 degrees);
    u32 GetPendingFrames() override;
    virtual int DetachRenderer(u32 window);
    virtual int AttachRenderer(u32 window, HWND hwnd, bool forceGdi) = 0;
    virtual int SetRenderRange(u32 window, RenderRange range);

    // Deletes the decoder and every renderer and frees every picture buffer;
    // params, rotations and the raw-output settings stay.
    void Reset();

    const char* const tag;
    CVideoDecoder* decoder = nullptr;
    CVideoRenderer* renderers[kWindows] = {};
    VideoPlayerParams params = DefaultVideoPlayerParams();  // standard settings until Init takes the host's
    i32 rotations[kWindows] = {};
    bool rawEnabled = false;
    u32 rawMode = 0;  // VideoPictureFormat
    RawHook rawHook = nullptr;
    bool cscErrorLogged = false;
    WorkBuffer rawBuffer;
    u32 lastPitch = 0;
    i32 lastResult = VideoStatus::Failed;
    WorkBuffer yuv444Work;
    WorkBuffer bgrxWork;
    WorkBuffer i420Work;
    WorkBuffer nv12Work;
    u64 inputFrames = 0;
    u64 qpcDecoded = 0;
    // The picture size each renderer was initialised with. A window whose range
    // was changed since is skipped by the render stage until it is attached again,
    // so that no renderer gets a picture of another size than it expects.
    u32 rendererWidth[kWindows] = {};
    u32 rendererHeight[kWindows] = {};

protected:
    // The window's range when it is valid for the current picture, else null.
    const RenderRange* ValidRange(u32 window) const;
    // Logs "invalid range ..." and answers false for a range that fails the check.
    bool CheckRange(u32 window, const RenderRange& range, u32 width, u32 height, u32 chroma);

    // The shared steps of AttachRenderer around a player's renderer choice, which
    // stores an initialised renderer in the slot or answers its failure status.
    template <class Choose>
    int AttachWith(u32 window, HWND hwnd, Choose choose);

    // The record's listed windows, those before the first without a handle,
    // each logged once as "render range ..."; answers their number.
    u32 LogListedTargets(const VideoPlayerParams& record);
    // Init's renderers for the first listed windows in slot order: each range
    // is checked against the record, then make(window, hwnd, w, h) stores an
    // initialised renderer in the slot or answers false. Ok, or after a Reset
    // InvalidArgument for a range that fails the check and NotSupported for a
    // renderer that was not made.
    template <class Make>
    int InitRenderers(const VideoPlayerParams& record, u32 listed, Make make);

    // After a non-zero status of Decode: true when the player handled it and
    // InputFrame goes on with the time stamp and lastResult (else that status).
    virtual bool ContinueAfterDecodeStatus(int status);

    // The frame of OnDecodedFrame for a picture of params' size in format.
    void PicturePath(const u8* picture, u32 pitch, u32 format, int cscLogCode);
    // The render stage's work for one window with a renderer: prepare its picture
    // and render it. range is valid and matches the renderer's size.
    virtual int RenderWindow(u32 window, const RenderRange& range, const u8* picture, u32 pitch) = 0;
    // Whether a window takes part in the raw stage.
    virtual bool TakesPartInRaw(u32 window) const = 0;
    // Whether the raw stage handles pictures of this decoder format.
    virtual bool HandlesRawFormat(u32 format) const = 0;

    // The window's part of a picture in the decoder's own layout: the picture
    // itself when the range is the whole picture, else its crop into work (made
    // to hold bytes), with *pitch the crop's. Null when memory runs out.
    using CropFunction = bool (*)(const u8*, u32, u32, u8*, u32, u32, u32, u32);
    const u8* CropInto(WorkBuffer& work, u64 bytes, CropFunction crop, const u8* picture, u32* pitch,
                       const RenderRange& range);
    // The range's h rows of w 4-byte pixels into dst, rows w * 4 apart.
    static void CopyBgrxRange(const u8* picture, u32 pitch, const RenderRange& range, u8* dst);

    // Logs "failed to csc, %d" once between two Resets and answers PictureCscFailed.
    int CscFailed(int code);
    // Answers false (lastResult Failed, logged) when a buffer cannot be had.
    bool Ensure(WorkBuffer& buffer, u64 bytes);
    void DeleteRenderer(u32 window);

private:
    int RawPicture(u32 window, const RenderRange& range, const u8* picture, u32 pitch, u32 format,
                   int cscLogCode);
};

template <class Choose>
int CVideoPlayer::AttachWith(u32 window, HWND hwnd, Choose choose) {
    if (window >= kWindows) return VideoStatus::InvalidArgument;
    VideoRenderTarget& target = params.targets[window];
    if (target.hwnd != 0 || renderers[window] || !decoder) return VideoStatus::AttachRefused;
    // The range may never have been checked (a slot after the end of Init's list).
    if (!CheckRange(window, target.range, params.width, params.height, params.chroma))
        return VideoStatus::InvalidArgument;
    const u32 w = static_cast<u32>(target.range.x1 - target.range.x0);
    const u32 h = static_cast<u32>(target.range.y1 - target.range.y0);
    const int chosen = choose(w, h);
    if (chosen != VideoStatus::Ok || !renderers[window]) {
        DeleteRenderer(window);
        return chosen != VideoStatus::Ok ? chosen : VideoStatus::RenderFailed;
    }
    if (rotations[window] != 0 && !renderers[window]->SetRotation(rotations[window])) {
        DeleteRenderer(window);
        return VideoStatus::RenderScaleFailed;
    }
    rendererWidth[window] = w;
    rendererHeight[window] = h;
    target.hwnd = static_cast<u32>(reinterpret_cast<std::uintptr_t>(hwnd));
    return VideoStatus::Ok;
}

template <class Make>
int CVideoPlayer::InitRenderers(const VideoPlayerParams& record, u32 listed, Make make) {
    for (u32 i = 0; i < listed; ++i) {
        const RenderRange& r = record.targets[i].range;
        if (!CheckRange(i, r, record.width, record.height, record.chroma)) {
            Reset();
            return VideoStatus::InvalidArgument;
        }
        const u32 w = static_cast<u32>(r.x1 - r.x0), h = static_cast<u32>(r.y1 - r.y0);
        const HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(record.targets[i].hwnd));
        if (!make(i, hwnd, w, h)) {
            Reset();
            return VideoStatus::NotSupported;
        }
        rendererWidth[i] = w;
        rendererHeight[i] = h;
    }
    return VideoStatus::Ok;
}
