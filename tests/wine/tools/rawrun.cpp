// Runs a raw command line as Windows runs an uninstall entry's command: CreateProcessW
// with no application name. Waits, and exits with the child's exit code (255 when it
// could not be started, 254 when the value could not be read).
//   rawrun.exe "<command line>"   the single argument is the command line
//   rawrun.exe --entry <value>    the command line is that value of the setup's uninstall entry
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    std::wstring line;
    if (argc == 3 && std::wstring(argv[1]) == L"--entry") {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AIQuillsift",
                          0, KEY_READ, &key) != ERROR_SUCCESS)
            return 254;
        wchar_t value[4096];
        DWORD size = sizeof value, type = 0;
        const LONG status = RegQueryValueExW(key, argv[2], nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_SZ) return 254;
        line.assign(value, size / sizeof(wchar_t));
        while (!line.empty() && line.back() == L'\0') line.pop_back();
    } else if (argc == 2) {
        line = argv[1];
    } else {
        return 254;
    }

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 255;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
