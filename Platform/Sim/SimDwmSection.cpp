/*
 * Answers DwmIsCompositionEnabled from the "dwm" section of the machine description, and registers
 * the section's parser and the Dwmapi.dll export during static initialization.
 */
#include "SimDwmSection.h"

#include "SimFaults.h"
#include "SimMachine.h"
#include "WinTypes.h"

bool ParseDwmSection(const SimJson& value, SimDwmSection& out, std::string* error) {
    SimJsonSection s(value, "dwm");
    s.Bool("compositionEnabled", out.compositionEnabled);
    return s.Finish(error);
}

namespace {

const SimFaultPoint kIsCompositionEnabled("DwmIsCompositionEnabled");

HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
    // Null is refused before the fault point is asked, so such a call is not counted.
    if (!enabled) return E_INVALIDARG;
    HRESULT hr = S_OK;
    if (kIsCompositionEnabled.Check(&hr)) return hr;
    *enabled = SimMachine::Description().Get<SimDwmSection>().compositionEnabled ? TRUE : FALSE;
    return S_OK;
}

const SimSection<SimDwmSection> kSection("dwm", &ParseDwmSection);
const SimExportRegistration kExport("Dwmapi.dll", "DwmIsCompositionEnabled", SIM_EXPORT(&DwmIsCompositionEnabled));

}  // namespace
