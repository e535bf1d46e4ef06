/*
 * Reads the fields of one JSON object into variables of the caller and keeps the first thing found
 * wrong. Each reader goes through Take, which notes the key before looking it up, and calls Fail
 * when it cannot use the value. Finish comes after the last reader, because it treats a key not
 * noted by then as unknown. Only a reference to the JSON value is held, so that value must outlive
 * the section.
 */
#include "SimJsonSection.h"

#include <limits>

#include <nlohmann/json.hpp>

// A value that is not an object is recorded as an error here; the readers then find no keys and
// leave their outputs alone, and Finish returns false.
SimJsonSection::SimJsonSection(const SimJson& value, std::string path) : value_(value), path_(std::move(path)) {
    if (!value_.is_object()) Fail("must be an object");
}

const SimJson* SimJsonSection::Take(const char* key) {
    if (!value_.is_object()) return nullptr;
    // Noted even when the key is absent or its value turns out to be of the wrong type: the set
    // means "a reader knows this key", not "this key was read".
    seen_.insert(key);
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
}

void SimJsonSection::Fail(const std::string& message) {
    // Later messages are dropped, so the caller sees the earliest problem, for example "os: build
    // must be an integer in range".
    if (error_.empty()) error_ = path_ + ": " + message;
}

namespace {
template <class T>
bool ReadInteger(SimJsonSection& s, const SimJson* v, const char* key, T& out) {
    // An absent key is no error: false comes back without a Fail and out keeps its default.
    if (!v) return false;
    if (v->is_number_integer()) {
        const auto n = v->get<std::int64_t>();
        // A negative n is refused for an unsigned T before any limit is compared. The upper limit
        // is compared as unsigned, since the largest std::uint64_t does not fit a signed 64-bit
        // number. For a std::uint16_t, -1 fails the first test and 70000 the last, being above
        // 65535.
        if ((n >= 0 || std::numeric_limits<T>::is_signed) &&
            n >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
            (n < 0 || static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max())) {
            out = static_cast<T>(n);
            return true;
        }
    } else if (v->is_number_unsigned()) {
        const auto n = v->get<std::uint64_t>();
        if (n <= std::numeric_limits<T>::max()) {
            out = static_cast<T>(n);
            return true;
        }
    } else if (v->is_string()) {  // "0x10DE": hexadecimal numbers read better for ids
        const std::string text = v->get<std::string>();
        // stoull throws for text without digits and for numbers beyond 64 bits; the empty catch
        // lets both reach the Fail below.
        try {
            std::size_t used = 0;
            // Base 0 takes the base from the prefix: "0x10DE" gives 4318, "12" gives 12 and "010"
            // gives 8. Comparing used with the length refuses trailing text such as "12abc".
            const unsigned long long n = std::stoull(text, &used, 0);
            if (used == text.size() && n <= std::numeric_limits<T>::max()) {
                out = static_cast<T>(n);
                return true;
            }
        } catch (...) {
        }
    }
    // Fractions, booleans, nulls, arrays and objects match no branch and end here as well, and so
    // does 1.0, which the JSON library holds as a floating-point number.
    s.Fail(std::string(key) + " must be an integer in range");
    return false;
}
}  // namespace

// The type of out selects the template instance and with it the accepted range. The result can be
// ignored because a failure is already recorded in the section.
void SimJsonSection::U32(const char* key, std::uint32_t& out) { ReadInteger(*this, Take(key), key, out); }
void SimJsonSection::U16(const char* key, std::uint16_t& out) { ReadInteger(*this, Take(key), key, out); }
void SimJsonSection::I32(const char* key, std::int32_t& out) { ReadInteger(*this, Take(key), key, out); }
void SimJsonSection::U64(const char* key, std::uint64_t& out) { ReadInteger(*this, Take(key), key, out); }

void SimJsonSection::Bool(const char* key, bool& out) {
    const SimJson* v = Take(key);
    if (!v) return;
    if (v->is_boolean())
        out = v->get<bool>();
    else
        Fail(std::string(key) + " must be true or false");
}

void SimJsonSection::String(const char* key, std::string& out) {
    const SimJson* v = Take(key);
    if (!v) return;
    if (v->is_string())
        out = v->get<std::string>();
    else
        Fail(std::string(key) + " must be a string");
}

void SimJsonSection::U16String(const char* key, std::u16string& out) {
    std::string text;
    const SimJson* v = Take(key);
    if (!v) return;
    if (v->is_string())
        out = SimUtf8ToUtf16(v->get<std::string>());
    else
        Fail(std::string(key) + " must be a string");
}

void SimJsonSection::StringList(const char* key, std::vector<std::string>& out) {
    const SimJson* v = Take(key);
    if (!v) return;
    if (!v->is_array()) {
        Fail(std::string(key) + " must be an array of strings");
        return;
    }
    // Cleared only once the value is known to be an array, so a given list replaces the default
    // and an empty array empties it. A bad item stops the loop with the items before it already in
    // out.
    out.clear();
    for (const SimJson& item : *v) {
        if (!item.is_string()) {
            Fail(std::string(key) + " must be an array of strings");
            return;
        }
        out.push_back(item.get<std::string>());
    }
}

// Marks the key as known but checks nothing about its value; the caller tests the type and reports
// through Fail.
const SimJson* SimJsonSection::Child(const char* key) { return Take(key); }

bool SimJsonSection::Finish(std::string* error) {
    // Unknown keys are looked for only when nothing failed before, and the first one found ends
    // the search.
    if (error_.empty() && value_.is_object()) {
        for (auto it = value_.begin(); it != value_.end(); ++it) {
            if (!seen_.count(it.key())) {
                Fail("unknown key \"" + it.key() + "\"");
                break;
            }
        }
    }
    if (!error_.empty() && error) *error = error_;
    return error_.empty();
}

// Looks at the lead byte to choose a length of 1 to 4 and takes six bits from each following byte.
// A byte that starts no sequence, or one whose sequence runs past the end of the text, becomes
// U+FFFD and is skipped alone, so the loop always advances.
std::u16string SimUtf8ToUtf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
            // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9.
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < text.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < text.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            len = 4;
        }
        // Code points above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper ten
        // bits give 0xD83D and lower ten bits 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}
