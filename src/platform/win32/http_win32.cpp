#include <windows.h>

#include "platform/win32/win32_platform.h"

// TODO(probe): the ping through WinHTTP.
namespace aiq::win32 {
int Win32Platform::httpPost(const HttpPost&) { return 0; }
}  // namespace aiq::win32
