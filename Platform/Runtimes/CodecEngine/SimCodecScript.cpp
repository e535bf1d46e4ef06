/*
 * Connects the runtimes' calls to the platform's fault injection. The table declares the names as
 * fault points during static initialization, and SimCodecScripted asks SimFaults about a call by
 * name, then turns the answer into a return code or an exception.
 */
#include "SimCodecScript.h"

#include "SimFaults.h"

namespace {
// The calls of the runtimes that tests script.
const SimFaultPoint kPoints[] = {
    // NVIDIA encode API
    SimFaultPoint("NvEncodeAPICreateInstance"), SimFaultPoint("nvEncOpenEncodeSessionEx"),
    SimFaultPoint("nvEncGetEncodeCaps"), SimFaultPoint("nvEncGetEncodePresetConfigEx"),
    SimFaultPoint("nvEncInitializeEncoder"), SimFaultPoint("nvEncReconfigureEncoder"),
    SimFaultPoint("nvEncCreateBitstreamBuffer"), SimFaultPoint("nvEncRegisterResource"),
    SimFaultPoint("nvEncMapInputResource"), SimFaultPoint("nvEncUnmapInputResource"),
    SimFaultPoint("nvEncEncodePicture"), SimFaultPoint("nvEncLockBitstream"),
    SimFaultPoint("nvEncUnlockBitstream"), SimFaultPoint("nvEncDestroyEncoder"),
    SimFaultPoint("nvEncRegisterAsyncEvent"), SimFaultPoint(kSimNvencCompletion),
    // CUDA driver
    SimFaultPoint("cuInit"), SimFaultPoint("cuDeviceGetCount"), SimFaultPoint("cuDeviceGet"),
    SimFaultPoint("cuCtxCreate_v2"), SimFaultPoint("cuCtxPushCurrent_v2"), SimFaultPoint("cuMemcpy2D_v2"),
    SimFaultPoint("cuMemAllocPitch_v2"), SimFaultPoint("cuStreamSynchronize"),
    // NVIDIA video decoder
    SimFaultPoint("cuvidGetDecoderCaps"), SimFaultPoint("cuvidCreateDecoder"),
    SimFaultPoint("cuvidDecodePicture"), SimFaultPoint("cuvidMapVideoFrame64"),
    SimFaultPoint("cuvidCreateVideoParser"), SimFaultPoint("cuvidParseVideoData"),
    SimFaultPoint("cuvidGetDecodeStatus"),
};
}  // namespace

// A false result means nothing is scripted and leaves *code untouched, so the caller carries on
// with its normal work. A true result can come with code 0, so callers must test the return value
// and not the code.
bool SimCodecScripted(const char* call, std::int32_t* code) {
    std::int32_t scripted = 0;
    if (!SimFaults::Check(call, &scripted)) return false;
    // Tested before the code is stored, so the raise marker never reaches a caller as an answer.
    if (scripted == kSimCodecRaise) throw SimCodecRaised();
    if (code) *code = scripted;
    return true;
}
