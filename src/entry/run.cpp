#include "entry/run.h"

#include "entry/mode.h"
#include "flows/install.h"
#include "flows/uninstall.h"

namespace aiq {

ExitCode run(Platform& platform, const std::vector<std::string>& args) {
    // Without its own path the setup cannot tell the uninstaller by its name; the switches still can.
    const Result<std::string> self = platform.exePath();
    if (self.error()) bestEffort(platform, "own path", self.error());
    const Mode mode = selectMode(args, self.valueOr(""));
    return mode.uninstallMode ? uninstall(platform, mode.silent) : install(platform, mode.silent);
}

}  // namespace aiq
