#include "entry/run.h"

#include "entry/mode.h"
#include "flows/install.h"
#include "flows/uninstall.h"

namespace aiq {

ExitCode run(Platform& platform, const std::vector<std::string>& args) {
    const Mode mode = selectMode(args, platform.exePath());
    return mode.uninstallMode ? uninstall(platform, mode.silent) : install(platform, mode.silent);
}

}  // namespace aiq
