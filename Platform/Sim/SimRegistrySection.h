#pragma once
// The registry of the simulated machine: one hive per user (what
// HKEY_CURRENT_USER or a loaded profile opens), keys and value names compared
// without regard to case.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SimJsonSection.h"

struct SimRegistryValue {
    std::uint32_t type = 4;  // REG_DWORD
    std::vector<std::uint8_t> data;

    static SimRegistryValue Dword(std::uint32_t v);
};

// Compares UTF-16 names without regard to ASCII case.
struct SimNoCaseLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
};

using SimRegistryKey = std::map<std::u16string, SimRegistryValue, SimNoCaseLess>;  // value name -> value
using SimRegistryHive = std::map<std::u16string, SimRegistryKey, SimNoCaseLess>;    // key path -> key

struct SimRegistrySection {
    std::map<std::u16string, SimRegistryHive, SimNoCaseLess> hives = DefaultHives();

    // Sets a value in a user's hive, creating hive and key.
    void Set(const std::u16string& user, const std::u16string& key, const std::u16string& name,
             SimRegistryValue value);
    // Removes a value; the key stays.
    void Remove(const std::u16string& user, const std::u16string& key, const std::u16string& name);

    // User "User" with cursor size 1.
    static std::map<std::u16string, SimRegistryHive, SimNoCaseLess> DefaultHives();
};

// "registry": {"Alice": {"SOFTWARE\\Microsoft\\Accessibility": {"CursorSize": 3,
//   "Other": "text", "Raw": {"type": 3, "data": [5, 0]}}}}
// Numbers are REG_DWORD values, strings REG_SZ.
bool ParseRegistrySection(const SimJson& value, SimRegistrySection& out, std::string* error);
