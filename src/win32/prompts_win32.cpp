/*
 * Shows a message box through the procedure table and returns the button pressed. The compile-time
 * checks hold the program's own style and button constants equal to Windows' values, so both pass
 * through unconverted.
 */
#include <windows.h>

#include "win32/procedures.h"
#include "win32/win32_platform.h"

namespace aiq::win32 {

static_assert(MB_OK_ == MB_OK && MB_OKCANCEL_ == MB_OKCANCEL && MB_YESNO_ == MB_YESNO);
static_assert(MB_ICONERROR_ == MB_ICONERROR && MB_ICONQUESTION_ == MB_ICONQUESTION &&
              MB_ICONWARNING_ == MB_ICONWARNING && MB_ICONINFORMATION_ == MB_ICONINFORMATION);
static_assert(MB_DEFBUTTON2_ == MB_DEFBUTTON2 && MB_TOPMOST_ == MB_TOPMOST);
static_assert(IDOK_ == IDOK && IDCANCEL_ == IDCANCEL && IDYES_ == IDYES && IDNO_ == IDNO);

Result<int> Win32Platform::messageBox(const std::string* text, const std::string& caption, std::uint32_t style) {
    const std::wstring wideText = text ? wide(*text) : std::wstring();
    // A null text stays null instead of becoming an empty string.
    const int button =
        required(procMessageBoxW)(nullptr, text ? wideText.c_str() : nullptr, wide(caption).c_str(), style);
    // Zero is MessageBoxW's failure answer, never a button's id.
    if (button == 0) return {opError("messagebox", caption, GetLastError()), 0};
    return {{}, button};
}

}  // namespace aiq::win32
