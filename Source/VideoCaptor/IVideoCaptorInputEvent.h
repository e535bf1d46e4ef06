#pragma once
// A captor's event report to its source. No captor calls it.
#include "Interface/VcTypes.h"

class IVideoCaptorInputEvent {
public:
    virtual ~IVideoCaptorInputEvent() = default;
    virtual bool OnCaptorEvent(i32 code) = 0;
};
