#include <windows.h>

#include "win32/procedures.h"
#include "win32/win32_platform.h"
#include "product.h"

namespace aiq::win32 {

Win32Platform::Win32Platform() {
    if (const DWORD failure = dllSearchRestrictionFailure())
        bestEffort(*this, "DLL search limited to System32", opError("SetDefaultDllDirectories", "", failure));
}

// The debug output only: the setup has no console and writes no log file. Each line names
// the program, so that a capture of the whole machine can be filtered to it.
void Win32Platform::trace(std::string_view line) {
    std::string text = AIQ_SETUP_NAME ": ";
    text += line;
    text += '\n';
    OutputDebugStringW(wide(text).c_str());
}

}  // namespace aiq::win32
