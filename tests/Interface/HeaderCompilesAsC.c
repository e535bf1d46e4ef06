/* The public header is also a C header: this file only has to compile. */
#include "DoZevivArerAz.h"

int VcHeaderCheck(VcInterface* vc, CVideoSource* source) {
    VideoSourceParams params = {0};
    params.adapterId = SpecialAdapterId_Software;
    return vc->VcCreateSource(7, &params, &source) == VideoStatus_Ok;
}
