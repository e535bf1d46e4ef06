#pragma once
// The platform's multithread-protection switch of a Direct3D immediate context
// ("ID3D11DeviceContext::QueryInterface(ID3D10Multithread)"). With protection on,
// the runtime serialises the context's calls, so a codec engine that uses the
// device from its own threads can share it with the thread that draws.
// The stand-in layer's context does not answer it yet; a context that does is
// handed in by whoever needs one.
#include "ComBase.h"
#include "WinTypes.h"

struct ID3D10Multithread : IUnknown {
    VC_COM_INTERFACE(ID3D10Multithread, IUnknown, 0x3040);
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    // Answers whether protection was on before.
    virtual BOOL SetMultithreadProtected(BOOL protect) = 0;
    virtual BOOL GetMultithreadProtected() = 0;
};
