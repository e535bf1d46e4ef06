/*
 * Keeps one process-wide pair of functions that make renderers; players read it at each creation,
 * so a replacement affects later renderers and not existing ones.
 */
#include "VideoPlayer/VideoRendererFactory.h"

#include "VideoRenderer/CVideoRendererHwD3d11.h"
#include "VideoRenderer/CVideoRendererSwGdi.h"

namespace {

CVideoRenderer* NewD3d11Renderer(const CVideoObject* owner, u32 adapterIndex, u32 vendorKind) {
    return new CVideoRendererHwD3d11(owner, adapterIndex, vendorKind);
}
CVideoRenderer* NewGdiRenderer(const CVideoObject* owner) { return new CVideoRendererSwGdi(owner); }

VideoRendererFactory g_factory = VideoRendererFactory::Standard();

}  // namespace

VideoRendererFactory VideoRendererFactory::Standard() { return {&NewD3d11Renderer, &NewGdiRenderer}; }

const VideoRendererFactory& CurrentVideoRendererFactory() { return g_factory; }

VideoRendererFactory SetVideoRendererFactory(const VideoRendererFactory& factory) {
    // Copied before the overwrite, because a reference from CurrentVideoRendererFactory would
    // already show the new functions.
    VideoRendererFactory previous = g_factory;
    g_factory = factory;
    return previous;
}
