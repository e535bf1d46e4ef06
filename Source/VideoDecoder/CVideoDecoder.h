#pragma once
// Base of the decoders. The function table reads type and the size of the last
// size change.
#include "Interface/VcTypes.h"

class CVideoDecoder {
public:
    virtual ~CVideoDecoder() = 0;

    u32 type = 0;  // DecoderType
    u32 changedWidth = 0;
    u32 changedHeight = 0;
};

inline CVideoDecoder::~CVideoDecoder() = default;
