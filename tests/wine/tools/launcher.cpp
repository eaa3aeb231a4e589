// Starts a program with Windows environment variables that Wine would otherwise set
// itself (LOCALAPPDATA, APPDATA, USERPROFILE), waits for it and exits with its code.
//
//   launcher.exe <program> [arguments...]
//
// Everything after the launcher's own name is handed to CreateProcessW untouched, so
// the target sees its arguments exactly as given. The overrides come from the
// launcher's own environment: AIQ_SET_<NAME>=<value> sets <NAME>, AIQ_UNSET_<NAME>
// removes it, AIQ_LAUNCH_CWD names the target's current folder. None of these
// reach the target.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win32/handles.h"

namespace {

constexpr wchar_t setPrefix[] = L"AIQ_SET_";
constexpr wchar_t unsetPrefix[] = L"AIQ_UNSET_";
constexpr wchar_t cwdName[] = L"AIQ_LAUNCH_CWD";

bool startsWith(const std::wstring& s, const wchar_t* prefix) {
    return s.compare(0, wcslen(prefix), prefix) == 0;
}

// The command line after the first token, split by the rules CreateProcess uses for
// the program name: a quoted name ends at the next quote, a bare one at a blank.
const wchar_t* commandTail(const wchar_t* line) {
    const wchar_t* p = line;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

}  // namespace

int wmain() {
    std::vector<std::pair<std::wstring, std::wstring>> sets;
    std::vector<std::wstring> unsets, markers;
    std::wstring cwd;

    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
        const std::wstring entry(e);
        const auto eq = entry.find(L'=', 1);
        if (eq == std::wstring::npos) continue;
        const std::wstring name = entry.substr(0, eq), value = entry.substr(eq + 1);
        if (startsWith(name, setPrefix)) {
            sets.emplace_back(name.substr(wcslen(setPrefix)), value);
            markers.push_back(name);
        } else if (startsWith(name, unsetPrefix)) {
            unsets.push_back(name.substr(wcslen(unsetPrefix)));
            markers.push_back(name);
        } else if (name == cwdName) {
            cwd = value;
            markers.push_back(name);
        }
    }
    FreeEnvironmentStringsW(block);

    // The child inherits this process's block, edited here.
    for (const auto& m : markers) SetEnvironmentVariableW(m.c_str(), nullptr);
    for (const auto& u : unsets) SetEnvironmentVariableW(u.c_str(), nullptr);
    for (const auto& [name, value] : sets) SetEnvironmentVariableW(name.c_str(), value.c_str());

    std::wstring tail = commandTail(GetCommandLineW());
    if (tail.empty()) {
        fwprintf(stderr, L"launcher: no program given\n");
        return 255;
    }

    // The launcher's own standard handles, passed on explicitly: left to the implicit
    // console inheritance, a child's output was now and then lost on a loaded machine.
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    aiq::win32::KernelHandle passed[3];
    const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE* slots[3] = {&si.hStdInput, &si.hStdOutput, &si.hStdError};
    for (int i = 0; i < 3; ++i) {
        HANDLE mine = GetStdHandle(ids[i]), copy = nullptr;
        if (mine && mine != INVALID_HANDLE_VALUE &&
            DuplicateHandle(GetCurrentProcess(), mine, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
            passed[i].reset(copy);
        *slots[i] = copy;
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, tail.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
        fwprintf(stderr, L"launcher: CreateProcessW failed (%lu): %ls\n", GetLastError(), tail.c_str());
        return 255;
    }
    const aiq::win32::KernelHandle process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}
