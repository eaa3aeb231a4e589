#include "flows/install.h"

#include <memory>
#include <span>

#include "flows/folders.h"
#include "packaging/payload_copy.h"
#include "probe/instance_probe.h"
#include "shell/places.h"
#include "shell/registry_entries.h"
#include "shell/shortcut.h"
#include "ui/boxes.h"
#include "ui/close_prompt.h"

namespace aiq {

namespace {
constexpr std::string_view shortcutDescription = "Find and remove " AIQ_PURPOSE;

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

constexpr std::size_t copyChunk = std::size_t{1} << 20;

// Copies in parts of a bounded size: the running executable may carry a large payload.
Error copyFileInParts(FileReader& from, const std::string& fromPath, FileWriter& to) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(copyChunk);
    for (;;) {
        const std::optional<std::size_t> got = from.read(std::span<char>(buffer.get(), copyChunk));
        if (!got) return "read " + fromPath + ": failed";
        if (*got == 0) return to.finish();
        if (Error e = to.write(std::span<const char>(buffer.get(), *got))) return e;
    }
}

// The running executable, copied to a fresh file that then replaces the uninstaller, so
// that a failure keeps an earlier uninstaller whole.
Error writeUninstaller(Platform& p, const std::string& dir) {
    const Result<std::string> own = p.exePath();
    if (own.error) return own.error;
    const std::string& self = own.value;
    const std::unique_ptr<FileReader> from = p.openFile(self);
    if (!from) return "couldn't read " + self;
    const std::string target = uninstallerPath(dir);
    const std::string fresh = target + ".new";
    Error opened;
    std::unique_ptr<FileWriter> to = p.createFile(fresh, opened);
    if (!to) return opened;
    Error e = copyFileInParts(*from, self, *to);
    to.reset();  // closed before it is removed or renamed
    if (!e) e = p.renameReplace(fresh, target);
    if (e) bestEffort(p, "leftover removed " + fresh, p.removeFile(fresh));
    return e;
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
        const bool replacing = p.pathKind(appExe) != PathKind::none;
        if (show(p, BoxId::confirmInstall, boxes::confirmInstallText(replacing, dir)) != IDOK_)
            return stopped(p, "install: not confirmed");
        if (!waitUntilClosed(p, appRunning)) return stopped(p, "install: the application stays open");
    }

    if (Error e = traced(p, "install folder", makeFolderTree(p, dir))) return fail(p, BoxId::folderFailed, e);
    if (Error e = traced(p, "payload", copyPayload(p, dir))) return fail(p, BoxId::copyFailed, e);
    bestEffort(p, "uninstaller", writeUninstaller(p, dir));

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
