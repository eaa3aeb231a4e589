// Windows side of the registry tests: the real registry code through the real adapter.
//   regtool.exe write <install folder>   writes the uninstall entry and the verbs
//   regtool.exe remove                   removes them
//   regtool.exe set <subkey> <name> <text> [<name> <dword>]
//                                        one regSet; prints "ok" or the error and its code,
//                                        exit 0 or 1
//   regtool.exe delete <subkey>          one regDelete; prints as set does
//   regtool.exe volatile <subkey>        creates a volatile key, below which Windows
//                                        refuses to create a lasting one
//   regtool.exe get <subkey> <name>      prints "<type> <data as hex>" as stored (read
//                                        straight from advapi32, not through our code)
#include <windows.h>

#include <string>

#include "win32/win32_platform.h"
#include "shell/registry_entries.h"
#include "shell/registry_writer.h"
#include "tool_output.h"


int wmain(int argc, wchar_t** argv) {
    using aiq::win32::narrow;
    aiq::win32::Win32Platform platform;
    const std::wstring mode = argc >= 2 ? argv[1] : L"";
    if (mode == L"write" && argc == 3) {
        const std::string dir = narrow(argv[2]);
        aiq::writeRegistryEntries(platform, dir, aiq::dirSizeKB(platform, dir));
        return 0;
    }
    if (mode == L"remove" && argc == 2) {
        aiq::removeRegistryEntries(platform);
        return 0;
    }
    if (mode == L"set" && (argc == 5 || argc == 7)) {
        aiq::ValueSet values = {{narrow(argv[3]), narrow(argv[4])}};
        if (argc == 7) values.emplace_back(narrow(argv[5]), static_cast<std::int64_t>(_wtoi64(argv[6])));
        const aiq::Error e = aiq::regSet(platform, narrow(argv[2]), values);
        print(e ? e.text() + " (code " + std::to_string(e.code()) + ")\n" : "ok\n");
        return e ? 1 : 0;
    }
    if (mode == L"delete" && argc == 3) {
        const aiq::Error e = aiq::regDelete(platform, narrow(argv[2]));
        print(e ? e.text() + " (code " + std::to_string(e.code()) + ")\n" : "ok\n");
        return e ? 1 : 0;
    }
    if (mode == L"volatile" && argc == 3) {
        HKEY key;
        const LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, argv[2], 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                            nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return 1;
        RegCloseKey(key);
        return 0;
    }
    if (mode == L"get" && argc == 4) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, argv[2], 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
        BYTE data[8192];
        DWORD size = sizeof data, type = 0;
        const LONG status = RegQueryValueExW(key, *argv[3] ? argv[3] : nullptr, nullptr, &type, data, &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return 1;
        static const char digits[] = "0123456789abcdef";
        std::string out = std::to_string(type) + " ";
        for (DWORD i = 0; i < size; ++i) {
            out += digits[data[i] >> 4];
            out += digits[data[i] & 15];
        }
        print(out + "\n");
        return 0;
    }
    return 2;
}
