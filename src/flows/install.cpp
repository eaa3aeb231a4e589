#include "flows/install.h"

#include <algorithm>
#include <memory>
#include <span>

#include "flows/folders.h"
#include "packaging/payload_copy.h"
#include "packaging/setup_check.h"
#include "packaging/staging.h"
#include "probe/instance_probe.h"
#include "shell/places.h"
#include "shell/registry_entries.h"
#include "shell/shortcut.h"
#include "ui/boxes.h"
#include "ui/close_prompt.h"

namespace aiq {

namespace {
constexpr std::string_view shortcutDescription = "Find and remove hidden code from ChatGPT text and images";

using boxes::BoxId;
using boxes::show;

// Shown even when silent: the only word a silent install says.
ExitCode fail(Platform& p, BoxId id, const Error& error) {
    show(p, id, boxes::failureText(id, error.text()));
    return ExitCode::installFailed;
}

// The setup file as it was checked, read through the same reader, copied to a fresh file
// that then replaces the uninstaller, so that a failure keeps an earlier uninstaller whole.
Error writeUninstaller(Platform& p, const std::string& dir) {
    Error error;
    FileReader* self = p.setupFile(error);
    if (!self) return error;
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
    return staging.commit(failed);
}

Error startApplication(Platform& p, const std::string& appExe) {
    return p.startDetached({appExe, "\"" + appExe + "\"", "", false});
}
}  // namespace

ExitCode install(Platform& p, bool silent) {
    const std::string dir = installDir(p);
    const std::string appExe = appExePath(dir);

    if (!silent) {
        const bool replacing = p.pathKind(appExe) != PathKind::none;
        if (show(p, BoxId::confirmInstall, boxes::confirmInstallText(replacing, dir)) != IDOK_) return ExitCode::ok;
        if (!waitUntilClosed(p, appRunning)) return ExitCode::ok;
    }

    // The whole setup file checked before anything is made; its packed blocks are checked
    // as they are unpacked, before anything is renamed.
    if (Error e = checkSetupFile(p)) return fail(p, BoxId::copyFailed, e);
    if (Error e = makeFolderTree(p, dir)) return fail(p, BoxId::folderFailed, e);
    if (Error e = copyPayload(p, dir)) return fail(p, BoxId::copyFailed, e);
    bestEffort(writeUninstaller(p, dir));

    bestEffort(makeShortcut(p, startMenuLink(p), appExe, appExe, shortcutDescription));
    if (silent || show(p, BoxId::desktopQuestion) == IDYES_)
        bestEffort(makeShortcut(p, desktopLink(p), appExe, appExe, shortcutDescription));

    // Measured now, with the payload and the uninstaller already in the folder.
    writeRegistryEntries(p, dir, dirSizeKB(p, dir));

    if (!silent && show(p, BoxId::installedOpenNow) == IDYES_)
        bestEffort(startApplication(p, appExe));
    return ExitCode::ok;
}

}  // namespace aiq
