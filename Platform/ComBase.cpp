/*
 * Holds one atomic total shared by all ComObject instantiations, whatever their interfaces.
 */
#include "ComBase.h"

namespace {
std::atomic<long> g_liveObjects{0};
}

long ComLiveObjects() { return g_liveObjects.load(); }

namespace com_detail {
void AddLiveObject(int delta) { g_liveObjects += delta; }
}  // namespace com_detail
