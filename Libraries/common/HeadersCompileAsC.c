/* The encoder libraries' headers are C headers too, and their record layouts
 * hold at both pointer widths: compiling this file (also with -m32) is the
 * check. */
#include "Rev264AduvizaVev.h"
#include "di264.h"

int vc_swenc_headers_compile_as_c(void) { return (int)sizeof(Di264Config) + (int)sizeof(Qvx264Config); }
