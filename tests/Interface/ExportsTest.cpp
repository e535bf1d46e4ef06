/*
 * Runs nm on the built library, takes the symbol names from its output and requires the list to
 * hold exactly one name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// What a host can bind to: nm -D --defined-only of the shipped library.
TEST(Exports, TheLibraryExportsQvvcGetInterfaceOnly) {
    const std::string command = std::string("nm -D --defined-only ") + VC_LIBRARY_PATH;
    FILE* nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::vector<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof(line), nm)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // The name follows the last space of a line, so "0000 T name" gives "name".
        const auto space = s.find_last_of(' ');
        symbols.push_back(space == std::string::npos ? s : s.substr(space + 1));
    }
    ASSERT_EQ(pclose(nm), 0) << "nm failed";
    EXPECT_EQ(symbols, std::vector<std::string>{"QvvcGetInterface"});
}
