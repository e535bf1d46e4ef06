/*
 * Each check turns a bad record into a status plus a log line under the source's tag; the null
 * check goes first, as the other takes a reference.
 */
#include "VideoSource/SourceInit.h"

#include "Interface/VideoLog.h"

i32 CheckParamsGiven(const CVideoSource& source, const VideoSourceParams* params) {
    if (params) return VideoStatus::Ok;
    VideoLog(&source, source.tag, "no param");
    return VideoStatus::InvalidArgument;
}

i32 CheckMinFrameRate(const CVideoSource& source, const VideoSourceParams& params) {
    if (params.minFrameRate != 0) return VideoStatus::Ok;
    VideoLog(&source, source.tag, "invalid min frame rate, %u", params.minFrameRate);
    return VideoStatus::InvalidArgument;
}
