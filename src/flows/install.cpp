#include "flows/install.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

#include "flows/folders.h"
#include "flows/run_lock.h"
#include "packaging/payload_copy.h"
#include "packaging/payload_set.h"
#include "packaging/setup_check.h"
#include "packaging/staging.h"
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
    show(p, id, boxes::failureText(id, error.text()));
    return ExitCode::installFailed;
}

// The user stopped the install before it changed anything; the trace says where.
ExitCode stopped(Platform& p, std::string_view why) {
    p.trace(why);
    return ExitCode::ok;
}

// The setup file as it was checked, read through the same reader, copied to a fresh file
// that then replaces the uninstaller, so that a failure keeps an earlier uninstaller whole.
Error writeUninstaller(Platform& p, const std::string& dir) {
    const Result<FileReader*> opened = p.setupFile();
    if (opened.error) return opened.error;
    FileReader* const self = opened.value;
    Staging staging(p, {uninstallerPath(dir)});
    if (Error e = staging.create()) return e;
    // In bounded parts: the running executable may carry a large payload.
    constexpr std::size_t part = std::size_t{1} << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(part);
    for (std::uint64_t at = 0; at < self->size();) {
        const std::span<char> piece(buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(part, self->size() - at)));
        if (Error e = self->readAt(at, piece)) return e;
        if (Error e = staging.file(0).writeAt(at, piece)) return e;
        at += piece.size();
    }
    std::size_t failed = 0;
    const Error e = staging.commit(failed);
    // Unlike a payload file's, a fresh uninstaller that could not take the old one's place
    // is of no use to the next run.
    if (e) bestEffort(p, "leftover removed", p.removeFile(uninstallerPath(dir) + ".new"));
    return e;
}

// The install folder, made and held until the flow returns, so that a delayed removal
// left by an uninstall cannot rename or remove it while it is filled. A removal that
// takes it away between its making and its hold is met by making it again.
Result<std::unique_ptr<FolderHold>> makeAndHoldFolder(Platform& p, const std::string& dir) {
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        if (Error e = makeFolderTree(p, dir)) return {std::move(e), nullptr};
        Result<std::unique_ptr<FolderHold>> hold = p.holdFolder(dir);
        if (!hold.error || attempt == attempts) return hold;
        p.pauseMs(100);
    }
}

// -1 for what is not a file or cannot be examined.
std::int64_t fileSize(Platform& p, const std::string& path) {
    std::int64_t size = -1;
    bool first = true;
    const Error error = p.walk(path, [&](const WalkEntry& e) {
        if (first && !e.isFolder) size = e.size;
        first = false;
    });
    return error ? -1 : size;
}

// What the folder holds once every file is in place: each payload file with its size and
// the uninstaller (with the setup's size when it was written now). Names what is not so.
Error checkInstalled(Platform& p, const std::string& dir, bool uninstallerWritten) {
    const Result<PathKind> folder = p.pathKind(dir);
    if (folder.error) return folder.error;
    if (folder.value != PathKind::folder) return "the install folder " + dir + " is gone";
    std::string missing;
    const auto note = [&](std::string_view name) { missing += (missing.empty() ? "" : ", ") + std::string(name); };
    for (const PayloadFile& f : payloadSet().files)
        if (fileSize(p, pathJoin({dir, f.name})) != static_cast<std::int64_t>(f.size)) note(f.name);
    const std::int64_t uninstaller = fileSize(p, uninstallerPath(dir));
    const std::int64_t setup = uninstallerWritten ? fileSize(p, p.exePath().value) : -1;
    if (uninstaller < 0 || (setup >= 0 && uninstaller != setup)) note(uninstallerName);
    if (missing.empty()) return {};
    return "missing or incomplete in " + dir + ": " + missing;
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
    if (lock.error) return fail(p, BoxId::copyFailed, traced(p, "setup run", lock.error));
    if (!silent && !waitUntilClosed(p, appRunning)) return stopped(p, "install: the application stays open");

    // The whole setup file checked before anything is made; its packed blocks are checked
    // as they are unpacked, before anything is renamed.
    if (Error e = traced(p, "setup file", checkSetupFile(p))) return fail(p, BoxId::copyFailed, e);
    Result<std::unique_ptr<FolderHold>> hold = makeAndHoldFolder(p, dir);
    if (Error e = traced(p, "install folder", std::move(hold.error))) return fail(p, BoxId::folderFailed, e);
    // Without an earlier uninstaller, a failed write would leave an uninstall entry that
    // points at nothing, and the user no way to remove the application; with one, that
    // one stays whole and still serves.
    // One that cannot be examined does not count: a failed write then fails the install.
    const bool earlierUninstaller = kindOrNone(p, "earlier uninstaller", uninstallerPath(dir)) == PathKind::file;
    if (Error e = traced(p, "payload", copyPayload(p, dir))) return fail(p, BoxId::copyFailed, e);
    const Error uninstaller = writeUninstaller(p, dir);
    if (uninstaller && !earlierUninstaller) {
        const Error e = traced(p, "uninstaller", {"couldn't write the uninstaller: " + uninstaller.text(), uninstaller.code()});
        return fail(p, BoxId::copyFailed, e);
    }
    bestEffort(p, "uninstaller", uninstaller);
    if (Error e = traced(p, "installed files", checkInstalled(p, dir, !uninstaller))) return fail(p, BoxId::copyFailed, e);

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
