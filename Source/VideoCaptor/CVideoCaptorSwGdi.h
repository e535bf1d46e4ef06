#pragma once
// Captures every selected monitor with GDI into one bitmap spanning them all,
// draws the cursor, stretches the result to the output size and hands it over
// as BGRx whatever the display's depth (16, 24 or 32 bits). Each Capture
// delivers a full picture; it never answers NoNewFrame.
#include <vector>

#include "VideoCaptor/CVideoCaptorSw.h"

class CVideoCaptorSwGdi : public CVideoCaptorSw {
public:
    // mode is the source's CaptureBltMode: it decides whether the monitor blits
    // take layered windows along (CAPTUREBLT).
    CVideoCaptorSwGdi(CVideoObject* owner, u32 mode);
    ~CVideoCaptorSwGdi() override;

    // Desktop DC, memory DC and the capture bitmap (and the pair for scaling
    // when dstWidth differs from srcWidth); Ok or CaptureFailed.
    i32 InitFromOutputs(const std::vector<VideoOutputInfo>& outputs, RECT bounds, u32 srcWidth, u32 srcHeight,
                        u32 dstWidth, u32 dstHeight) override;
    // Ok, CaptureFailed or ConversionFailed.
    i32 Capture(u8* dst, const StopFlag* stop) override;

    u8* convBuffer = nullptr;  // receives 16-bit bitmap bits; owned
    u32 convBufferSize = 0;

private:
    i32 FailInit(const char* message);
    // The picture's bits at its depth into dst as BGRx.
    i32 ReadPicture(HBITMAP picture, u8* dst);
};

// Whether desktop composition is on, asked of "Dwmapi.dll" at run time; a
// missing library or function counts as off.
bool DesktopCompositionEnabled();
