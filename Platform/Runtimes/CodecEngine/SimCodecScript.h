#pragma once
// Scripted answers of the GPU makers' runtimes. Every call of a runtime that a
// test can script is a fault point of the platform's fault injection, named as
// the call ("nvEncEncodePicture", "cuvidCreateDecoder", ...), declared here so
// that a test arms it before any runtime is loaded:
//
//   SimFaults::Arm("nvEncInitializeEncoder", 1, NV_ENC_ERR_OUT_OF_MEMORY);  // the next call fails
//   SimFaults::Arm("nvEncEncodePicture", 2, NV_ENC_ERR_NEED_MORE_INPUT);    // the second picture is held
//   SimFaults::Arm("nvEncLockBitstream", 1, kSimCodecRaise);                // the call raises a fault
//
// A code that is one of the call's own answers keeps that answer's meaning
// (each runtime says which codes it acts out); kSimCodecRaise makes the call
// raise a processor fault (SimCodecRaised) instead of answering.
#include <cstdint>
#include <exception>

constexpr std::int32_t kSimCodecRaise = 0x7E5CFA17;

// The completion of a picture of an asynchronous NVIDIA session, on the
// runtime's thread (one count per picture). Code 0: the picture is encoded but
// its completion event is never signalled; code n > 0: the picture completes n
// milliseconds late, on the platform's clock (cut short when the session ends).
//
//   SimFaults::Arm(kSimNvencCompletion, 1, 0);      // the next picture never signals
//   SimFaults::Arm(kSimNvencCompletion, 1, 30000);  // the next one completes after 30 s
constexpr const char* kSimNvencCompletion = "nvEncodeAPI picture completion";

struct SimCodecRaised : std::exception {
    const char* what() const noexcept override { return "simulated processor fault in a GPU maker's runtime"; }
};

// Counts the call; true with *code set when it is scripted to answer a code.
// Throws SimCodecRaised when the code is kSimCodecRaise.
bool SimCodecScripted(const char* call, std::int32_t* code);
