#include <windows.h>

#include "platform/win32/win32_platform.h"

// TODO(shell): hidden process start and wait.
namespace aiq::win32 {
Error Win32Platform::startDetached(const ProcessStart& s) { return "start " + s.program + ": not implemented"; }
ProcessResult Win32Platform::runAndWait(const ProcessStart& s) { return {"start " + s.program + ": not implemented", 0}; }
}  // namespace aiq::win32
