#pragma once
// One encoded frame on its way from the encode thread to the delivery thread:
// its own copy of the bytes and the time stamps of its way.
#include "Interface/VcTypes.h"

class CVideoFrame {
public:
    // Copies size bytes of data; holds nothing when size is 0 (or data null).
    CVideoFrame(const u8* data, u32 size, u64 tStart, u64 tInput, u64 tHandoff, i32 qp);
    CVideoFrame(const CVideoFrame&) = delete;
    CVideoFrame& operator=(const CVideoFrame&) = delete;
    virtual ~CVideoFrame();

    u8* data = nullptr;
    u32 size = 0;
    u64 tStart;    // counter when the encoder began the step
    u64 tInput;    // counter when the encoder had its input picture
    u64 tHandoff;  // counter when the frame was offered to the slot
    i32 qp;        // -1 when the encoder gives none
};
