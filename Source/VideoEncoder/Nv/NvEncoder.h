#pragma once
// An encode session of the GPU's encoder engine, reached through the encode
// API's function list that the driver's library hands out. The session keeps a
// ring of slots (input resource, its mapping while a picture is in flight,
// output bitstream and, in asynchronous mode, a completion event); a derived
// class supplies the input resources of its device kind. Failures are thrown
// as NVENCException.
//
// Asynchronous mode is on when the device has the capability: the driver
// signals each slot's event once its picture is encoded, and the outputs are
// collected after waiting on it.
#include <stdexcept>
#include <string>
#include <vector>

#include "Interface/VcTypes.h"
#include "VideoEncoder/Nv/NvEncodeApi.h"
#include "WinTypes.h"

class NVENCException : public std::exception {
public:
    NVENCException(const std::string& message, NVENCSTATUS status);
    const char* what() const noexcept override { return text_.c_str(); }
    NVENCSTATUS GetErrorCode() const { return status_; }

private:
    std::string text_;
    NVENCSTATUS status_;
};

// The input of one slot: the resource the caller fills before EncodeFrame.
struct NvEncInputFrame {
    void* inputPtr = nullptr;
    NV_ENC_BUFFER_FORMAT bufferFormat = NV_ENC_BUFFER_FORMAT_UNDEFINED;
};

class NvEncoder {
public:
    NvEncoder(const NvEncoder&) = delete;
    NvEncoder& operator=(const NvEncoder&) = delete;
    // Ends the session if DestroyEncoder was not called.
    virtual ~NvEncoder();

    // Fills the initialisation record and the configuration it points to with
    // the defaults of preset and tuning for the session's picture size, the
    // asynchronous mode as the device supports it; the caller edits them
    // before CreateEncoder.
    void CreateDefaultEncoderParams(NV_ENC_INITIALIZE_PARAMS* params, GUID codec, GUID preset,
                                    NV_ENC_TUNING_INFO tuning);
    // The driver's answer for one capability of a codec; 0 when it gives none.
    int GetCapabilityValue(GUID codec, NV_ENC_CAPS capability);
    // Initialises the encoder and builds the ring (with an event per slot
    // when the record asks for asynchronous mode).
    void CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* params);
    // Ends the session and frees the ring; never throws.
    void DestroyEncoder();
    // The input of slot (pictures sent modulo the ring's size).
    const NvEncInputFrame* GetNextInputFrame();
    // Submits the next slot's input; packets receives every output that is
    // due (one per picture, after the session's output delay) and packetQp
    // one entry per packet, its picture's average QP.
    void EncodeFrame(std::vector<std::vector<u8>>& packets, std::vector<i32>& packetQp,
                     NV_ENC_PIC_PARAMS* picParams = nullptr);

    u32 GetEncoderBufferCount() const { return bufferCount_; }
    u32 GetOutputDelay() const { return outputDelay_; }
    bool IsAsync() const { return async_; }
    // How long an output is waited for in asynchronous mode.
    static constexpr u32 kCompletionTimeoutMs = 20000;

protected:
    // Loads the encode API and opens a session on device; throws on failure.
    NvEncoder(NV_ENC_DEVICE_TYPE deviceType, void* device, u32 width, u32 height, NV_ENC_BUFFER_FORMAT format,
              u32 extraOutputDelay);

    // Creates count input resources and registers them (RegisterInputResources).
    virtual void AllocateInputBuffers(u32 count) = 0;
    // Frees the input resources; called after they were unregistered.
    virtual void ReleaseInputBuffers() = 0;

    void RegisterInputResources(const std::vector<void*>& resources, NV_ENC_INPUT_RESOURCE_TYPE type);

    // Collects the outputs of the slots that are due into packets and packetQp.
    void GetEncodedPacket(std::vector<NV_ENC_OUTPUT_PTR>& bitstreams, std::vector<std::vector<u8>>& packets,
                          std::vector<i32>& packetQp, bool outputDelay);

    u32 Width() const { return width_; }
    u32 Height() const { return height_; }
    NV_ENC_BUFFER_FORMAT BufferFormat() const { return bufferFormat_; }

private:
    void LoadApi();
    void Unmap(u32 slot, bool throwOnFailure);
    void CreateCompletionEvents();
    // Unregisters and closes the slots' events; never throws.
    void DestroyCompletionEvents();

    NV_ENCODE_API_FUNCTION_LIST api_{};
    HMODULE module_ = nullptr;
    void* encoder_ = nullptr;
    bool initialized_ = false;
    const u32 width_;
    const u32 height_;
    const NV_ENC_BUFFER_FORMAT bufferFormat_;
    const u32 extraOutputDelay_;
    NV_ENC_INITIALIZE_PARAMS initializeParams_{};
    NV_ENC_CONFIG encodeConfig_{};

    bool async_ = false;
    u32 bufferCount_ = 0;
    u32 outputDelay_ = 0;
    u64 sent_ = 0;
    u64 collected_ = 0;
    std::vector<NvEncInputFrame> inputFrames_;
    std::vector<NV_ENC_REGISTERED_PTR> registered_;
    std::vector<NV_ENC_INPUT_PTR> mapped_;
    std::vector<NV_ENC_OUTPUT_PTR> bitstreams_;
    std::vector<HANDLE> events_;  // asynchronous mode: one per slot
    std::vector<bool> eventRegistered_;
};
