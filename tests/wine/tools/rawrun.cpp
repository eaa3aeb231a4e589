// Runs the rest of its own command line as a raw command line, as Windows runs an
// uninstall entry's command: CreateProcessW with no application name. Waits, and exits
// with the child's exit code (255 when it could not be started).
#include <windows.h>

int wmain(int, wchar_t**) {
    wchar_t* line = GetCommandLineW();
    // skip our own name (quoted or not) and the blanks after it
    bool quoted = false;
    for (; *line; ++line) {
        if (*line == L'"') quoted = !quoted;
        else if (!quoted && (*line == L' ' || *line == L'\t')) break;
    }
    while (*line == L' ' || *line == L'\t') ++line;

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 255;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
