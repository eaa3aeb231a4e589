#include <windows.h>

#include "platform/win32/win32_platform.h"

// TODO(shell): registry and shell notification through the procedure table.
namespace aiq::win32 {
long Win32Platform::regWrite(const std::u16string&, const std::vector<RegValue>&) { return ERROR_CALL_NOT_IMPLEMENTED; }
void Win32Platform::regDeleteTree(const std::u16string&) {}
void Win32Platform::notifyAssocChanged() {}
}  // namespace aiq::win32
