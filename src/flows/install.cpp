#include "flows/install.h"

#include <memory>
#include <span>

#include "ui/boxes.h"
#include "packaging/payload_copy.h"
#include "probe/instance_probe.h"
#include "flows/folders.h"
#include "shell/places.h"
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
// that a failure keeps an earlier uninstaller whole. Any failure is passed over.
void writeUninstaller(Platform& p, const std::string& dir) {
    const std::string self = p.exePath();
    if (self.empty()) return;
    const std::unique_ptr<FileReader> from = p.openFile(self);
    if (!from) return;
    const std::string target = uninstallerPath(dir);
    const std::string fresh = target + ".new";
    Error opened;
    std::unique_ptr<FileWriter> to = p.createFile(fresh, opened);
    if (!to) return;
    Error e = copyFileInParts(*from, self, *to);
    to.reset();  // closed before it is removed or renamed
    if (!e) e = p.renameReplace(fresh, target);
    if (e) p.removeFile(fresh);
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
        if (!waitUntilClosed(p)) return;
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

    writeRegistryEntries(p, dir);

    if (!silent && msg(p, boxes::installedOpenNow, boxes::installedOpenNowStyle) == IDYES_)
        startApplication(p, appExe);
}

}  // namespace aiq
