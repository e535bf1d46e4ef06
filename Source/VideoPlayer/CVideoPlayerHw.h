#pragma once
// The hardware player (an adapter of the adapter list): decodes with the
// hardware decoder of the adapter's GPU maker and shows each window through a
// Direct3D 11 swap chain on that adapter. It can first prove that the GPU
// decodes at 4K with the test streams the library carries; a player made with
// a picture size of 0 runs only that test.
#include "VideoPlayer/CVideoPlayer.h"

class CVideoPlayerHw : public CVideoPlayer {
public:
    explicit CVideoPlayerHw(u32 key);
    ~CVideoPlayerHw() override;

    // 0, Failed, InvalidArgument, NotSupported, Decode4KUnsupported or the
    // decoder's Open status.
    int Init(const VideoPlayerParams* params) override;
    // 0, -3, RenderFailed, RenderScaleFailed or AttachRefused.
    int AttachRenderer(u32 window, HWND hwnd, bool forceGdi) override;
    void OnDecodedFrame(const u8* picture, u32 pitch) override;

    // Whether the GPU decodes the test stream of the record's codec and chroma.
    bool Test4KDecode(const VideoPlayerParams& params, const VideoAdapterInfo& adapter);

protected:
    int RenderWindow(u32 window, const RenderRange& range, const u8* picture, u32 pitch) override;
    // Every window with a range takes part, with or without a renderer.
    bool TakesPartInRaw(u32) const override { return true; }
    bool HandlesRawFormat(u32 format) const override;

private:
    // The decoder of the adapter's maker, or null (*known false for a maker
    // without one).
    CVideoDecoder* NewDecoder(u32 vendorId, bool* known);
    // Makes, initialises and stores the window's renderer; false with the slot empty.
    bool MakeRenderer(u32 window, HWND hwnd, u32 w, u32 h, u32 chroma, u32 adapterIndex, u32 vendorKind);
};
