/*
 * Converts between UTF-8 and UTF-16 and builds error values: opError takes its text from
 * systemMessage, which fetches the system's wide message and returns it through narrow.
 */
#include <windows.h>

#include "win32/win32_platform.h"
#include "text/utf16.h"

namespace aiq::win32 {

std::wstring wide(std::string_view utf8) {
    const std::u16string s = toUtf16(utf8);
    return std::wstring(s.begin(), s.end());
}

std::string narrow(std::wstring_view w) {
    // wchar_t is 16 bits wide on Windows, so the same units can be read in place.
    return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

std::string systemMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    // Inserts such as %1 stay as text, since no arguments are passed to fill them.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Language 0 lets the system pick a language it has the message in.
    if (n == 0) n = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || !buffer) return "winapi error #" + std::to_string(code);
    std::wstring text(buffer, n);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    return narrow(text);
}

Error opError(std::string_view op, std::string_view path, unsigned long code) {
    std::string s(op);
    s += ' ';
    s += path;
    s += ": ";
    s += systemMessage(code);
    return {std::move(s), static_cast<std::uint32_t>(code)};
}

}  // namespace aiq::win32
