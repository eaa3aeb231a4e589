#include "flows/uninstall.h"

#include <array>

#include "ui/boxes.h"
#include "probe/instance_probe.h"
#include "flows/delayed_removal.h"
#include "text/path_join.h"
#include "shell/places.h"
#include "ui/close_prompt.h"
#include "shell/registry_entries.h"

namespace aiq {

namespace {
constexpr std::array<std::string_view, 4> payloadNames = {
    "AIQuillsift.exe", "THIRD-PARTY-NOTICES.txt", "License Agreement.txt", "Read Me.txt"};

void startDelayedRemoval(Platform& p, const std::string& dir) {
    if (const auto start = delayedRemoval(p, dir)) p.startDetached(*start);
}
}  // namespace

void uninstall(Platform& p, bool silent) {
    const std::string dir = installDir(p);

    if (!silent) {
        if (msg(p, boxes::confirmRemove, boxes::confirmRemoveStyle) != IDOK_) return;
        if (!waitUntilClosed(p, [&] { return appRunning(p); })) return;
    }

    p.removeFile(startMenuLink(p));
    p.removeFile(desktopLink(p));
    removeRegistryEntries(p);

    if (!silent && msg(p, boxes::deleteSettings, boxes::deleteSettingsStyle) == IDYES_) {
        p.removeFile(settingsFile(p));
        p.removeTree(windowDataFolder(p));
    }

    for (std::string_view name : payloadNames) p.removeFile(pathJoin({dir, name}));

    if (silent) {
        startDelayedRemoval(p, dir);
        return;
    }
    // Started only once the notice is closed: while the notice is open the uninstaller
    // still runs from the install folder, and the removal would leave both behind.
    msg(p, boxes::removed, boxes::removedStyle);
    startDelayedRemoval(p, dir);
}

}  // namespace aiq
