// Windows side of the shortcut tests.
//   shortcuttool.exe make [--path <PATH>] <link> <target> <icon> <description>
//       makeShortcut through the real adapter; prints "ok" or the error; exit 0 or 1.
//       --path replaces this process's PATH first (the search reads it).
//   shortcuttool.exe read <link>
//       prints target, working folder, icon path, icon index and description, one per line.
// Output is UTF-8.
#include <windows.h>

#include <cstdio>
#include <string>

#include "win32/win32_platform.h"
#include "shell/shortcut.h"
#include "shelllink.h"
#include "tool_output.h"


int wmain(int argc, wchar_t** argv) {
    using aiq::win32::narrow;
    if (argc >= 2 && std::wstring(argv[1]) == L"make") {
        int i = 2;
        if (argc > i + 1 && std::wstring(argv[i]) == L"--path") {
            SetEnvironmentVariableW(L"PATH", argv[i + 1]);
            i += 2;
        }
        if (argc != i + 4) return 2;
        aiq::win32::Win32Platform platform;
        const aiq::Error e =
            aiq::makeShortcut(platform, narrow(argv[i]), narrow(argv[i + 1]), narrow(argv[i + 2]), narrow(argv[i + 3]));
        print(e ? e.text() + "\n" : "ok\n");
        return e ? 1 : 0;
    }
    if (argc == 3 && std::wstring(argv[1]) == L"read") {
        shelllink::Com com;
        shelllink::Link link;
        if (!com.ok()) return 3;
        const HRESULT hr = com.read(argv[2], link);
        if (FAILED(hr)) {
            print("read failed " + std::to_string(static_cast<unsigned long>(hr)) + "\n");
            return 1;
        }
        print(narrow(link.target) + "\n" + narrow(link.workFolder) + "\n" + narrow(link.iconPath) + "\n" +
              std::to_string(link.iconIndex) + "\n" + narrow(link.description) + "\n");
        return 0;
    }
    return 2;
}
