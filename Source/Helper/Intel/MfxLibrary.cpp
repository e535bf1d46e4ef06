/*
 * Creates libmfx's wrapper objects on the heap for the caller to own, through one stateless
 * factory that is constructed on the first call of RealMfxLibrary.
 */
#include "Helper/Intel/MfxLibrary.h"

namespace {

class RealLibrary final : public IMfxLibrary {
public:
    MFXVideoSession* NewSession() override { return new MFXVideoSession(); }
    MFXVideoENCODE* NewEncode(MFXVideoSession& session) override { return new MFXVideoENCODE(session); }
    MFXVideoDECODE* NewDecode(MFXVideoSession& session) override { return new MFXVideoDECODE(session); }
};

}  // namespace

IMfxLibrary& RealMfxLibrary() {
    static RealLibrary library;
    return library;
}
