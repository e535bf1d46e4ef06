#pragma once
// Checks of the host's record that both sources' Init make.
#include "DoZevivArerAz.h"
#include "VideoSource/CVideoSource.h"

// InvalidArgument with "no param" for a null record, else Ok.
i32 CheckParamsGiven(const CVideoSource& source, const VideoSourceParams* params);
// InvalidArgument with its log line for a minimum frame rate of 0, which would
// leave no interval between pictures; else Ok. Part of the record checks that
// come after the codec and capture-type checks.
i32 CheckMinFrameRate(const CVideoSource& source, const VideoSourceParams& params);
