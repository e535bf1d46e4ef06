/*
 * Models the registry as nested maps from user to key to value name, each value being a type
 * number and raw bytes. The JSON parser walks the same three levels and merges what it finds over
 * the entries already there, so defaults survive unless named again. ParseValue accepts a number,
 * a string or an object with type and data, and turns each into the bytes a registry reader
 * expects.
 */
#include "SimRegistrySection.h"

#include <nlohmann/json.hpp>

#include "SimJsonSection.h"
#include "SimMachine.h"
#include "SimText.h"

// Orders names by their lowered characters, then by length, so "ab" comes before "abc". Names
// differing only in ASCII case are neither less nor greater, which makes a map treat them as one
// entry.
bool SimNoCaseLess::operator()(const std::u16string& a, const std::u16string& b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = SimLowerAscii(a[i]);
        const char16_t y = SimLowerAscii(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

SimRegistryValue SimRegistryValue::Dword(std::uint32_t v) {
    SimRegistryValue r;
    r.type = 4;
    // Lowest byte first, whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
    r.data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
              static_cast<std::uint8_t>(v >> 24)};
    return r;
}

void SimRegistrySection::Set(const std::u16string& user, const std::u16string& key, const std::u16string& name,
                             SimRegistryValue value) {
    // Creates the user and key when missing and replaces a value of the same name.
    hives[user][key][name] = std::move(value);
}

void SimRegistrySection::Remove(const std::u16string& user, const std::u16string& key, const std::u16string& name) {
    // Uses find, not [], so that removing something absent creates no empty user or key. A key
    // stays in place when its last value goes.
    auto hive = hives.find(user);
    if (hive == hives.end()) return;
    auto k = hive->second.find(key);
    if (k != hive->second.end()) k->second.erase(name);
}

std::map<std::u16string, SimRegistryHive, SimNoCaseLess> SimRegistrySection::DefaultHives() {
    std::map<std::u16string, SimRegistryHive, SimNoCaseLess> hives;
    hives[u"User"][u"SOFTWARE\\Microsoft\\Accessibility"][u"CursorSize"] = SimRegistryValue::Dword(1);
    return hives;
}

namespace {

bool ParseValue(const SimJson& v, const std::string& path, SimRegistryValue& out, std::string* error) {
    if (v.is_number_integer() || v.is_number_unsigned()) {
        const std::int64_t n = v.get<std::int64_t>();
        // Signed and unsigned 32-bit numbers both pass: -1 is stored as 0xFFFFFFFF, while
        // 4294967296 is refused.
        if (n < INT32_MIN || n > UINT32_MAX) {
            if (error) *error = path + ": a REG_DWORD must fit 32 bits";
            return false;
        }
        out = SimRegistryValue::Dword(static_cast<std::uint32_t>(n));
        return true;
    }
    if (v.is_string()) {
        const std::u16string text = SimUtf8ToUtf16(v.get<std::string>());
        out.type = 1;  // REG_SZ
        out.data.clear();
        // Writes UTF-16 with the low byte first and a two-byte terminator: "A" becomes 41 00 00
        // 00, and an empty string just 00 00.
        for (char16_t c : text) {
            out.data.push_back(static_cast<std::uint8_t>(c));
            out.data.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        out.data.push_back(0);
        out.data.push_back(0);
        return true;
    }
    // Whatever is neither integer nor string must be an object; the section's constructor records
    // the error for a boolean, null, fraction or array.
    SimJsonSection s(v, path);
    s.U32("type", out.type);
    const SimJson* data = s.Child("data");
    // Without a "data" key the value is valid and has no bytes.
    out.data.clear();
    if (data) {
        if (!data->is_array()) {
            s.Fail("data must be an array of bytes");
        } else {
            for (const SimJson& b : *data) {
                // The JSON parser marks non-negative integers as unsigned, so this refuses -1 and
                // 1.5 as well as 256.
                if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
                    s.Fail("data must be an array of bytes");
                    break;
                }
                out.data.push_back(b.get<std::uint8_t>());
            }
        }
    }
    return s.Finish(error);
}

}  // namespace

// The three levels are walked by hand because user, key and value names are free: there is no
// fixed set of keys for SimJsonSection to check. The path grows with each level so that an error
// names the exact entry.
bool ParseRegistrySection(const SimJson& value, SimRegistrySection& out, std::string* error) {
    if (!value.is_object()) {
        if (error) *error = "registry: must be an object of users";
        return false;
    }
    for (auto user = value.begin(); user != value.end(); ++user) {
        const std::string userPath = "registry." + user.key();
        if (!user.value().is_object()) {
            if (error) *error = userPath + ": must be an object of keys";
            return false;
        }
        // Finds an existing user regardless of ASCII case or adds a new one, even when its object
        // is empty.
        SimRegistryHive& hive = out.hives[SimUtf8ToUtf16(user.key())];
        for (auto key = user.value().begin(); key != user.value().end(); ++key) {
            const std::string keyPath = userPath + "." + key.key();
            if (!key.value().is_object()) {
                if (error) *error = keyPath + ": must be an object of values";
                return false;
            }
            SimRegistryKey& k = hive[SimUtf8ToUtf16(key.key())];
            for (auto v = key.value().begin(); v != key.value().end(); ++v) {
                // Declared inside the loop so that no type or bytes carry over from the previous
                // value.
                SimRegistryValue parsed;
                // Values stored before a failure remain in out; the machine loader discards its
                // whole configuration in that case.
                if (!ParseValue(v.value(), keyPath + "." + v.key(), parsed, error)) return false;
                k[SimUtf8ToUtf16(v.key())] = parsed;
            }
        }
    }
    return true;
}

namespace {
const SimSectionRegistration kSection("registry", [](const SimJson& v, SimMachineConfig& m, std::string* e) {
    return ParseRegistrySection(v, m.registry, e);
});
}  // namespace
