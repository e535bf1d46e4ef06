#pragma once
// Base of the renderers. A player owns one renderer per attached window: it
// initialises it with the size and layout of the pictures it will hand over (the
// window's range, already cropped), renders every decoded picture, resizes it
// when the host reports a new window size and rotates it when the host rotates
// the window. Every operation of a renderer takes its mutex. The function table
// reads type.
#include <mutex>

#include "Interface/CVideoObject.h"
#include "Interface/VcTypes.h"
#include "WinTypes.h"

class CVideoRenderer {
public:
    CVideoRenderer(u32 type, const CVideoObject* owner) : type(type), owner(owner) {}
    CVideoRenderer(const CVideoRenderer&) = delete;
    CVideoRenderer& operator=(const CVideoRenderer&) = delete;
    virtual ~CVideoRenderer() = default;

    // Pictures of width x height in inputFormat (VideoPictureFormat) of a stream
    // of the given chroma (VideoChroma). False on any failure, holding nothing.
    virtual bool Init(HWND hwnd, u32 width, u32 height, u32 chroma, u32 inputFormat) = 0;
    // Shows one picture (a null picture shows the last one again); a VideoStatus.
    virtual int Render(const u8* picture, u32 pitch) = 0;
    // Follows the window's new client size.
    virtual bool Resize() = 0;
    // 0, 90, 180 or 270 degrees; what else it takes is the renderer's choice.
    virtual bool SetRotation(i32 degrees) = 0;

    const u32 type;  // RendererType
    const CVideoObject* const owner;
    std::mutex mutex;
    HWND window = nullptr;
    u32 width = 0;
    u32 height = 0;
    u32 chroma = 0;       // VideoChroma
    u32 inputFormat = 0;  // VideoPictureFormat
    RECT clientRect{};
    i32 rotation = 0;
};
