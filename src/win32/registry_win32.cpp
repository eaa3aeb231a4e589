/*
 * Writes and deletes keys under HKEY_CURRENT_USER and tells the shell when file associations
 * change. Both registry methods check the subkey before calling Windows, and take errors from the
 * returned status, not GetLastError. Windows procedures go through required, so a missing one ends
 * the process instead of returning an error.
 */
#include <windows.h>

#include "platform/registry_bytes.h"
#include "win32/procedures.h"
#include "win32/registry_key.h"
#include "win32/win32_platform.h"

namespace aiq::win32 {

Error Win32Platform::regWrite(const std::string& subkey, const std::vector<RegValue>& values) {
    if (!usableSubkey(subkey)) return opError("regwrite", subkey, ERROR_INVALID_PARAMETER);
    const std::wstring path = wide(subkey);
    RegistryKey key;
    // Opens the key if it exists, else creates it along with missing parents; existing values that
    // the list does not name stay.
    const LONG status = required(procRegCreateKeyExW)(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(),
                                                      nullptr);
    if (status != ERROR_SUCCESS) {
        key.release();  // nothing was opened; whatever the call left there is not ours
        return opError("regwrite", subkey, static_cast<DWORD>(status));
    }
    Error first;
    for (const RegValue& v : values) {
        const std::wstring name = v.name ? wide(*v.name) : std::wstring();
        const RegistryBytes bytes = registryBytes(v);
        // A value that fails does not keep the others out.
        const LONG set = required(procRegSetValueExW)(key.get(), v.name ? name.c_str() : nullptr, 0, bytes.type,
                                                      bytes.data.data(), static_cast<DWORD>(bytes.data.size()));
        // Only the first failure is kept: when the second and third of three values fail, the
        // second's error is returned.
        if (set != ERROR_SUCCESS && !first)
            first = opError("regwrite", subkey + "\\" + (v.name ? *v.name : "(default)"), static_cast<DWORD>(set));
    }
    return first;
}

Error Win32Platform::regDeleteTree(const std::string& subkey) {
    if (!usableSubkey(subkey)) return opError("regdelete", subkey, ERROR_INVALID_PARAMETER);
    const std::wstring path = wide(subkey);
    const LONG tree = required(procRegDeleteTreeW)(HKEY_CURRENT_USER, path.c_str());
    // RegDeleteKeyW refuses a key that still has subkeys, so the tree call goes first. The key
    // call runs whatever the tree call answered, and the tree's error wins if both fail: access
    // denied, then not found, reports access denied.
    const LONG key = required(procRegDeleteKeyW.lookUp())(HKEY_CURRENT_USER, path.c_str());
    // The tree call empties the key and the key call removes it; either finding nothing is
    // what was wanted.
    for (const LONG status : {tree, key})
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return opError("regdelete", subkey, static_cast<DWORD>(status));
    return {};
}

void Win32Platform::notifyAssocChanged() {
    constexpr LONG assocChanged = 0x08000000;  // SHCNE_ASSOCCHANGED
    constexpr UINT idList = 0;                 // SHCNF_IDLIST
    // This event takes no items, hence the two nulls; SHChangeNotify returns nothing, so there is
    // no failure to report.
    required(procSHChangeNotify)(assocChanged, idList, nullptr, nullptr);
}

}  // namespace aiq::win32
