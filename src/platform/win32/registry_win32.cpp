#include <windows.h>

#include "platform/win32/procedures.h"
#include "platform/win32/registry_key.h"
#include "platform/win32/win32_platform.h"

namespace aiq::win32 {

long Win32Platform::regWrite(const std::u16string& subkey, const std::vector<RegValue>& values) {
    // An empty subkey would name the hive's root, and a NUL would cut the path short.
    if (subkey.empty() || subkey.find(u'\0') != std::u16string::npos) return ERROR_INVALID_PARAMETER;
    RegistryKey key;
    const LONG status = call<RegCreateKeyExWFn>(procRegCreateKeyExW)(
        HKEY_CURRENT_USER, wideText(subkey), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
        key.put(), nullptr);
    if (status != ERROR_SUCCESS) {
        key.release();  // nothing was opened; whatever the call left there is not ours
        return status;
    }
    for (const RegValue& v : values) {
        // A failed value write is not reported; the others still go in.
        call<RegSetValueExWFn>(procRegSetValueExW)(key.get(), v.name ? wideText(*v.name) : nullptr, 0, v.type,
                                                   v.data.data(), static_cast<DWORD>(v.data.size()));
    }
    return ERROR_SUCCESS;
}

void Win32Platform::regDeleteTree(const std::u16string& subkey) {
    // An empty subkey would make RegDeleteTreeW empty all of HKEY_CURRENT_USER.
    if (subkey.empty() || subkey.find(u'\0') != std::u16string::npos) return;
    call<RegDeleteTreeWFn>(procRegDeleteTreeW)(HKEY_CURRENT_USER, wideText(subkey));
    const auto deleteKey = reinterpret_cast<RegDeleteKeyWFn>(
        reinterpret_cast<void*>(lookupOnce(advapi32, "RegDeleteKeyW")));
    deleteKey(HKEY_CURRENT_USER, wideText(subkey));
}

void Win32Platform::notifyAssocChanged() {
    constexpr LONG assocChanged = 0x08000000;  // SHCNE_ASSOCCHANGED
    constexpr UINT idList = 0;                 // SHCNF_IDLIST
    call<SHChangeNotifyFn>(procSHChangeNotify)(assocChanged, idList, nullptr, nullptr);
}

}  // namespace aiq::win32
