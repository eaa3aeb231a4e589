#include "entry/run.h"

#include "entry/mode.h"
#include "flows/install.h"
#include "flows/uninstall.h"

namespace aiq {

int run(Platform& platform, const std::vector<std::string>& args) {
    const Mode mode = selectMode(args, platform.exePath());
    if (mode.uninstallMode)
        uninstall(platform, mode.silent);
    else
        install(platform, mode.silent);
    return 0;
}

}  // namespace aiq
