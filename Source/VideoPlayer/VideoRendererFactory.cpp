#include "VideoPlayer/VideoRendererFactory.h"

#include "VideoRenderer/CVideoRendererSwGdi.h"

namespace {

// The Direct3D 11 renderer is not part of the engine yet.
CVideoRenderer* NoD3d11Renderer(const CVideoObject*, u32, u32) { return nullptr; }
CVideoRenderer* NewGdiRenderer(const CVideoObject* owner) { return new CVideoRendererSwGdi(owner); }

VideoRendererFactory g_factory = VideoRendererFactory::Standard();

}  // namespace

VideoRendererFactory VideoRendererFactory::Standard() { return {&NoD3d11Renderer, &NewGdiRenderer}; }

const VideoRendererFactory& CurrentVideoRendererFactory() { return g_factory; }

VideoRendererFactory SetVideoRendererFactory(const VideoRendererFactory& factory) {
    VideoRendererFactory previous = g_factory;
    g_factory = factory;
    return previous;
}
