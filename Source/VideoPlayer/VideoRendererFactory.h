#pragma once
// Builds the renderers of the software player: a Direct3D 11 renderer on one
// adapter, or a GDI renderer. A null answer means the kind is not available in
// this build; the player then treats that renderer as one that failed to
// initialise. Tests replace the factory to drive the player with renderers of
// their own.
#include "Interface/CVideoObject.h"
#include "VideoRenderer/CVideoRenderer.h"

struct VideoRendererFactory {
    CVideoRenderer* (*newD3d11)(const CVideoObject* owner, u32 adapterIndex, u32 vendorKind);
    CVideoRenderer* (*newGdi)(const CVideoObject* owner);

    // The engine's own renderers.
    static VideoRendererFactory Standard();
};

const VideoRendererFactory& CurrentVideoRendererFactory();
// Answers the factory it replaces. Change it only while no player attaches a window.
VideoRendererFactory SetVideoRendererFactory(const VideoRendererFactory& factory);
