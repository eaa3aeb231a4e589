/*
 * Wraps the Win32 calls for text conversion, environment variables and whole-file reads and
 * writes. Failure shows only as an empty string or false, and no state is kept between calls.
 */
#include "files.h"

namespace sampleapp {

std::wstring widen(std::string_view utf8) {
    // MultiByteToWideChar fails on a length of 0, so empty text must not reach it.
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::wstring env(const wchar_t* name) {
    std::wstring value(512, L'\0');
    DWORD got = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // A short buffer returns the needed size with the terminator, success the length without it:
    // 600 characters give 601 first, then 600.
    if (got >= value.size()) {
        value.resize(got);
        got = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    }
    // If the value grew between the two calls it still does not fit, and the result is empty.
    value.resize(got < value.size() ? got : 0);
    return value;
}

bool readWhole(const std::wstring& path, std::string& out, std::size_t limit) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size) && static_cast<unsigned long long>(size.QuadPart) <= limit;
    if (ok) {
        out.assign(static_cast<std::size_t>(size.QuadPart), '\0');
        DWORD got = 0;
        // An empty file succeeds without a read; a short read counts as failure.
        ok = out.empty() || (ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) &&
                             got == out.size());
    }
    CloseHandle(h);
    return ok;
}

bool writeWhole(const std::wstring& path, std::string_view bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const bool wrote = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                       done == bytes.size();
    // CloseHandle stands first so that the handle is closed even when the write failed.
    return CloseHandle(h) && wrote;
}

}  // namespace sampleapp
