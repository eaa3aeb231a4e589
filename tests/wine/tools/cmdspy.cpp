// Stand-in for cmd.exe, put first on PATH: records how it was started, so that a test can
// read the delayed removal's exact command line and environment, and does nothing else.
// Writes cmdspy.txt beside itself (UTF-8): the raw command line, then "cwd=" and the
// current folder, then one line per environment variable, in the block's order.
#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

int wmain() {
    std::wstring text = GetCommandLineW();
    text += L"\n";
    wchar_t cwd[MAX_PATH * 4];
    const DWORD got = GetCurrentDirectoryW(MAX_PATH * 4, cwd);
    text += L"cwd=" + std::wstring(cwd, got) + L"\n";
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1) text += std::wstring(e) + L"\n";
        FreeEnvironmentStringsW(block);
    }

    wchar_t self[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring out(self, n);
    out = out.substr(0, out.find_last_of(L'\\') + 1) + L"cmdspy.txt";
    HANDLE h = CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    const std::string bytes = utf8(text);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return 0;
}
