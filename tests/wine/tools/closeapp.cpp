// Closes every running sample application the way a user would: WM_CLOSE to its
// window, then waits for its process to end.
//   closeapp [timeout_ms]   exit 0: closed at least one; 1: none was running; 2: one
//                           did not end in time
//   closeapp text           prints what the first one's window shows (UTF-8); exit 1: none
//                           running or its window not filled yet
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {
int printText() {
    HWND window = FindWindowW(L"AIQuillsiftSample", nullptr);
    if (!window) return 1;
    HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
    if (!edit) return 1;  // still starting
    std::wstring title(256, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), 256)));
    // WM_GETTEXT is carried across processes; GetWindowTextW would not ask the control.
    std::wstring text(1 << 16, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 5000, &got) || got == 0)
        return 1;
    text.resize(got);
    const std::wstring all = title + L"\n" + text;
    const int n = WideCharToMultiByte(CP_UTF8, 0, all.data(), static_cast<int>(all.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, all.data(), static_cast<int>(all.size()), utf8.data(), n, nullptr, nullptr);
    _setmode(_fileno(stdout), _O_BINARY);  // the text's own line ends, unchanged
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wcscmp(argv[1], L"text") == 0) return printText();
    const DWORD timeoutMs = argc > 1 ? static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)) : 10000;
    std::vector<HWND> windows;
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, L"AIQuillsiftSample", nullptr))) windows.push_back(w);
    if (windows.empty()) return 1;

    int result = 0;
    for (HWND window : windows) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        PostMessageW(window, WM_CLOSE, 0, 0);
        if (!process) continue;  // already gone
        if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) result = 2;
        CloseHandle(process);
    }
    return result;
}
