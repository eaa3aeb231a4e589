// Windows side of the process-start tests: the adapter's own process start.
//   proctool.exe run|start <program> <work folder or ""> <hidden 0|1> <command line>
// run prints "exit <code>", start prints "started"; either prints the error instead
// and exits 1.
#include <windows.h>

#include <string>

#include "win32/win32_platform.h"
#include "tool_output.h"


int wmain(int argc, wchar_t** argv) {
    using aiq::win32::narrow;
    if (argc != 6) return 2;
    const std::wstring mode = argv[1];
    aiq::win32::Win32Platform platform;
    const aiq::ProcessStart start{narrow(argv[2]), narrow(argv[5]), narrow(argv[3]), std::wstring(argv[4]) == L"1"};
    if (mode == L"run") {
        const aiq::Result<int> r = platform.runAndWait(start);
        print(r.error() ? r.error().text() + "\n" : "exit " + std::to_string(r.value()) + "\n");
        return r.error() ? 1 : 0;
    }
    if (mode == L"start") {
        const aiq::Error e = platform.startDetached(start);
        print(e ? e.text() + "\n" : "started\n");
        return e ? 1 : 0;
    }
    return 2;
}
