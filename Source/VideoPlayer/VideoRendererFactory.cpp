#include "VideoPlayer/VideoRendererFactory.h"

namespace {

// Neither renderer is part of the engine yet.
CVideoRenderer* NoD3d11Renderer(const CVideoObject*, u32, u32) { return nullptr; }
CVideoRenderer* NoGdiRenderer(const CVideoObject*) { return nullptr; }

VideoRendererFactory g_factory = VideoRendererFactory::Standard();

}  // namespace

VideoRendererFactory VideoRendererFactory::Standard() { return {&NoD3d11Renderer, &NoGdiRenderer}; }

const VideoRendererFactory& CurrentVideoRendererFactory() { return g_factory; }

VideoRendererFactory SetVideoRendererFactory(const VideoRendererFactory& factory) {
    VideoRendererFactory previous = g_factory;
    g_factory = factory;
    return previous;
}
