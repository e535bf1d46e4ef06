/*
 * Keeps one process-wide pair of creation functions, starting with the standard hardware and
 * software classes. The create functions return objects made with new, so ownership passes to the
 * caller.
 */
#include "Interface/VideoObjectFactory.h"

#include "VideoPlayer/CVideoPlayerHw.h"
#include "VideoPlayer/CVideoPlayerSw.h"
#include "VideoSource/CVideoSourceHw.h"
#include "VideoSource/CVideoSourceSw.h"

namespace {

CVideoSource* NewStandardSource(u32 key, bool isSoftware) {
    if (isSoftware) return new CVideoSourceSw(key);
    return new CVideoSourceHw(key);
}

CVideoPlayer* NewStandardPlayer(u32 key, bool isSoftware) {
    if (isSoftware) return new CVideoPlayerSw(key);
    return new CVideoPlayerHw(key);
}

VideoObjectFactory g_factory = VideoObjectFactory::Standard();

}  // namespace

VideoObjectFactory VideoObjectFactory::Standard() { return {&NewStandardSource, &NewStandardPlayer}; }

// Returns a reference to the shared factory, so a later replacement shows through it.
const VideoObjectFactory& CurrentVideoObjectFactory() { return g_factory; }

// The old pair is copied before the overwrite, which lets a test put it back afterwards.
VideoObjectFactory SetVideoObjectFactory(const VideoObjectFactory& factory) {
    VideoObjectFactory previous = g_factory;
    g_factory = factory;
    return previous;
}
