#pragma once
// The NVIDIA encode and decode API from Debian's package of its headers
// (libffmpeg-nvenc-dev), read over the platform's own GUID type so that both
// sides of the API agree on it.
#include "ComBase.h"

#ifndef GUID_DEFINED
#define GUID_DEFINED
#endif
#include <ffnvcodec/nvEncodeAPI.h>
#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_cuviddec.h>
#include <ffnvcodec/dynlink_nvcuvid.h>
