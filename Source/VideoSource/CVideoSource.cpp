#include "VideoSource/CVideoSource.h"

CVideoSource::CVideoSource(u32 key, const char* tag, bool isSoftware)
    : CVideoObject(key), tag(tag), isSoftware(isSoftware) {}

void CVideoSource::OnEncoderEvent(i32 code) {
    if (eventHook) eventHook(this, code);
}

bool CVideoSource::OnCaptorEvent(i32 code) { return captorEventHook ? captorEventHook(this, code) : false; }
