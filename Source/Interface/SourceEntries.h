/*
 * Declares the source entries: each takes the source first and answers a status, with any value
 * returned through a u32 pointer that must not be null.
 */
#pragma once
// Slots 12 to 18, 20 and 21: drive and query a source.
#include "DoZevivArerAz.h"
#include "Interface/VcTypes.h"

i32 VcSourceStart(CVideoSource* source);
i32 VcSourceGetCaptureWidth(CVideoSource* source, u32* value);
i32 VcSourceGetCaptureHeight(CVideoSource* source, u32* value);
i32 VcSourceGetOutputWidth(CVideoSource* source, u32* value);
i32 VcSourceGetOutputHeight(CVideoSource* source, u32* value);
i32 VcSourceForceKeyFrame(CVideoSource* source);
i32 VcSourceShowCursor(CVideoSource* source, bool show);
i32 VcSourceGetCaptorType(CVideoSource* source, u32* value);
i32 VcSourceGetEncoderType(CVideoSource* source, u32* value);
