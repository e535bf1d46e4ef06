// The library's one exported function.
#include "DoZevivArerAz.h"
#include "Interface/FunctionTable.h"

extern "C" __attribute__((visibility("default"))) VcInterface* QvvcGetInterface(void) { return VcBuildInterface(); }
