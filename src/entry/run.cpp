#include "entry/run.h"

#include "entry/mode.h"
#include "setup/install.h"
#include "setup/uninstall.h"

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
