/*
 * Reads the process's surroundings (environment variables, its own path, the current folder) and
 * sleeps on request. Lengths are not known beforehand, so buffers are grown or measured first,
 * then cut to the length reported.
 */
#include <windows.h>

#include "win32/win32_platform.h"

namespace aiq::win32 {

std::string Win32Platform::getEnv(const std::string& name) {
    const std::wstring n = wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD got = GetEnvironmentVariableW(n.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // An unset variable and an empty one look the same here: both give "".
        if (got == 0) return {};
        if (got < value.size()) {
            value.resize(got);
            return narrow(value);
        }
        // Here got is the size needed, terminator included; looping covers a value that grows
        // meanwhile.
        value.resize(got);
    }
}

Result<std::string> Win32Platform::exePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0) return {opError("own path", "", GetLastError()), {}};
        // A cut-off path reports the full buffer size, so only a smaller count is complete.
        // Doubling runs from 260 to 33280, then gives up.
        if (got < path.size()) {
            path.resize(got);
            return {{}, narrow(path)};
        }
        if (path.size() >= 32768) return {opError("own path", "", ERROR_INSUFFICIENT_BUFFER), {}};
        path.resize(path.size() * 2);
    }
}

Result<std::string> Win32Platform::currentFolder() {
    const DWORD need = GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return {opError("current folder", "", GetLastError()), {}};
    std::wstring path(need, L'\0');
    const DWORD got = GetCurrentDirectoryW(need, path.data());
    // The folder may have changed between the calls (another thread): then try no more.
    if (got == 0 || got >= need) return {opError("current folder", "", got ? ERROR_INSUFFICIENT_BUFFER : GetLastError()), {}};
    path.resize(got);
    return {{}, narrow(path)};
}

void Win32Platform::pauseMs(int ms) { Sleep(static_cast<DWORD>(ms)); }

}  // namespace aiq::win32
