#pragma once
// Shows decoded pictures in a host window through GDI, on the CPU: each picture
// becomes a bitmap in the display's depth (16 or 32 bits), turned by the
// window's rotation, fitted into the client area with its aspect kept and
// centred on black in a client-sized back bitmap, which is copied to the
// window. Logs under "RendrSwGdi"; every failure names the step it happened at.
#include "VideoRenderer/CVideoRenderer.h"
#include "WinGdi.h"

class CVideoRendererSwGdi : public CVideoRenderer {
public:
    explicit CVideoRendererSwGdi(const CVideoObject* owner);
    ~CVideoRendererSwGdi() override;

    // Pictures of inputFormat I420 (1) or Bgrx (2).
    bool Init(HWND hwnd, u32 width, u32 height, u32 chroma, u32 inputFormat) override;
    // 0, or RenderFailed (-400): a null picture, an unknown format, a failed
    // conversion or a failed paint.
    int Render(const u8* picture, u32 pitch) override;
    // Repaints for the window's client size; always true.
    bool Resize() override;
    // 0, 90, 180 or 270 (any other angle is refused with false) and a repaint.
    bool SetRotation(i32 degrees) override;

    HDC windowDc = nullptr;
    HDC backDc = nullptr;
    HBITMAP backBitmap = nullptr;
    HGDIOBJ backDcOldObject = nullptr;
    HDC pictureDc = nullptr;
    HBITMAP pictureBitmap = nullptr;
    HGDIOBJ pictureDcOldObject = nullptr;
    i32 bitsPerPixel = 32;
    u8* pixels = nullptr;         // width x height converted pixels, rows packed
    u8* rotatedPixels = nullptr;  // the same size, turned; while rotation is not 0
    u8* bgrRow = nullptr;         // one row of B, G, R bytes: BGRx pictures at 16 bits pass through it
    u8 logDecodedColour = 1;

private:
    void Release();
    // Mutex held.
    bool Paint(bool sizeChanged, bool rotationChanged);
    // CreateCompatibleDC of windowDc, once more on a fresh window DC when it fails.
    HDC CompatibleDc(int firstCode, int secondCode);
    void Turn();
    u64 PictureBytes() const;
    void Unselect(HDC& dc, HGDIOBJ& oldObject);
};
