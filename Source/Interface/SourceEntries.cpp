/*
 * Exposes a CVideoSource through free functions that answer a status. Operations go through Flag,
 * which maps their true or false to Ok or Failed, and values go through Query, which writes them
 * to the caller's pointer. In both helpers the null checks come first and the access to the source
 * runs inside GuardEntry with Failed as fallback.
 */
#include "Interface/SourceEntries.h"

#include "Interface/EntryGuard.h"
#include "VideoSource/CVideoSource.h"

namespace {

// A source operation answering true or false: Ok or Failed.
template <class Operation>
i32 Flag(CVideoSource* source, Operation operation) {
    // The lambda below dereferences source, so null has to be turned away here.
    if (!source) return VideoStatus::InvalidArgument;
    return GuardEntry<i32>(VideoStatus::Failed,
                           [&] { return operation(*source) ? VideoStatus::Ok : VideoStatus::Failed; });
}

// A value of the source into *value.
template <class Read>
i32 Query(CVideoSource* source, u32* value, Read read) {
    // A refused call writes nothing to *value.
    if (!source || !value) return VideoStatus::InvalidArgument;
    return GuardEntry<i32>(VideoStatus::Failed, [&] {
        *value = read(*source);
        // Reached only after the read has returned and its result is stored, so Ok means that
        // *value is filled.
        return VideoStatus::Ok;
    });
}

}  // namespace

i32 VcSourceStart(CVideoSource* source) {
    return Flag(source, [](CVideoSource& s) { return s.Start(); });
}

i32 VcSourceGetCaptureWidth(CVideoSource* source, u32* value) {
    return Query(source, value, [](CVideoSource& s) { return s.captureWidth; });
}

i32 VcSourceGetCaptureHeight(CVideoSource* source, u32* value) {
    return Query(source, value, [](CVideoSource& s) { return s.captureHeight; });
}

i32 VcSourceGetOutputWidth(CVideoSource* source, u32* value) {
    return Query(source, value, [](CVideoSource& s) { return s.outputWidth; });
}

i32 VcSourceGetOutputHeight(CVideoSource* source, u32* value) {
    return Query(source, value, [](CVideoSource& s) { return s.outputHeight; });
}

i32 VcSourceForceKeyFrame(CVideoSource* source) {
    return Flag(source, [](CVideoSource& s) { return s.ForceKeyFrame(); });
}

i32 VcSourceShowCursor(CVideoSource* source, bool show) {
    return Flag(source, [show](CVideoSource& s) { return s.ShowCursor(show); });
}

// This entry and the next call a method of the source, while the size entries above read a field
// directly.
i32 VcSourceGetCaptorType(CVideoSource* source, u32* value) {
    return Query(source, value, [](CVideoSource& s) { return s.GetCaptorType(); });
}

i32 VcSourceGetEncoderType(CVideoSource* source, u32* value) {
    return Query(source, value, [](CVideoSource& s) { return s.GetEncoderType(); });
}
