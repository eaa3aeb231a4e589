/*
 * Narrows the wide arguments, program name included, and returns the run's ExitCode as the
 * process's exit code.
 */
#include <string>
#include <vector>

#include "entry/run.h"
#include "win32/win32_platform.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(aiq::win32::narrow(argv[i]));
    aiq::win32::Win32Platform platform;
    return static_cast<int>(aiq::run(platform, args));
}
