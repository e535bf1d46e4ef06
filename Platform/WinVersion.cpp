/*
 * Finds the fixed file-information record in a version block by checking the block's sizes, key
 * and signature, and hands out a pointer to it.
 */
#include "WinVersion.h"

#include <cstring>

#include "SimFaults.h"
#include "SimRegister.h"

// The fault points of these stand-ins.
namespace {
const SimFaultPoint kVerQueryValueW("VerQueryValueW");
}  // namespace

namespace {
constexpr char16_t kKey[] = u"VS_VERSION_INFO";
constexpr std::size_t kKeyBytes = sizeof(kKey);         // with its zero
// 6 bytes of header and 32 of key make 38, rounded up to a multiple of 4: the value starts at byte
// 40.
constexpr std::size_t kValueOffset = (6 + kKeyBytes + 3) & ~std::size_t{3};
const SimExportRegistration kExport("VERSION.dll", "VerQueryValueW", SIM_EXPORT(&VerQueryValueW));
}  // namespace

// Nothing is copied: buffer points into block, which must outlive its use. On failure buffer and
// length keep their old values.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    std::int32_t code;
    if (kVerQueryValueW.Check(&code) || !block || !subBlock || !buffer || !length) return FALSE;
    if (!(subBlock[0] == u'\\' && subBlock[1] == 0)) return FALSE;
    const auto* bytes = static_cast<const BYTE*>(block);
    WORD total, valueLength;
    std::memcpy(&total, bytes, 2);
    std::memcpy(&valueLength, bytes + 2, 2);
    // wLength must cover 40 + 52 = 92 bytes before the key and the value are read.
    if (total < kValueOffset + sizeof(VS_FIXEDFILEINFO) || valueLength != sizeof(VS_FIXEDFILEINFO) ||
        std::memcmp(bytes + 6, kKey, kKeyBytes) != 0)
        return FALSE;
    DWORD signature;
    std::memcpy(&signature, bytes + kValueOffset, 4);
    if (signature != VS_FFI_SIGNATURE) return FALSE;
    *buffer = const_cast<BYTE*>(bytes + kValueOffset);
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}
