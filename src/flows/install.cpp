#include "flows/install.h"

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
constexpr std::string_view shortcutDescription = "Find and remove hidden code from ChatGPT text and images";

using boxes::BoxId;
using boxes::show;

// Shown even when silent: the only word a silent install says.
ExitCode fail(Platform& p, BoxId id, const Error& error) {
    show(p, id, boxes::failureText(id, error.text()));
    return ExitCode::installFailed;
}

// The running executable, copied in place.
Error writeUninstaller(Platform& p, const std::string& dir) {
    const std::string self = p.exePath();
    if (self.empty()) return "the setup's own path is unknown";
    const auto bytes = p.readFile(self);
    if (!bytes) return "couldn't read " + self;
    return p.writeFile(uninstallerPath(dir), *bytes);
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
