#pragma once
// Where the Quick Sync encoder and decoder get their libmfx objects. libmfx's
// own wrapper classes (MFXVideoSession, MFXVideoENCODE, MFXVideoDECODE) reach
// the library through virtual operations, so whoever makes the objects decides
// what answers the calls: the library itself, or another implementation of the
// same operations (a simulated session on a machine without the GPU).
#include <mfxvideo++.h>

class IMfxLibrary {
public:
    virtual ~IMfxLibrary() = default;
    // A session that is not open yet; the caller owns it.
    virtual MFXVideoSession* NewSession() = 0;
    // An encoder or decoder on an open session; the caller owns it and deletes it
    // before the session.
    virtual MFXVideoENCODE* NewEncode(MFXVideoSession& session) = 0;
    virtual MFXVideoDECODE* NewDecode(MFXVideoSession& session) = 0;
};

// The objects of the real library (the dispatcher locates the runtime).
IMfxLibrary& RealMfxLibrary();
