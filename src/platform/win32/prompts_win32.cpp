/*
 * Shows a message box without an owner window and returns the button, or an error when the call
 * answers 0.
 */
#include <windows.h>

#include "platform/win32/procedures.h"
#include "platform/win32/win32_platform.h"

namespace aiq::win32 {

Result<int> Win32Platform::messageBox(const std::string* text, const std::string& caption, std::uint32_t style) {
    // A null text stays a null pointer, distinct from an empty string.
    const std::wstring wideText = text ? wide(*text) : std::wstring();
    const int button =
        required(procMessageBoxW)(nullptr, text ? wideText.c_str() : nullptr, wide(caption).c_str(), style);
    if (button == 0) return {opError("messagebox", caption, GetLastError()), 0};
    return {{}, button};
}

}  // namespace aiq::win32
