/*
 * Module and resource calls are answered from one list holding three kinds of module: registered
 * system libraries, images already mapped in the process, and library files opened with dlopen. A
 * module handle is the address of its list entry and a resource handle the address of a
 * SimResource, so lookups compare pointers rather than follow them. Load and ModuleByName work
 * from names, while ImageAt works from an address; an image's resources are read from its .rsrc
 * section on first need. One lock guards the list, the resources and the counts.
 */
#include "WinLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <list>
#include <cstring>
#include <mutex>
#include <vector>

#include "SimFaults.h"
#include "SimLoader.h"
#include "SimMachine.h"
#include "SimRegister.h"
#include "WinKernel.h"

// The fault points of these stand-ins.
namespace {
const SimFaultPoint kLoadLibrary("LoadLibrary");
const SimFaultPoint kFindResource("FindResource");
const SimFaultPoint kGetProcAddress("GetProcAddress");
const SimFaultPoint kGetModuleFileName("GetModuleFileNameW");
// SizeofResource also takes a short count: it reports fewer bytes.
const SimFaultPoint kSizeofResource("SizeofResource", SimFaultKind::Code | SimFaultKind::Short);
const SimFaultPoint kLoadResource("LoadResource");
const SimFaultPoint kLockResource("LockResource");
}  // namespace

namespace {

// The functions of the simulated machine's system libraries are those the
// stand-ins register (SimExportRegistration).

struct SimResource {
    // Says which of the pair counts, the number or the text; the other stays zero or empty. The
    // name below works the same way.
    bool typeIsId;
    WORD typeId;
    std::string typeName;  // upper case
    bool nameIsId;
    WORD nameId;
    std::string name;  // upper case
    // Points into the image's own memory and is not copied, so it is good only while that image
    // stays mapped.
    const void* data;
    DWORD size;
};

// The kinds differ in lifetime: a System entry stays listed at zero references, a Library entry
// goes with its last one, and an Image is not reference-counted at all.
enum class Kind { System, Image, Library };

struct SimModule {
    Kind kind;
    std::string name;  // system: lower-case name; image and library: file path
    const void* base = nullptr;
    void* dl = nullptr;
    // Raised by Load only; looking a module up by name or address leaves it alone.
    int refs = 0;
    std::list<SimResource> resources;
    // Images: the load bias and whether the resource section was read (or dropped).
    std::uintptr_t bias = 0;
    bool sectionRead = false;
};

struct Loader {
    // Recursive because dlopen and dlclose run a library's constructors and destructors on the
    // calling thread while the lock is held, and those may call back into these functions.
    std::recursive_mutex lock;
    // A list rather than a vector: handles are the addresses of its elements, which must not move
    // when modules are added.
    std::list<SimModule> modules;
    int loadedResources = 0;
};

// Never destroyed: images unload (and detach their resources) after static destruction.
Loader& L() {
    static Loader* loader = new Loader;
    return *loader;
}

std::string Lower(std::string s) {
    // Taken as unsigned char because tolower is undefined for negative values, which UTF-8 bytes
    // from 0x80 up would be in a signed char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::string Narrow(LPCWSTR text) {
    std::string out;
    if (!text) return out;
    // The first call asks for the size and the second fills the string. The size includes the
    // terminating zero, which is dropped at the end: for "ab" n is 3 and the result has length 2.
    // A null or unconvertible text gives an empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

struct Gate {
    std::string name;  // lower case
    std::function<bool()> present;
};
std::vector<Gate>& Gates() {
    // Created on first use, so gates built during static initialisation can register in whatever
    // order their source files are initialised.
    static auto* gates = new std::vector<Gate>;
    return *gates;
}
bool GatedAway(const std::string& lowerName) {
    // The first gate with this name decides, and its condition is asked at each load instead of
    // being remembered. A name without a gate is never held back.
    for (const Gate& g : Gates())
        if (g.name == lowerName) return !g.present();
    return false;
}

// UTF-8 to UTF-16; a byte that starts no valid sequence stands for itself.
std::u16string Utf16(const std::string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
        // bits. E2 82 AC: extra is 2 and the mask 0x0F, so cp goes from 2 to 0x82 to 0x20AC.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t cp = extra ? (b & (0x3F >> extra)) : b;
        for (int k = 1; k <= extra; ++k) {
            const auto c = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
            if ((c & 0xC0) != 0x80) {
                // Dropping extra to 0 moves on by one byte only, so the bytes after a broken lead
                // are decoded afresh. The end of the text reads as 0, so a cut-off sequence lands
                // here too.
                cp = b;
                extra = 0;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (cp >= 0x10000) {
            // The reverse of the surrogate pairing in WideCharToMultiByte: 0x1F600 less 0x10000 is
            // 0xF600, which splits into D83D and DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string ExecutablePath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink adds no terminating zero, so the string is built from the returned length; a
    // failure gives an empty path.
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

bool IsSystemName(const std::string& lowerName) {
    // A registered name counts as a system library even when the simulated machine lacks it.
    // Callers ask HasModule separately, so a missing one fails instead of being looked for as a
    // file.
    for (const SimRegistered::Export& e : SimRegistered::Exports())
        if (lowerName == e.module) return true;
    return false;
}

SimResource MakeResource(LPCSTR type, LPCSTR name, const void* data, DWORD size);

// The loaded object that holds address: its load bias and file path.
struct LoadedObject {
    const void* address;
    bool found = false;
    std::uintptr_t bias = 0;
    std::string path;
};
// Callback for dl_iterate_phdr, which stops at the first non-zero answer, so 1 means found and 0
// asks for the next object.
int FindObject(dl_phdr_info* info, std::size_t, void* data) {
    auto* wanted = static_cast<LoadedObject*>(data);
    const auto at = reinterpret_cast<std::uintptr_t>(wanted->address);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        // Segment addresses in the file are relative to the load bias. With bias 0x7f0000000000,
        // p_vaddr 0x1000 and p_memsz 0x500, the segment covers 0x7f0000001000 up to but not
        // including 0x7f0000001500.
        const std::uintptr_t start = info->dlpi_addr + p.p_vaddr;
        if (p.p_type == PT_LOAD && at >= start && at < start + p.p_memsz) {
            wanted->found = true;
            wanted->bias = info->dlpi_addr;
            // The main program is listed with an empty name, so its file is opened through /proc
            // instead.
            wanted->path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "/proc/self/exe";
            return 1;
        }
    }
    return 0;
}

// Where the image file puts its resource section once mapped; 0 when it has none.
std::uintptr_t ResourceSection(const std::string& path, std::uintptr_t bias, std::size_t* size) {
    // Section headers are not needed at run time and may not be mapped, so they are read from the
    // file: first the ELF header, then the section table, then the name table that identifies
    // .rsrc. A failed read at any stage counts as having no section.
    std::ifstream file(path, std::ios::binary);
    ElfW(Ehdr) header{};
    // The entry size must match this build's ELF class before the table is read as Shdr. The index
    // test also refuses a file without sections, as no index is below 0.
    if (!file.read(reinterpret_cast<char*>(&header), sizeof(header)) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_shentsize != sizeof(ElfW(Shdr)) ||
        header.e_shstrndx >= header.e_shnum)
        return 0;
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    file.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (!file.read(reinterpret_cast<char*>(sections.data()),
                   static_cast<std::streamsize>(sections.size() * sizeof(ElfW(Shdr)))))
        return 0;
    const ElfW(Shdr)& names = sections[header.e_shstrndx];
    std::string table(names.sh_size, '\0');
    file.seekg(static_cast<std::streamoff>(names.sh_offset));
    if (!file.read(table.data(), static_cast<std::streamsize>(table.size()))) return 0;
    for (const ElfW(Shdr)& s : sections) {
        // The offset is checked against the name table before use. SHF_ALLOC matters because only
        // such a section occupies memory, so that bias plus sh_addr is a real address.
        if (s.sh_name < table.size() && std::strcmp(table.c_str() + s.sh_name, ".rsrc") == 0 &&
            (s.sh_flags & SHF_ALLOC) != 0) {
            *size = s.sh_size;
            return bias + s.sh_addr;
        }
    }
    return 0;
}

// Reads the resource section of an image once, after a check that the image
// is still the one mapped at that place (an unloaded image's resources go).
// The section is read as a whole, padding included: an AddressSanitizer build
// places poisoned padding after each list pointer, whose zero bytes the loop
// skips, so the reads are not instrumented.
__attribute__((no_sanitize_address)) void ReadSection(SimModule& m) {
    LoadedObject object{m.base, false, 0, {}};
    dl_iterate_phdr(&FindObject, &object);
    // This comes before the sectionRead test, so resources already read are dropped once their
    // image is gone. The bias is compared because a different object may now be mapped at the same
    // base.
    if (!object.found || object.bias != m.bias) {
        m.resources.clear();
        m.sectionRead = false;
        return;
    }
    if (m.sectionRead) return;
    // Set before the attempt, so an image without a section, or with an unreadable file, is not
    // parsed again at every lookup.
    m.sectionRead = true;
    std::size_t size = 0;
    const std::uintptr_t at = ResourceSection(object.path, object.bias, &size);
    if (!at) return;
    const auto* lists = reinterpret_cast<const IMAGE_RESOURCE_LIST*>(at);
    // The section is an array of function pointers: 24 bytes hold 3 of them when a pointer takes
    // 8, and a remainder too small for one is ignored.
    for (std::size_t i = 0; i < size / sizeof(IMAGE_RESOURCE_LIST); ++i) {
        if (!lists[i]) continue;
        DWORD count = 0;
        // Each list function answers its record array and sets count. A null array adds nothing,
        // and records lacking a type or name are passed over.
        const IMAGE_RESOURCE_RECORD* records = lists[i](&count);
        for (DWORD r = 0; records && r < count; ++r)
            if (records[r].type && records[r].name)
                m.resources.push_back(MakeResource(records[r].type, records[r].name, records[r].data, records[r].size));
    }
}

// The handle is only compared, never followed, so a null, foreign or already removed one simply
// gives null. The caller holds the lock.
SimModule* Find(HMODULE handle) {
    for (SimModule& m : L().modules)
        if (reinterpret_cast<HMODULE>(&m) == handle) return &m;
    return nullptr;
}

HMODULE Handle(SimModule& m) { return reinterpret_cast<HMODULE>(&m); }

SimModule& SystemModule(const std::string& lowerName) {
    for (SimModule& m : L().modules)
        if (m.kind == Kind::System && m.name == lowerName) return m;
    // Made on first lookup with no references. System entries are not removed later, so the same
    // name keeps giving the same handle.
    L().modules.push_back(SimModule{Kind::System, lowerName, nullptr, nullptr, 0, {}});
    return L().modules.back();
}

SimModule* ImageAt(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
    // dladdr reduces an address inside an image to that image's base, so different addresses in
    // one image share one entry and one handle.
    for (SimModule& m : L().modules)
        if (m.kind == Kind::Image && m.base == info.dli_fbase) return &m;
    LoadedObject object{info.dli_fbase, false, 0, {}};
    dl_iterate_phdr(&FindObject, &object);
    SimModule m{Kind::Image, info.dli_fname ? info.dli_fname : "", info.dli_fbase, nullptr, 0, {}};
    // Kept apart from base because the two can differ: an executable linked at a fixed address has
    // bias 0 but a non-zero base. ReadSection later compares against this value.
    m.bias = object.bias;
    L().modules.push_back(std::move(m));
    return &L().modules.back();
}

// AT_PHDR is the address of the running program's own headers, which lie inside its mapped image,
// so ImageAt resolves it to the executable.
SimModule* Executable() { return ImageAt(reinterpret_cast<const void*>(getauxval(AT_PHDR))); }

std::string FileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return Lower(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Takes no reference, and the caller holds the lock. Libraries are compared by bare file name, so
// a name containing a slash finds none of them, and images are not found by name at all.
HMODULE ModuleByName(const std::string& name) {
    if (name.empty()) return nullptr;
    const std::string lower = Lower(name);
    if (IsSystemName(lower)) {
        if (!SimMachine::Description().modules.HasModule(lower)) return nullptr;
        return Handle(SystemModule(lower));
    }
    for (SimModule& m : L().modules)
        if (m.kind == Kind::Library && FileName(m.name) == lower) return Handle(m);
    return nullptr;
}

// The file a library name that is no system library's stands for: a name in
// the executable's folder; a full path (platform or real form) only when it
// names that folder, where the loader then finds the file. Empty for any other
// full path.
std::string LibraryFile(const std::string& name) {
    const std::string folder = SimLoader::ExecutableFolder();
    const bool drive = name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
    // A name without a drive or leading slash is appended to the folder: "x.so" with folder
    // /opt/app gives /opt/app/x.so.
    if (!drive && name[0] != '\\' && name[0] != '/') return folder + "/" + name;
    const std::size_t cut = name.find_last_of("\\/");
    // Without a separator only a form such as "C:x.so" is left, so the drive is cut off by
    // position and becomes the directory part.
    const std::string file = cut == std::string::npos ? name.substr(2) : name.substr(cut + 1);
    std::string dir = cut == std::string::npos ? name.substr(0, 2) : name.substr(0, cut);
    std::replace(dir.begin(), dir.end(), '/', '\\');
    if (!drive) dir = "C:" + dir;  // a rooted path is on the current drive
    // The folder is compared in its platform form and without regard to case. "/opt/app/x.so"
    // yields C:\opt\app and is accepted when the executable is in /opt/app; "D:\opt\app\x.so" is
    // not. The file part keeps its case for the real file system.
    if (file.empty() || file == "." || file == ".." || Lower(dir) != Lower(SimLoader::PlatformPath(folder))) return {};
    return folder + "/" + file;
}

HMODULE Load(const std::string& name) {
    std::int32_t code;
    if (kLoadLibrary.Check(&code)) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Held from the lookup through dlopen to the insertion, so two threads loading the same file
    // cannot each add an entry.
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    const std::string lower = Lower(name);
    if (IsSystemName(lower)) {
        if (!SimMachine::Description().modules.HasModule(lower)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        SimModule& m = SystemModule(lower);
        ++m.refs;
        return Handle(m);
    }
    // A maker's runtime library is there only on a machine with that maker's adapter.
    if (GatedAway(lower.substr(lower.find_last_of("\\/") + 1))) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::string path = LibraryFile(name);
    // RTLD_NOW resolves all functions here, so a missing symbol fails the load and not some later
    // call. RTLD_LOCAL keeps the library's symbols from satisfying those of libraries loaded
    // later.
    void* dl = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // dlopen answers the same handle for a file that is already open, so a repeated load finds its
    // entry here and returns the same module handle.
    for (SimModule& m : L().modules) {
        if (m.kind == Kind::Library && m.dl == dl) {
            ++m.refs;  // dlopen counted this reference too
            return Handle(m);
        }
    }
    L().modules.push_back(SimModule{Kind::Library, path, nullptr, dl, 1, {}});
    return Handle(L().modules.back());
}

bool Matches(bool isId, WORD id, const std::string& text, const char* wanted) {
    // A number packed into the pointer must be recognised first, since reading it as text would
    // access an invalid address. Numbers match only numbers; stored text is already upper case, so
    // only the wanted text is raised.
    if (IS_INTRESOURCE(wanted)) return isId && id == static_cast<WORD>(reinterpret_cast<std::uintptr_t>(wanted));
    return !isId && text == Upper(wanted);
}

HRSRC FindIn(HMODULE module, const char* name, const char* type) {
    std::int32_t code;
    if (kFindResource.Check(&code)) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    SimModule* m = module ? Find(module) : Executable();
    if (!m) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only images ever receive resources, so a search in a system or library module ends as not
    // found.
    if (m->kind == Kind::Image) ReadSection(*m);
    // With duplicates the earliest entry wins. The answer is the entry's address, which later
    // additions leave valid but clearing the list does not.
    for (SimResource& r : m->resources)
        if (Matches(r.typeIsId, r.typeId, r.typeName, type) && Matches(r.nameIsId, r.nameId, r.name, name))
            return reinterpret_cast<HRSRC>(&r);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

// The resource behind a handle, when it belongs to module (null: the executable).
SimResource* ResourceOf(HMODULE module, const void* handle) {
    SimModule* m = module ? Find(module) : Executable();
    if (!m || !handle) return nullptr;
    for (SimResource& r : m->resources)
        if (&r == handle) return &r;
    return nullptr;
}

// A number or a narrow copy of a wide resource name.
struct NameArg {
    std::string text;
    const char* arg;
    explicit NameArg(LPCWSTR w)
        : arg(IS_INTRESOURCE(w) ? reinterpret_cast<const char*>(w) : nullptr) {
        if (!arg) {
            text = Narrow(w);
            arg = text.c_str();
        }
    }
};

SimResource MakeResource(LPCSTR type, LPCSTR name, const void* data, DWORD size) {
    SimResource r{};
    // Decided before the text is touched, because a number has no characters to read. Text goes in
    // upper case, which is what lets Matches ignore case.
    r.typeIsId = IS_INTRESOURCE(type);
    if (r.typeIsId)
        r.typeId = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(type));
    else
        r.typeName = Upper(type);
    r.nameIsId = IS_INTRESOURCE(name);
    if (r.nameIsId)
        r.nameId = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    else
        r.name = Upper(name);
    r.data = data;
    r.size = size;
    return r;
}

const SimResetRegistration kReset("loader", [] { SimLoader::ResetCounters(); });

}  // namespace

HMODULE GetModuleHandleA(LPCSTR name) {
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    if (!name) {
        SimModule* exe = Executable();
        return exe ? Handle(*exe) : nullptr;
    }
    HMODULE h = ModuleByName(name);
    if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
    return h;
}

HMODULE GetModuleHandleW(LPCWSTR name) { return name ? GetModuleHandleA(Narrow(name).c_str()) : GetModuleHandleA(nullptr); }

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        std::lock_guard<std::recursive_mutex> hold(L().lock);
        // With this flag the name argument is not text but an address inside the wanted image. The
        // lock is taken only in this branch because GetModuleHandleA takes its own in the other.
        SimModule* m = ImageAt(name);
        *module = m ? Handle(*m) : nullptr;
    } else {
        *module = GetModuleHandleW(name);
    }
    if (!*module) SetLastError(ERROR_MOD_NOT_FOUND);
    return *module ? TRUE : FALSE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR name, DWORD size) {
    std::int32_t code;
    if (kGetModuleFileName.Check(&code)) {
        SetLastError(static_cast<DWORD>(code));
        return 0;
    }
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string real;
    {
        std::lock_guard<std::recursive_mutex> hold(L().lock);
        SimModule* exe = Executable();
        SimModule* m = module ? Find(module) : exe;
        if (!m || m->kind == Kind::System) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // The executable's path comes from /proc, since the name dladdr reports for the main
        // program may be relative. This holds for a null module and for the executable's own
        // handle.
        real = m == exe ? ExecutablePath() : m->name;
    }
    const std::u16string path = Utf16(SimLoader::PlatformPath(real));
    // Tested before the subtraction below, where size - 1 would wrap to a huge count.
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // One unit is kept for the zero. A path of 10 units with size 5 stores 4 and the zero and
    // answers 5 with an error set; with size 11 it answers 10. An answer equal to size therefore
    // means the path was cut.
    const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    std::copy(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n), name);
    name[n] = 0;
    if (n < path.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return static_cast<DWORD>(n);
}

// A null name becomes an empty one, which Load refuses with ERROR_INVALID_PARAMETER.
HMODULE LoadLibraryA(LPCSTR name) { return Load(name ? name : ""); }
HMODULE LoadLibraryW(LPCWSTR name) { return Load(Narrow(name)); }

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    std::int32_t code;
    if (kGetProcAddress.Check(&code)) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    SimModule* m = Find(module);
    // Functions are found by name only, so an ordinal packed into the pointer is refused before
    // anything reads it as text.
    if (!m || !name || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (m->kind == Kind::System) {
        if (SimMachine::Description().modules.HasFunction(m->name, name)) {
            for (const SimRegistered::Export& e : SimRegistered::Exports())
                if (m->name == e.module && e.function == name) return e.address;
        }
    } else if (m->kind == Kind::Library) {
        if (void* p = dlsym(m->dl, name)) return reinterpret_cast<FARPROC>(p);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    SimModule* m = Find(module);
    if (!m) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Images were not loaded through Load and hold no count, so releasing one succeeds and changes
    // nothing.
    if (m->kind == Kind::Image) return TRUE;
    // Refuses a release without a matching load, for instance on a system module known only
    // through GetModuleHandle.
    if (m->refs <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    --m->refs;
    if (m->kind == Kind::Library) {
        // Each release gives back one dlopen reference. With the last one the entry goes as well,
        // after which the handle is unknown to Find; the removal compares addresses, so only this
        // entry matches.
        dlclose(m->dl);
        if (m->refs == 0) L().modules.remove_if([m](const SimModule& x) { return &x == m; });
    }
    return TRUE;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) { return FindIn(module, name, type); }

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    // Both objects must live until FindIn returns, as the pointers passed to it may lead into
    // their text.
    NameArg n(name), t(type);
    return FindIn(module, name ? n.arg : nullptr, type ? t.arg : nullptr);
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    // Hit rather than Check, because a short-count fault still has to go through the lookup and
    // then cut the reported size.
    const SimFaultHit fault = kSizeofResource.Hit();
    if (fault.kind == SimFaultKind::Code) return 0;
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    SimResource* r = ResourceOf(module, resource);
    return r ? fault.Shorten(r->size) : 0;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    std::int32_t code;
    if (kLoadResource.Check(&code)) return nullptr;
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    SimResource* r = ResourceOf(module, resource);
    if (!r) return nullptr;
    // Nothing is copied or loaded: the answer is the resource's own address under another type,
    // and only the count of outstanding loads changes.
    ++L().loadedResources;
    return reinterpret_cast<HGLOBAL>(r);
}

LPVOID LockResource(HGLOBAL loaded) {
    std::int32_t code;
    if (!loaded || kLockResource.Check(&code)) return nullptr;
    // Reads the entry directly, without a lookup or the lock, so the handle must come from
    // LoadResource and its resource must still be attached.
    return const_cast<void*>(reinterpret_cast<SimResource*>(loaded)->data);
}

BOOL FreeResource(HGLOBAL loaded) {
    if (!loaded) return FALSE;
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    // Only the count drops. The data belongs to the image, so pointers from LockResource stay
    // usable while it is mapped.
    --L().loadedResources;
    return TRUE;
}

bool SimLoader::AttachResource(HMODULE image, LPCSTR type, LPCSTR name, const void* data, DWORD size) {
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    SimModule* m = Find(image);
    if (!m || m->kind != Kind::Image || !type || !name) return false;
    // Read first so that, on a first read, the section's resources come before attached ones and
    // win when type and name are the same. It also clears a stale list before the new entry goes
    // in.
    ReadSection(*m);
    m->resources.push_back(MakeResource(type, name, data, size));
    return true;
}

void SimLoader::DetachResources(HMODULE image) {
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    if (SimModule* m = Find(image)) {
        m->resources.clear();
        // Marked as read although the list is empty; otherwise the next lookup would fill it again
        // from the section, which is still mapped.
        m->sectionRead = true;
    }
}

void SimLoader::ReadResourceSection(HMODULE image) {
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    if (SimModule* m = Find(image); m && m->kind == Kind::Image) {
        // Drops attached resources too, and with them every resource handle given out for this
        // image. The flag must be cleared as well, or ReadSection would return without reading.
        m->resources.clear();
        m->sectionRead = false;
        ReadSection(*m);
    }
}

int SimLoader::LoadedResources() {
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    return L().loadedResources;
}

int SimLoader::LibraryReferences(const std::string& name) {
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    const std::string lower = Lower(name);
    for (SimModule& m : L().modules)
        if ((m.kind == Kind::System && m.name == lower) || (m.kind == Kind::Library && FileName(m.name) == lower))
            return m.refs;
    return 0;
}

int SimLoader::OpenLibraryReferences() {
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    int n = 0;
    for (SimModule& m : L().modules)
        if (m.kind != Kind::Image) n += m.refs;
    return n;
}

void SimLoader::ResetCounters() {
    std::lock_guard<std::recursive_mutex> hold(L().lock);
    L().loadedResources = 0;
    // Library counts are left alone because they mirror dlopen's own: set to 0, they would make
    // FreeLibrary refuse the releases still due.
    for (SimModule& m : L().modules)
        if (m.kind == Kind::System) m.refs = 0;
}

SimLibraryGate::SimLibraryGate(const char* fileName, std::function<bool()> present) {
    // Stored in lower case because GatedAway compares it with a name that Load has already
    // lowered.
    Gates().push_back({Lower(fileName), std::move(present)});
}

std::string SimLoader::ExecutableFolder() {
    const std::string p = ExecutablePath();
    const auto slash = p.find_last_of('/');
    // A path without a slash, including the empty one after a failed lookup, falls back to the
    // current directory.
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string SimLoader::PlatformPath(const std::string& realPath) {
    // Puts the real root on drive C, so /opt/app/x becomes C:\opt\app\x. LibraryFile relies on the
    // same mapping to recognise the executable's folder, so the two must change together.
    std::string p = "C:" + realPath;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}
