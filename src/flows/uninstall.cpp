#include "flows/uninstall.h"

#include "flows/delayed_removal.h"
#include "flows/run_lock.h"
#include "flows/stopped.h"
#include "packaging/payload_set.h"
#include "probe/instance_probe.h"
#include "shell/places.h"
#include "shell/registry_entries.h"
#include "text/path_join.h"
#include "ui/boxes.h"
#include "ui/close_prompt.h"

namespace aiq {

namespace {
using boxes::BoxId;
using boxes::show;

Error startDelayedRemoval(Platform& p, const std::string& dir) {
    const Result<ProcessStart> start = delayedRemoval(p, dir);
    if (start.error()) return start.error();
    return p.startDetached(start.value());
}
}  // namespace

std::vector<std::string_view> removalOrder(const PayloadSet& set) {
    std::vector<std::string_view> order;
    for (const PayloadFile& f : set.files)
        if (f.name == appExeName) order.push_back(f.name);
    for (const PayloadFile& f : set.files)
        if (f.name != appExeName) order.push_back(f.name);
    return order;
}

ExitCode uninstall(Platform& p, bool silent) {
    const std::string dir = installDir(p);

    p.trace(silent ? "uninstall, silent: " + dir : "uninstall: " + dir);
    if (!silent && show(p, BoxId::confirmRemove) != IDOK_) return stopped(p, "uninstall: not confirmed");
    // As the install takes it, and held until return: an install that runs meanwhile either
    // ends before anything here is removed or starts after the last of it.
    const Result<std::unique_ptr<RunLock>> lock = takeRunLock(p);
    if (lock.error()) {
        // Nothing removed and nothing to show (the flow has no box of failure), but no
        // removal claimed either.
        (void)traced(p, "setup run", lock.error());
        return ExitCode::uninstallNotAlone;
    }
    if (!silent && !waitUntilClosed(p, appRunning)) return stopped(p, "uninstall: the application stays open");

    bestEffort(p, "start-menu shortcut removed", p.removeFile(startMenuLink(p)));
    bestEffort(p, "desktop shortcut removed", p.removeFile(desktopLink(p)));
    removeRegistryEntries(p);

    if (!silent && show(p, BoxId::deleteSettings) == IDYES_) {
        bestEffort(p, "settings removed", p.removeFile(settingsFile(p)));
        bestEffort(p, "window data removed", p.removeTree(windowDataFolder(p)));
    }

    for (std::string_view name : removalOrder(payloadSet()))
        bestEffort(p, "removed " + std::string(name), p.removeFile(pathJoin({dir, name})));

    // When not silent, started only once the notice is closed: while the notice is open the
    // uninstaller still runs from the install folder, and the removal would leave both behind.
    if (!silent) boxes::showThenExit(p, BoxId::removed, boxes::box(BoxId::removed).text, ExitCode::ok);
    bestEffort(p, "delayed removal of the folder", startDelayedRemoval(p, dir));
    p.trace("uninstall: done");
    return ExitCode::ok;
}

}  // namespace aiq
