#pragma once
// The encode API's own types and function list, from the maker's header as
// Debian packages it. The platform's GUID is the one COM type the header would
// otherwise declare a second time.
#include "ComBase.h"

#ifndef GUID_DEFINED
#define GUID_DEFINED
#endif
#include <ffnvcodec/nvEncodeAPI.h>
