#include "flows/install.h"

#include "ui/boxes.h"
#include "packaging/payload_copy.h"
#include "probe/instance_probe.h"
#include "flows/folders.h"
#include "shell/places.h"
#include "ui/close_prompt.h"
#include "shell/registry_entries.h"
#include "shell/shortcut.h"

namespace aiq {

namespace {
constexpr std::string_view shortcutDescription = "Find and remove hidden code from ChatGPT text and images";

std::string confirmationText(bool replacing, const std::string& dir) {
    std::string text(boxes::confirmInstallHead);
    if (replacing) text += boxes::confirmInstallReplaces;
    text += boxes::confirmInstallWhere;
    text += dir;
    text += boxes::confirmInstallTail;
    return text;
}

// Shown even when silent: the only word a silent install says.
ExitCode fail(Platform& p, std::string_view head, const Error& error, std::uint32_t style) {
    msg(p, std::string(head) + error.text(), style);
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
        if (msg(p, confirmationText(replacing, dir), boxes::confirmInstallStyle) != IDOK_) return ExitCode::ok;
        if (!waitUntilClosed(p, [&] { return appRunning(p); })) return ExitCode::ok;
    }

    if (Error e = makeFolderTree(p, dir)) return fail(p, boxes::folderFailed, e, boxes::folderFailedStyle);
    if (Error e = copyPayload(p, dir)) return fail(p, boxes::copyFailed, e, boxes::copyFailedStyle);
    bestEffort(writeUninstaller(p, dir));

    bestEffort(makeShortcut(p, startMenuLink(p), appExe, appExe, shortcutDescription));
    if (silent || msg(p, boxes::desktopQuestion, boxes::desktopQuestionStyle) == IDYES_)
        bestEffort(makeShortcut(p, desktopLink(p), appExe, appExe, shortcutDescription));

    // Measured now, with the payload and the uninstaller already in the folder.
    writeRegistryEntries(p, dir, dirSizeKB(p, dir));

    if (!silent && msg(p, boxes::installedOpenNow, boxes::installedOpenNowStyle) == IDYES_)
        bestEffort(startApplication(p, appExe));
    return ExitCode::ok;
}

}  // namespace aiq
