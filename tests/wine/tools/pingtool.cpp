// Sends the ping as the setup does and reports the outcome.
//   pingtool post <url> <header value> [budget ms]   exit code: the status (0: failed)
//   pingtool probe                                   exit code: 1 open, 0 not
// Both print "<result> <elapsed ms>" on standard output.
//   pingtool probemem                                as probe, and prints "<result> <elapsed ms>
//     <resident bytes before> <peak resident bytes before> <peak resident bytes after>"
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>

#include "win32/win32_platform.h"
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
        const Result<int> status = platform.httpPost(post);
        result = status.error() ? 0 : status.value();
    } else if (std::wcscmp(argv[1], L"probe") == 0) {
        result = appRunning(platform) ? 1 : 0;
    } else if (std::wcscmp(argv[1], L"probemem") == 0) {
        PROCESS_MEMORY_COUNTERS before{}, after{};
        before.cb = after.cb = sizeof(PROCESS_MEMORY_COUNTERS);
        if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before))) return 254;
        const ULONGLONG probeStart = GetTickCount64();
        result = appRunning(platform) ? 1 : 0;
        const ULONGLONG elapsed = GetTickCount64() - probeStart;
        if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after))) return 254;
        std::printf("%d %llu %llu %llu %llu\n", result, static_cast<unsigned long long>(elapsed),
                    static_cast<unsigned long long>(before.WorkingSetSize),
                    static_cast<unsigned long long>(before.PeakWorkingSetSize),
                    static_cast<unsigned long long>(after.PeakWorkingSetSize));
        std::fflush(stdout);
        return result;
    } else {
        return 255;
    }
    std::printf("%d %llu\n", result, static_cast<unsigned long long>(GetTickCount64() - start));
    std::fflush(stdout);
    return result;
}
