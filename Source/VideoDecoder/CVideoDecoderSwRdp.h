#pragma once
// The RDP graphics stream decoder over the decoder library that lies beside
// the host's executable. The library hands each finished picture back as BGRx
// through a callback inside the data call; it is reported as packed I420
// (pitch width). A picture of another size is not reported: the decoder adopts
// the size and Decode answers SizeChanged.
#include "RdpClientDecoder.h"
#include "VideoDecoder/CVideoDecoder.h"
#include "WinLoader.h"

class CVideoDecoderSwRdp : public CVideoDecoder {
public:
    CVideoDecoderSwRdp(CVideoObject* owner, IVideoDecoderEvent* sink);
    ~CVideoDecoderSwRdp() override;

    // Ok or DecodeFailed (closed afterwards). Codec Rdp with chroma 4:2:0 only.
    int Open(const VideoDecoderParams* params) override;
    // Ok, DecodeFailed or SizeChanged; every picture of the message is reported.
    int Decode(const u8* data, u32 size) override;
    // The library's frame callback; user is the decoder. Answers 0.
    static i32 OnRdpFrame(void* user, u32 width, u32 height, u32 frameId, const u8* picture);
    // Destroys the instance, unloads the library and frees the picture.
    void Close();

    HMODULE rdpModule = nullptr;
    decltype(&rdp_gfx_decoder_create) rdpCreate = nullptr;
    decltype(&rdp_gfx_decoder_data_update) rdpDataUpdate = nullptr;
    decltype(&rdp_gfx_decoder_destroy) rdpDestroy = nullptr;
    void* rdpHandle = nullptr;
    u8* i420Buffer = nullptr;  // width x height x 3 / 2, array new at the first picture of the size
    i32 frameStatus = 0;       // the callbacks' verdict during the current Decode

private:
    void OnFrame(u32 w, u32 h, const u8* picture);
};
