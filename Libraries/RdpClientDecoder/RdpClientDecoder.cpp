// The library's entry points: C linkage, the only symbols it exports.
#include "RdpClientDecoder.h"

#include <new>

#include "RdpGfxClient.h"

#define RDP_EXPORT __attribute__((visibility("default")))

extern "C" RDP_EXPORT void* rdp_gfx_decoder_create(const RdpDecoderCreateParams* params) {
    if (!params || !params->frameCallback) return nullptr;
    // With nothrow a failed allocation becomes a null result instead of an exception crossing the
    // C boundary.
    RdpGfxClient* client = new (std::nothrow) RdpGfxClient(params->user, params->frameCallback);
    if (!client) return nullptr;
    if (!client->Init(params->width, params->height)) {
        delete client;
        return nullptr;
    }
    return client;
}

extern "C" RDP_EXPORT int32_t rdp_gfx_decoder_data_update(void* handle, const uint8_t* data, uint32_t size) {
    // Only the handle is checked here; null or empty data is refused by Update with the same code.
    if (!handle) return RDP_GFX_ERROR_ARGUMENT;
    return static_cast<RdpGfxClient*>(handle)->Update(data, size);
}

// Deleting null does nothing, so a null handle is accepted.
extern "C" RDP_EXPORT void rdp_gfx_decoder_destroy(void* handle) { delete static_cast<RdpGfxClient*>(handle); }
