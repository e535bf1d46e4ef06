/*
 * Copies the encoded bytes when built and frees them when destroyed, so the caller's buffer is not
 * needed afterwards.
 */
#include "VideoSource/CVideoFrame.h"

#include <cstring>

CVideoFrame::CVideoFrame(const u8* data, u32 size, u64 tStart, u64 tInput, u64 tHandoff, i32 qp)
    : tStart(tStart), tInput(tInput), tHandoff(tHandoff), qp(qp) {
    if (!data || size == 0) return;
    this->data = new u8[size];
    std::memcpy(this->data, data, size);
    this->size = size;
}

CVideoFrame::~CVideoFrame() { delete[] data; }
