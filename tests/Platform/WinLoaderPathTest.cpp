// The executable's path as the platform names it, and libraries loaded by a
// full path: only the executable's folder is searched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "SimMachineTest.h"
#include "WinKernel.h"
#include "WinLoader.h"

namespace {

// Loaded by its bare name and by full paths below; the file is expected in the test program's own
// folder.
constexpr const char* kLibrary = "libDoZevivArerAz.so";

// The test program's real path and folder, read here on their own.
std::string RealExecutable() {
    char path[4096];
    // readlink writes no terminator, so the string is built from the returned length. A failure
    // gives an empty string.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}
std::string RealFolder() {
    const std::string exe = RealExecutable();
    // The last slash is left out, so callers add their own separator.
    return exe.substr(0, exe.find_last_of('/'));
}
// "/a/b" as "C:\a\b".
std::string Platform(const std::string& real) {
    std::string p = "C:" + real;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}
// Widens byte by byte, which is right for ASCII paths; Narrow is its counterpart.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// Takes a length instead of looking for the terminator, so a test can check the text and the
// closing zero separately.
std::string Narrow(const char16_t* s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(s[i]));
    return out;
}

class WinLoaderPathTest : public SimMachineTest {};

}  // namespace

TEST_F(WinLoaderPathTest, TheExecutablesFileIsAPlatformPath) {
    const std::string expected = Platform(RealExecutable());
    // If the real path could not be read, only "C:" would be left, and the comparisons below would
    // prove nothing.
    ASSERT_GT(expected.size(), 3u);
    // Null and the handle that GetModuleHandleW gives for null both name the executable, so both
    // must give the same path.
    for (HMODULE module : {HMODULE{nullptr}, GetModuleHandleW(nullptr)}) {
        WCHAR path[1024];
        const DWORD n = GetModuleFileNameW(module, path, 1024);
        ASSERT_EQ(n, expected.size());
        EXPECT_EQ(Narrow(path, n), expected);
        EXPECT_EQ(path[n], 0);
    }
}

// A buffer too small gets as much of the path as fits with the zero; the
// answer is then the buffer's size.
TEST_F(WinLoaderPathTest, ACutPathAnswersTheBuffersSize) {
    const std::string full = Platform(RealExecutable());
    const DWORD length = static_cast<DWORD>(full.size());
    // The size includes the zero, so the path fits from length + 1 on. With a size of 4 the buffer
    // gets "C:\" and a zero and the answer is 4. With a size equal to the length the answer looks
    // like a full success, and only the last error shows the cut.
    const struct {
        DWORD size;
        DWORD answer;
        DWORD copied;
        bool cut;
    } cases[] = {
        {length + 1, length, length, false},
        {length + 40, length, length, false},
        {length, length, length - 1, true},
        {4, 4, 3, true},
        {1, 1, 0, true},
    };
    for (const auto& c : cases) {
        // Eight marked characters follow the announced size, so a write past it is seen without
        // leaving the vector.
        std::vector<WCHAR> buffer(c.size + 8, u'#');
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.answer) << c.size;
        EXPECT_EQ(Narrow(buffer.data(), c.copied), full.substr(0, c.copied)) << c.size;
        EXPECT_EQ(buffer[c.copied], 0) << c.size;
        EXPECT_EQ(buffer[c.size], u'#') << "nothing past the buffer, size " << c.size;
        if (c.cut) {
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << c.size;
        }
    }
    WCHAR none[1] = {u'#'};
    // With a size of zero not even the terminator is written.
    EXPECT_EQ(GetModuleFileNameW(nullptr, none, 0), 0u);
    EXPECT_EQ(none[0], u'#');
    EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 100), 0u);
}

TEST_F(WinLoaderPathTest, LibrariesHaveTheirFilesPathSystemLibrariesNone) {
    HMODULE engine = LoadLibraryA(kLibrary);
    ASSERT_NE(engine, nullptr);
    WCHAR path[1024];
    const DWORD n = GetModuleFileNameW(engine, path, 1024);
    EXPECT_EQ(Narrow(path, n), Platform(RealFolder() + "/" + kLibrary));
    FreeLibrary(engine);

    HMODULE version = LoadLibraryA("VERSION.dll");
    ASSERT_NE(version, nullptr);
    // This library loads but has no file behind it, so there is no path to give.
    EXPECT_EQ(GetModuleFileNameW(version, path, 1024), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    FreeLibrary(version);

    SimFaults::Arm("GetModuleFileNameW", 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, 1024), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_GT(GetModuleFileNameW(nullptr, path, 1024), 0u) << "one call only";
}

// The form the engine builds: the executable's path up to its last backslash,
// then the file name. The same file loads once, whatever the name's form.
TEST_F(WinLoaderPathTest, AFullPathInTheExecutablesFolderLoadsTheFileThere) {
    const std::string folder = RealFolder();
    std::string lowerDrive = Platform(folder) + "\\" + kLibrary;
    lowerDrive[0] = 'c';
    // Every backslash is turned, so this form is "C:/a/b" with the drive kept, unlike the last
    // form, which has no drive.
    std::string slashes = Platform(folder) + "/" + kLibrary;
    for (char& c : slashes)
        if (c == '\\') c = '/';
    const std::string forms[] = {
        Platform(folder) + "\\" + kLibrary,
        lowerDrive,
        slashes,
        folder + "/" + kLibrary,  // the real form
    };
    // Held through the whole loop, so the library stays loaded and each form can be compared with
    // the same handle.
    HMODULE byName = LoadLibraryA(kLibrary);
    ASSERT_NE(byName, nullptr);
    for (const std::string& form : forms) {
        HMODULE wide = LoadLibraryW(Wide(form).c_str());
        EXPECT_EQ(wide, byName) << form;
        HMODULE narrow = LoadLibraryA(form.c_str());
        EXPECT_EQ(narrow, byName) << form;
        // One reference from byName and one from each of the two loads. Both are given back before
        // the next form, so the count is 3 every time and does not grow.
        EXPECT_EQ(SimLoader::LibraryReferences(kLibrary), 3) << form;
        if (wide) FreeLibrary(wide);
        if (narrow) FreeLibrary(narrow);
    }
    EXPECT_NE(GetProcAddress(byName, "QvvcGetInterface"), nullptr);
    EXPECT_TRUE(FreeLibrary(byName));
    // The last reference is gone, so none of the forms was counted under a name of its own.
    EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0);
}

TEST_F(WinLoaderPathTest, AnyOtherFullPathIsNotFound) {
    const std::string folder = RealFolder();
    const std::string parent = folder.substr(0, folder.find_last_of('/'));
    const std::string leaf = folder.substr(folder.find_last_of('/') + 1);
    // The path with ".." leads back to the right folder once resolved and is refused all the same,
    // so the folder has to be written out plainly. For the other drive, substr(2) cuts off "C:"
    // and keeps the rest, so only the letter differs.
    const std::string paths[] = {
        "C:\\Windows\\System32\\" + std::string(kLibrary),
        "D:" + Platform(folder).substr(2) + "\\" + kLibrary,      // another drive
        Platform(folder) + "\\sub\\" + kLibrary,                  // a folder below
        Platform(parent) + "\\" + kLibrary,                       // the folder above
        Platform(parent) + "\\" + leaf + "\\..\\" + leaf + "\\" + kLibrary,
        Platform(folder) + "\\",                                  // no file
        Platform(folder) + "\\..",
        "C:" + std::string(kLibrary),                             // drive-relative
        "\\\\server\\share\\" + std::string(kLibrary),
        "/usr/lib/x86_64-linux-gnu/libc.so.6",                    // a real file elsewhere
        Platform("/usr/lib/x86_64-linux-gnu/libc.so.6"),
    };
    for (const std::string& path : paths) {
        // Cleared for each path, so an error left by the one before cannot satisfy the check.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr) << path;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << path;
        EXPECT_EQ(LoadLibraryW(Wide(path).c_str()), nullptr) << path;
    }
    // A refused load leaves no reference behind.
    EXPECT_EQ(SimLoader::OpenLibraryReferences(), 0);
}
