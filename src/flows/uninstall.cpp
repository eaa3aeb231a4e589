#include "flows/uninstall.h"

#include <array>

#include "flows/delayed_removal.h"
#include "flows/run_lock.h"
#include "probe/instance_probe.h"
#include "shell/places.h"
#include "shell/registry_entries.h"
#include "text/path_join.h"
#include "ui/boxes.h"
#include "ui/close_prompt.h"

namespace aiq {

namespace {
// The payload's files in their removal order, which is not the set's byte order: the
// application first, so that nothing starts it while the rest go. The unit tests hold this
// list to the names of the set the uninstaller carries.
constexpr std::array<std::string_view, 4> payloadRemovalOrder = {
    appExeName, "THIRD-PARTY-NOTICES.txt", "License Agreement.txt", "Read Me.txt"};

using boxes::BoxId;
using boxes::show;

// The user stopped the removal before it changed anything; the trace says where.
ExitCode stopped(Platform& p, std::string_view why) {
    p.trace(why);
    return ExitCode::ok;
}

Error startDelayedRemoval(Platform& p, const std::string& dir) {
    const auto start = delayedRemoval(p, dir);
    if (!start) return "cmd.exe is not to be run";
    return p.startDetached(*start);
}
}  // namespace

ExitCode uninstall(Platform& p, bool silent) {
    const std::string dir = installDir(p);

    p.trace(silent ? "uninstall, silent: " + dir : "uninstall: " + dir);
    if (!silent && show(p, BoxId::confirmRemove) != IDOK_) return stopped(p, "uninstall: not confirmed");
    // As the install takes it, and held until return: an install that runs meanwhile either
    // ends before anything here is removed or starts after the last of it.
    const Result<std::unique_ptr<RunLock>> lock = takeRunLock(p);
    if (lock.error) {
        // Nothing removed and nothing to show (the flow has no box of failure), but no
        // removal claimed either.
        (void)traced(p, "setup run", lock.error);
        return ExitCode::installFailed;
    }
    if (!silent && !waitUntilClosed(p, appRunning)) return stopped(p, "uninstall: the application stays open");

    bestEffort(p, "start-menu shortcut removed", p.removeFile(startMenuLink(p)));
    bestEffort(p, "desktop shortcut removed", p.removeFile(desktopLink(p)));
    removeRegistryEntries(p);

    if (!silent && show(p, BoxId::deleteSettings) == IDYES_) {
        bestEffort(p, "settings removed", p.removeFile(settingsFile(p)));
        bestEffort(p, "window data removed", p.removeTree(windowDataFolder(p)));
    }

    for (std::string_view name : payloadRemovalOrder)
        bestEffort(p, "removed " + std::string(name), p.removeFile(pathJoin({dir, name})));

    // When not silent, started only once the notice is closed: while the notice is open the
    // uninstaller still runs from the install folder, and the removal would leave both behind.
    if (!silent) show(p, BoxId::removed);
    bestEffort(p, "delayed removal of the folder", startDelayedRemoval(p, dir));
    p.trace("uninstall: done");
    return ExitCode::ok;
}

}  // namespace aiq
