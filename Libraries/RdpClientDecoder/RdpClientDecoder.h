#pragma once
// The graphics decoder library that the engine loads by file name
// (RdpClientDecoder.dll, beside the host executable).
//
// Each message handed to rdp_gfx_decoder_data_update is one graphics-pipeline
// channel message: segmented data (RDP_SEGMENTED_DATA) whose segments are RDP8
// bulk-encoded, together holding a run of graphics PDUs (RDPGFX_HEADER + body).
// The library keeps the surfaces and the graphics output; at every end-frame it
// composes the mapped surfaces into the output and hands the output picture to
// the frame callback, on the calling thread, before the call returns.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The picture: width x height 32-bit pixels, bytes B, G, R, x (x is 0xFF), rows
// of width x 4 bytes one after another. frameId is the end-frame's frame id.
// The picture is valid only during the call. The result is not read.
typedef int32_t (*RdpFrameCallback)(void* user, uint32_t width, uint32_t height, uint32_t frameId,
                                    const uint8_t* picture);

typedef struct RdpDecoderCreateParams {
    void* user;                      // handed back as the callback's first argument
    uint32_t width;                  // size of the graphics output until a reset-graphics changes it
    uint32_t height;
    RdpFrameCallback frameCallback;  // required
} RdpDecoderCreateParams;

// Results of rdp_gfx_decoder_data_update.
enum {
    RDP_GFX_OK = 0,
    RDP_GFX_ERROR_ARGUMENT = 1,     // null handle, null data, empty message
    RDP_GFX_ERROR_MALFORMED = 2,    // truncated or overrunning segment or PDU, bad field value
    RDP_GFX_ERROR_BULK = 3,         // the bulk decompressor refused a segment
    RDP_GFX_ERROR_UNSUPPORTED = 4,  // a PDU, codec or pixel format this library does not handle
    RDP_GFX_ERROR_STATE = 5,        // unknown or duplicate surface, rectangle outside it, frame mismatch
    RDP_GFX_ERROR_LIMIT = 6,        // a size beyond what the library holds, or no memory
    RDP_GFX_ERROR_CODEC = 7         // the codec refused the bitmap data
};

// Largest width and height of the output and of a surface.
#define RDP_GFX_MAX_SIDE 16384u

// Null when params is null, the callback is missing or the size is 0 or above
// RDP_GFX_MAX_SIDE on a side.
void* rdp_gfx_decoder_create(const RdpDecoderCreateParams* params);
int32_t rdp_gfx_decoder_data_update(void* handle, const uint8_t* data, uint32_t size);
void rdp_gfx_decoder_destroy(void* handle);

#ifdef __cplusplus
}
#endif
