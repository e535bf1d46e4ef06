#pragma once
// Reads one section of a machine description (JSON). Each field reader leaves
// its output as it was when the key is absent; a value of the wrong type, or a
// key that no reader asked for, makes Finish fail with a message naming it.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

using SimJson = nlohmann::json;

class SimJsonSection {
public:
    SimJsonSection(const SimJson& value, std::string path);

    void U32(const char* key, std::uint32_t& out);
    void U16(const char* key, std::uint16_t& out);
    void I32(const char* key, std::int32_t& out);
    void U64(const char* key, std::uint64_t& out);
    void Bool(const char* key, bool& out);
    void String(const char* key, std::string& out);
    void U16String(const char* key, std::u16string& out);  // UTF-8 in the file, UTF-16 in the machine
    void StringList(const char* key, std::vector<std::string>& out);
    // The raw value of key for nested sections and arrays, or null when absent.
    const SimJson* Child(const char* key);

    void Fail(const std::string& message);
    bool Finish(std::string* error);
    const std::string& Path() const { return path_; }

private:
    const SimJson* Take(const char* key);

    const SimJson& value_;
    std::string path_;
    std::set<std::string> seen_;
    std::string error_;
};

// UTF-8 to UTF-16, for names and texts of the machine description.
std::u16string SimUtf8ToUtf16(const std::string& text);
