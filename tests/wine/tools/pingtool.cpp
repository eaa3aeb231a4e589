// Sends the ping as the setup does and reports the outcome.
//   pingtool post <url> <header value> [budget ms]   exit code: the status (0: failed)
//   pingtool probe                                   exit code: 1 open, 0 not
// Both print "<result> <elapsed ms>" on standard output.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "platform/win32/win32_platform.h"
#include "probe/instance_probe.h"

int wmain(int argc, wchar_t** argv) {
    using namespace aiq;
    win32::Win32Platform platform;
    if (argc < 2) return 255;
    const ULONGLONG start = GetTickCount64();
    int result = 0;
    if (std::wcscmp(argv[1], L"post") == 0 && argc >= 4) {
        HttpPost post{win32::narrow(argv[2]), canonicalHeaderName(tokenHeader), win32::narrow(argv[3]),
                      argc >= 5 ? _wtoi(argv[4]) : pingBudgetMs};
        result = platform.httpPost(post);
    } else if (std::wcscmp(argv[1], L"probe") == 0) {
        result = appRunning(platform) ? 1 : 0;
    } else {
        return 255;
    }
    std::printf("%d %llu\n", result, static_cast<unsigned long long>(GetTickCount64() - start));
    std::fflush(stdout);
    return result;
}
