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

void fail(Platform& p, std::string_view head, const std::string& error, std::uint32_t style) {
    msg(p, std::string(head) + error, style);
    p.exitProcess(1);
}

// The running executable, copied in place; any failure is passed over.
void writeUninstaller(Platform& p, const std::string& dir) {
    const std::string self = p.exePath();
    if (self.empty()) return;
    if (const auto bytes = p.readFile(self)) p.writeFile(uninstallerPath(dir), *bytes);
}

void startApplication(Platform& p, const std::string& appExe) {
    p.startDetached({appExe, "\"" + appExe + "\"", "", false});
}
}  // namespace

void install(Platform& p, bool silent) {
    const std::string dir = installDir(p);
    const std::string appExe = appExePath(dir);

    if (!silent) {
        const bool replacing = p.pathKind(appExe) != PathKind::none;
        if (msg(p, confirmationText(replacing, dir), boxes::confirmInstallStyle) != IDOK_) return;
        if (!waitUntilClosed(p, [&] { return appRunning(p); })) return;
    }

    if (Error e = makeFolderTree(p, dir)) {
        fail(p, boxes::folderFailed, *e, boxes::folderFailedStyle);
        return;
    }
    if (Error e = copyPayload(p, dir)) {
        fail(p, boxes::copyFailed, *e, boxes::copyFailedStyle);
        return;
    }
    writeUninstaller(p, dir);

    makeShortcut(p, startMenuLink(p), appExe, appExe, shortcutDescription);
    if (silent || msg(p, boxes::desktopQuestion, boxes::desktopQuestionStyle) == IDYES_)
        makeShortcut(p, desktopLink(p), appExe, appExe, shortcutDescription);

    // Measured now, with the payload and the uninstaller already in the folder.
    writeRegistryEntries(p, dir, dirSizeKB(p, dir));

    if (!silent && msg(p, boxes::installedOpenNow, boxes::installedOpenNowStyle) == IDYES_)
        startApplication(p, appExe);
}

}  // namespace aiq
