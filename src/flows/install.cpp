#include "flows/install.h"

#include <memory>
#include <string_view>

#include "flows/folders.h"
#include "flows/run_lock.h"
#include "flows/stopped.h"
#include "packaging/install_files.h"
#include "packaging/payload_copy.h"
#include "packaging/setup_check.h"
#include "probe/instance_probe.h"
#include "shell/places.h"
#include "shell/registry_entries.h"
#include "shell/shortcut.h"
#include "text/path_join.h"
#include "ui/boxes.h"
#include "ui/close_prompt.h"

namespace aiq {

namespace {
constexpr std::string_view shortcutDescription = AIQ_SHORTCUT_DESCRIPTION;

using boxes::BoxId;
using boxes::show;

// Shown even when silent: the only word a silent install says.
ExitCode fail(Platform& p, BoxId id, const Error& error) {
    boxes::showThenExit(p, id, boxes::failureText(id, error.text()), ExitCode::installFailed);
    return ExitCode::installFailed;
}

// The install folder, made and held until the flow returns, so that a delayed removal
// left by an uninstall cannot rename or remove it while it is filled. A removal that
// takes it away between its making and its hold is met by making it again.
Result<std::unique_ptr<FolderHold>> makeAndHoldFolder(Platform& p, const std::string& dir) {
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        if (Error e = makeFolderTree(p, dir)) return {std::move(e), nullptr};
        Result<std::unique_ptr<FolderHold>> hold = p.holdFolder(dir);
        if (!hold.error() || attempt == attempts) return hold;
        p.pauseMs(100);
    }
}

Error startApplication(Platform& p, const std::string& appExe) {
    return p.startDetached({appExe, "\"" + appExe + "\"", "", false});
}
}  // namespace

ExitCode install(Platform& p, bool silent) {
    const std::string dir = installDir(p);
    const std::string appExe = appExePath(dir);

    p.trace(silent ? "install, silent: " + dir : "install: " + dir);
    if (!silent) {
        // Only the confirmation's wording depends on it.
        const bool replacing = kindOrNone(p, "earlier application", appExe) != PathKind::none;
        if (show(p, BoxId::confirmInstall, boxes::confirmInstallText(replacing, dir)) != IDOK_)
            return stopped(p, "install: not confirmed");
    }
    // Taken once confirmed, not before: a second setup started while this one asks shows
    // its own question instead of waiting, boxless, behind an unanswered one. Held until
    // return, and taken before the look for the open application, which a run waited for
    // may have started.
    const Result<std::unique_ptr<RunLock>> lock = takeRunLock(p);
    if (lock.error()) return fail(p, BoxId::copyFailed, traced(p, "setup run", lock.error()));
    if (!silent && !waitUntilClosed(p, appRunning)) return stopped(p, "install: the application stays open");

    // The whole setup file checked before anything is made; its packed blocks are checked
    // as they are unpacked, before anything is renamed.
    if (Error e = traced(p, "setup file", checkSetupFile(p))) return fail(p, BoxId::copyFailed, e);
    Result<std::unique_ptr<FolderHold>> hold = makeAndHoldFolder(p, dir);
    if (Error e = traced(p, "install folder", hold.error())) return fail(p, BoxId::folderFailed, e);
    // Without an earlier uninstaller, a failed write would leave an uninstall entry that
    // points at nothing, and the user no way to remove the application; with one, that
    // one stays whole and still serves.
    // One that cannot be examined does not count: a failed write then fails the install.
    const bool earlierUninstaller = kindOrNone(p, "earlier uninstaller", uninstallerPath(dir)) == PathKind::file;
    if (Error e = traced(p, "payload", copyPayload(p, dir))) return fail(p, BoxId::copyFailed, e);
    const Error uninstaller = copySetupFile(p, uninstallerPath(dir));
    if (uninstaller && !earlierUninstaller) {
        const Error e = traced(p, "uninstaller", {"couldn't write the uninstaller: " + uninstaller.text(), uninstaller.code()});
        return fail(p, BoxId::copyFailed, e);
    }
    bestEffort(p, "uninstaller", uninstaller);
    if (Error e = traced(p, "installed files", checkInstalled(p, dir, uninstallerName, !uninstaller)))
        return fail(p, BoxId::copyFailed, e);

    bestEffort(p, "start-menu shortcut", makeShortcut(p, startMenuLink(p), appExe, appExe, shortcutDescription));
    if (silent || show(p, BoxId::desktopQuestion) == IDYES_)
        bestEffort(p, "desktop shortcut", makeShortcut(p, desktopLink(p), appExe, appExe, shortcutDescription));

    // Measured now, with the payload and the uninstaller already in the folder.
    writeRegistryEntries(p, dir, dirSizeKB(p, dir));

    if (!silent && show(p, BoxId::installedOpenNow) == IDYES_)
        bestEffort(p, "application started", startApplication(p, appExe));
    p.trace("install: done");
    return ExitCode::ok;
}

}  // namespace aiq
