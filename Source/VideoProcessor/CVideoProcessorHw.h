#pragma once
// One Direct3D 11 video processor doing one job on the GPU: a colour
// conversion between two formats at one size, or a scaling and/or a rotation
// by a right angle within one format. It owns an input and an output texture:
// the user copies a picture into inputTexture, calls Process and reads the
// result from outputTexture.
//
// Logs through VideoLog with the tag "VProcHw" on behalf of its owner. Used by
// one thread at a time, on the immediate context of the user's device, which
// the user keeps alive for the object's lifetime.
#include "D3d11.h"
#include "Interface/CVideoObject.h"
#include "VideoProcessor/VideoProcessorSettings.h"

class CVideoProcessorHw {
public:
    CVideoProcessorHw(const CVideoObject* owner, ID3D11Device* device) : owner(owner), device(device) {}
    CVideoProcessorHw(const CVideoProcessorHw&) = delete;
    CVideoProcessorHw& operator=(const CVideoProcessorHw&) = delete;
    virtual ~CVideoProcessorHw() { Release(); }

    // Builds processor, textures and views for the job; a second Create first
    // releases everything of the first. On false the object is left empty.
    bool Create(const VideoProcessorSettings* settings);
    // One blit of the whole input texture into the output texture. False,
    // without a log line, before a successful Create.
    bool Process();
    // Releases everything but the device.
    void Release();

    const CVideoObject* owner;               // log lines go to its key
    ID3D11Device* device;                    // the user's; not released
    ID3D11VideoDevice* videoDevice = nullptr;
    ID3D11VideoContext* videoContext = nullptr;  // of the device's immediate context
    ID3D11VideoProcessorEnumerator* enumerator = nullptr;
    ID3D11VideoProcessor* processor = nullptr;
    ID3D11Texture2D* inputTexture = nullptr;   // the user writes into it
    ID3D11Texture2D* outputTexture = nullptr;  // the user reads from it
    ID3D11VideoProcessorInputView* inputView = nullptr;
    ID3D11VideoProcessorOutputView* outputView = nullptr;
    VideoProcessorSettings settings;  // of the last successful Create

private:
    bool Build(const VideoProcessorSettings& s, bool csc);
};
