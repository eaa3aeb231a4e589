#include <cstdlib>
#include <string>
#include <vector>

#include "entry/run.h"
#include "platform/win32/win32_platform.h"

// The runtime's verbose terminate handler pulls in a demangler the setup never needs.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(aiq::win32::narrow(argv[i]));
    aiq::win32::Win32Platform platform;
    return static_cast<int>(aiq::run(platform, args));
}
