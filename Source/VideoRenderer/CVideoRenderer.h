#pragma once
// Base of the renderers. The function table reads type.
#include "Interface/VcTypes.h"

class CVideoRenderer {
public:
    virtual ~CVideoRenderer() = 0;

    u32 type = 0;  // RendererType
};

inline CVideoRenderer::~CVideoRenderer() = default;
