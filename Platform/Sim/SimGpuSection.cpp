/*
 * Turns the "adapters" array of the machine description into the SimAdapter list and derives from
 * it which codec libraries exist. ParseGpuSection walks the array and hands each entry to
 * ParseAdapter, which passes nested objects to the video, codec and output parsers. Each parser
 * wraps its object in a SimJsonSection, notes bad values with Fail and returns what Finish says.
 * The path grows on the way down, so a nested error can name a place such as
 * adapters[0].outputs[1]. Static objects at namespace scope register the parser and the library
 * gates.
 */
#include "SimGpuSection.h"

#include <nlohmann/json.hpp>

#include "SimJsonSection.h"
#include "SimLoader.h"
#include "SimMachine.h"

namespace {

// "a.b.c.d", four 16-bit numbers; "" means the adapter reports no version.
void DriverVersion(SimJsonSection& s, SimAdapter& out) {
    std::string text;
    bool given = false;
    if (const SimJson* v = s.Child("driverVersion")) {
        given = true;
        if (!v->is_string()) {
            s.Fail("driverVersion must be a string \"a.b.c.d\"");
            return;
        }
        text = v->get<std::string>();
    }
    // Without the key, the version already in out stays, and hasDriverVersion with it.
    if (!given) return;
    if (text.empty()) {
        out.hasDriverVersion = false;
        return;
    }
    std::uint64_t version = 0;
    int parts = 0;
    std::size_t at = 0;
    // at may equal the size here: after "1.2.3." the remaining text is empty, stoul throws, and
    // the loop ends with three parts, which is rejected below.
    while (at <= text.size() && parts < 4) {
        std::size_t used = 0;
        unsigned long part = 0;
        try {
            part = std::stoul(text.substr(at), &used, 10);
        } catch (...) {
            used = 0;
        }
        if (used == 0 || part > 0xFFFF) break;
        // The first part ends up in the top 16 bits: "31.0.15.3623" gives 0x001F0000000F0E27.
        version = (version << 16) | part;
        ++parts;
        at += used;
        // No dot is consumed after the fourth part, so "1.2.3.4.5" stops with text left over and
        // fails the check below.
        if (parts < 4) {
            if (at >= text.size() || text[at] != '.') break;
            ++at;
        }
    }
    if (parts != 4 || at != text.size()) {
        s.Fail("driverVersion must be four 16-bit numbers \"a.b.c.d\"");
        return;
    }
    out.hasDriverVersion = true;
    out.driverVersion = version;
}

// "11_0" or a number such as 45312 or "0xB000".
void FeatureLevel(SimJsonSection& s, std::uint32_t& out) {
    const SimJson* v = s.Child("featureLevel");
    if (!v) return;
    static const struct {
        const char* name;
        std::uint32_t level;
    } kLevels[] = {{"9_1", 0x9100},  {"9_2", 0x9200},  {"9_3", 0x9300},  {"10_0", 0xA000},
                   {"10_1", 0xA100}, {"11_0", 0xB000}, {"11_1", 0xB100}, {"12_0", 0xC000},
                   {"12_1", 0xC100}, {"12_2", 0xC200}};
    if (v->is_string()) {
        for (const auto& l : kLevels) {
            if (v->get<std::string>() == l.name) {
                out = l.level;
                return;
            }
        }
    }
    // Strings that match no name also get here, which is how "0xB000" is read.
    s.U32("featureLevel", out);  // a number, decimal or "0x..."
}

void FormatList(SimJsonSection& s, const char* key, std::vector<std::uint32_t>& out) {
    const SimJson* v = s.Child(key);
    if (!v) return;
    if (!v->is_array()) {
        s.Fail(std::string(key) + " must be an array of DXGI format numbers");
        return;
    }
    // The given list replaces the default formats instead of adding to them. A bad item further on
    // leaves the items before it in out.
    out.clear();
    for (const SimJson& item : *v) {
        // Only non-negative JSON integers pass; unlike the caps words, a format can't be written
        // as a "0x..." string.
        if (!item.is_number_unsigned()) {
            s.Fail(std::string(key) + " must be an array of DXGI format numbers");
            return;
        }
        out.push_back(item.get<std::uint32_t>());
    }
}

bool ParseVideo(const SimJson& value, const std::string& path, SimVideoProcessorCaps& out, std::string* error) {
    SimJsonSection s(value, path);
    s.Bool("available", out.available);
    s.U32("deviceCaps", out.deviceCaps);
    s.U32("featureCaps", out.featureCaps);
    s.U32("filterCaps", out.filterCaps);
    s.U32("inputFormatCaps", out.inputFormatCaps);
    s.U32("autoStreamCaps", out.autoStreamCaps);
    s.Bool("rgbToYuv", out.rgbToYuv);
    FormatList(s, "inputFormats", out.inputFormats);
    FormatList(s, "outputFormats", out.outputFormats);
    return s.Finish(error);
}

bool ParseCodec(const SimJson& value, const std::string& path, SimCodecCaps& out, std::string* error) {
    SimJsonSection s(value, path);
    s.Bool("runtime", out.runtime);
    s.U32("maxWidth", out.maxWidth);
    s.U32("maxHeight", out.maxHeight);
    s.Bool("hevc", out.hevc);
    s.Bool("encode444", out.encode444);
    s.Bool("decode444", out.decode444);
    s.Bool("asyncEncode", out.asyncEncode);
    s.Bool("cuda", out.cuda);
    return s.Finish(error);
}

bool ParseOutput(const SimJson& value, const std::string& path, SimOutput& out, std::string* error) {
    SimJsonSection s(value, path);
    s.U16String("deviceName", out.deviceName);
    s.I32("left", out.left);
    s.I32("top", out.top);
    s.U32("width", out.width);
    s.U32("height", out.height);
    s.U32("rotation", out.rotation);
    s.U32("refreshRate", out.refreshRate);
    s.Bool("hasMonitor", out.hasMonitor);
    if (out.rotation > 3) s.Fail("rotation must be 0 to 3 quarter turns");
    return s.Finish(error);
}

bool ParseAdapter(const SimJson& value, const std::string& path, SimAdapter& out, std::string* error) {
    SimJsonSection s(value, path);
    s.U16String("description", out.description);
    s.U32("vendorId", out.vendorId);
    s.U32("deviceId", out.deviceId);
    s.U32("subSysId", out.subSysId);
    s.U32("revision", out.revision);
    s.U64("dedicatedVideoMemory", out.dedicatedVideoMemory);
    s.U64("dedicatedSystemMemory", out.dedicatedSystemMemory);
    s.U64("sharedSystemMemory", out.sharedSystemMemory);
    DriverVersion(s, out);
    s.Bool("canCreateDevice", out.canCreateDevice);
    FeatureLevel(s, out.featureLevel);
    if (const SimJson* video = s.Child("videoProcessor")) {
        // The nested parser has its own section and gets the same error pointer, so a failure
        // returns at once without this section's Finish.
        if (!ParseVideo(*video, path + ".videoProcessor", out.video, error)) return false;
    }
    if (const SimJson* codec = s.Child("codec")) {
        if (!ParseCodec(*codec, path + ".codec", out.codec, error)) return false;
    }
    if (const SimJson* outputs = s.Child("outputs")) {
        if (!outputs->is_array()) {
            s.Fail("outputs must be an array");
        } else {
            out.outputs.clear();
            for (std::size_t i = 0; i < outputs->size(); ++i) {
                // Each output starts from the SimOutput defaults, so {"left": 1920} alone is a
                // 1920 x 1080, 60 Hz output to the right of a default one.
                SimOutput o;
                if (!ParseOutput((*outputs)[i], path + ".outputs[" + std::to_string(i) + "]", o, error))
                    return false;
                out.outputs.push_back(o);
            }
        }
    }
    return s.Finish(error);
}

}  // namespace

bool ParseGpuSection(const SimJson& value, SimGpuSection& out, std::string* error) {
    if (!value.is_array()) {
        if (error) *error = "adapters: must be an array";
        return false;
    }
    // Drops the default adapter, so an empty array means a machine without adapters. If entry i
    // fails, out keeps the entries before it.
    out.adapters.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Each adapter starts from an empty one, not from the Basic Render Driver.
        SimAdapter a;
        // Only the fields reset here start empty. The others keep their SimAdapter defaults, among
        // them codec.runtime = true, so an entry with just a vendorId of 0x10DE already satisfies
        // the gates for that vendor.
        a.description.clear();
        a.vendorId = 0;
        a.deviceId = 0;
        a.sharedSystemMemory = 0;
        a.outputs.clear();
        if (!ParseAdapter(value[i], "adapters[" + std::to_string(i) + "]", a, error)) return false;
        out.adapters.push_back(a);
    }
    return true;
}

namespace {
const SimSectionRegistration kSection("adapters", [](const SimJson& v, SimMachineConfig& m, std::string* e) {
    return ParseGpuSection(v, m.gpu, e);
});
}  // namespace

// One matching adapter with the runtime is enough, even if another of the same vendor lacks it.
bool SimHasCodecRuntime(std::uint32_t vendorId) {
    for (const SimAdapter& a : SimMachine::Description().gpu.adapters)
        if (a.vendorId == vendorId && a.codec.runtime) return true;
    return false;
}

namespace {
// The GPU makers' runtime libraries exist on machines with that maker's adapter.
const SimLibraryGate kNvEncode("nvEncodeAPI.dll", [] { return SimHasCodecRuntime(0x10DE); });
// The condition is a function, so the adapters are looked up when the gate asks, not during static
// initialisation. It tests codec.runtime alone; codec.cuda has no influence here.
const SimLibraryGate kNvCuda("nvcuda.dll", [] { return SimHasCodecRuntime(0x10DE); });
const SimLibraryGate kNvCuvid("nvcuvid.dll", [] { return SimHasCodecRuntime(0x10DE); });
const SimLibraryGate kAmf("amfrt32.dll", [] { return SimHasCodecRuntime(0x1002); });
}  // namespace
