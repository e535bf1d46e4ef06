/*
 * Builds and frees the table of functions through which the host reaches the library, and provides
 * its sleep entry. Each build makes a separate block that the caller owns, and the block's first
 * entry is the function that frees it.
 */
#include "Interface/FunctionTable.h"

#include <new>

#include "Interface/CreateEntries.h"
#include "Interface/EntryGuard.h"
#include "Interface/HostCallbacks.h"
#include "Interface/PictureEntries.h"
#include "Interface/PlayerEntries.h"
#include "Interface/ServiceEntries.h"
#include "Interface/SourceEntries.h"
#include "WinKernel.h"

VcInterface* VcBuildInterface() noexcept {
    // The list below is positional, so an entry's place is its slot, counted from 0: VcSleep is
    // slot 1. VcGetPendingFrames (19 and 27) and VcRelease (22 and 40) appear twice because
    // sources and players share them. Inserting or moving an entry shifts what the host calls.
    auto* table = new (std::nothrow) VcInterface;
    if (!table) return nullptr;
    *table = VcInterface{
        &VcFreeInterface,
        &VcSleep,
        &VcTestVideoProcessor,
        &VcProbeAccessUnit,
        &VcRegisterLogCallback,
        &VcRegisterSourceDataCallback,
        &VcRegisterPlayerRawCallback,
        &VcRegisterSourceEventCallback,
        &VcUnregisterCallbacks,
        &VcEnumAdapters,
        &VcEnumOutputs,
        &VcCreateSource,
        &VcSourceStart,
        &VcSourceGetCaptureWidth,
        &VcSourceGetCaptureHeight,
        &VcSourceGetOutputWidth,
        &VcSourceGetOutputHeight,
        &VcSourceForceKeyFrame,
        &VcSourceShowCursor,
        &VcGetPendingFrames,
        &VcSourceGetCaptorType,
        &VcSourceGetEncoderType,
        &VcRelease,
        &VcCreatePlayer,
        &VcPlayerInputFrame,
        &VcPlayerResizeRenderers,
        &VcPlayerSetRawOutput,
        &VcGetPendingFrames,
        &VcPlayerGetDecoderType,
        &VcPlayerGetRendererType,
        &VcPlayerGetVideoWidth,
        &VcPlayerGetVideoHeight,
        &VcPlayerGetRangeWidth,
        &VcPlayerGetRangeHeight,
        &VcPlayerRotate,
        &VcPlayerGetRotation,
        &VcPlayerDetachRenderer,
        &VcPlayerAttachRenderer,
        &VcPlayerSetRenderRange,
        &VcPlayerGetChangedSize,
        &VcRelease,
        &VcI420ToBgra,
        &VcNv12ToI420,
        &VcNv12ToBgra,
        &VcI420ToYuy2,
        &VcRotateNv12,
        &VcRotateI420,
    };
    return table;
}

// The cast restores the type that the block was allocated with, so only a pointer from
// VcBuildInterface, or null, may be passed.
void VcFreeInterface(void* table) { delete static_cast<VcInterface*>(table); }

void VcSleep(u32 milliseconds) {
    GuardEntry([milliseconds] {
        if (milliseconds == 0) {
            Sleep(0);
            return;
        }
        // Only a resolution that was raised is restored: an unmatched end would
        // lower a request that someone else in the process made.
        const bool raised = timeBeginPeriod(1) == TIMERR_NOERROR;
        // The raised resolution must last for the whole sleep, and the end call must name the same
        // period as the begin call.
        Sleep(milliseconds);
        if (raised) timeEndPeriod(1);
    });
}
