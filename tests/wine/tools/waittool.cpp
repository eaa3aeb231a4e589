// Runs the setup's wait for the application to close.
//   waittool    exit code: 1 when the application is not open (at once or after it was
//               closed), 0 when the user gave up
#include "win32/win32_platform.h"
#include "probe/instance_probe.h"
#include "ui/close_prompt.h"

int wmain() {
    aiq::win32::Win32Platform platform;
    return aiq::waitUntilClosed(platform, aiq::appRunning) ? 1 : 0;
}
