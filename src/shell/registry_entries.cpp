/*
 * Lays out the registry keys of an installation as plain data, then applies them. entryWrites and
 * entryRemovals build their keys from the same constants, so a changed target or suffix reaches
 * both. The write and remove functions walk those lists, hand each key to regSet or regDelete, and
 * pass the outcome to bestEffort, so neither reports a failure to its caller.
 */
#include "shell/registry_entries.h"

#include "shell/places.h"

namespace aiq {

namespace {
std::string joined(std::string_view a, std::string_view b) {
    std::string s(a);
    s += b;
    return s;
}

// The quotes keep a path with spaces, such as one below "Program Files", together as one argument
// when Windows splits the command line.
std::string quoted(const std::string& path) { return "\"" + path + "\""; }
}  // namespace

ValueSet uninstallValues(const std::string& installFolder, std::int64_t sizeKB) {
    const std::string appExe = appExePath(installFolder);
    const std::string uninstaller = uninstallerPath(installFolder);
    return {
        {"DisplayName", std::string(AIQ_PRODUCT_NAME)},
        {"DisplayVersion", std::string(AIQ_VERSION)},
        {"Publisher", std::string(AIQ_PUBLISHER)},
        {"DisplayIcon", appExe + ",0"},
        {"InstallLocation", installFolder},
        {"UninstallString", quoted(uninstaller)},
        {"QuietUninstallString", quoted(uninstaller) + " /S"},
        {"URLInfoAbout", std::string(AIQ_PRODUCT_URL)},
        {"HelpLink", std::string(AIQ_PRODUCT_URL)},
        {"NoModify", std::int64_t{1}},
        {"NoRepair", std::int64_t{1}},
        {"EstimatedSize", sizeKB},
    };
}

std::vector<KeyWrite> entryWrites(const std::string& installFolder, std::int64_t sizeKB) {
    const std::string appExe = appExePath(installFolder);
    std::vector<KeyWrite> writes;
    // One uninstall key plus a verb key and a command key per target: 1 + 2 * 6 = 13.
    writes.reserve(1 + 2 * contextTargets.size());
    writes.push_back({std::string(uninstallKey), uninstallValues(installFolder, sizeKB)});
    for (std::string_view target : contextTargets) {
        const std::string verbKey = joined(target, verbSuffix);
        writes.push_back({verbKey, {{"", std::string(verbLabel)}, {"Icon", appExe + ",0"}}});
        // The shell puts the chosen file's path in place of %1; the quotes around it keep a path
        // with spaces as one argument.
        writes.push_back({joined(verbKey, commandSuffix), {{"", quoted(appExe) + " \"%1\""}}});
    }
    return writes;
}

std::vector<std::string> entryRemovals() {
    std::vector<std::string> keys;
    keys.reserve(1 + contextTargets.size());
    keys.emplace_back(uninstallKey);
    // Only the verb key is listed, since regDelete takes the whole tree and the command key below
    // goes with it: 7 removals undo 13 writes. The target key itself stays, because other programs
    // may keep verbs there.
    for (std::string_view target : contextTargets) keys.push_back(joined(target, verbSuffix));
    return keys;
}

namespace {
// Windows gives no answer to this; the line shows that it was sent.
void notifyShell(Platform& platform) {
    platform.notifyAssocChanged();
    platform.trace("shell told of the changed verbs");
}
}  // namespace

void writeRegistryEntries(Platform& platform, const std::string& installFolder, std::int64_t sizeKB) {
    // A key that cannot be written does not stop the others.
    for (const KeyWrite& w : entryWrites(installFolder, sizeKB))
        bestEffort(platform, "registry key " + w.key, regSet(platform, w.key, w.values));
    // Comes after the loop, so that the shell is told once, when the keys are in place.
    notifyShell(platform);
}

std::int64_t dirSizeKB(Platform& platform, const std::string& dir) {
    std::int64_t bytes = 0;
    // The sum grows during the walk, so a walk that ends in an error still leaves the sizes
    // counted up to then.
    const Error unseen = platform.walk(dir, [&](const WalkEntry& entry) {
        if (!entry.isFolder) bytes += entry.size;
    });
    // The size shown is an estimate: what could not be seen is left out.
    if (unseen) bestEffort(platform, "install size", unseen);
    // Whole KiB only: 3000 bytes give 2, and anything below 1024 gives 0.
    return bytes / 1024;
}

void removeRegistryEntries(Platform& platform) {
    for (const std::string& key : entryRemovals())
        bestEffort(platform, "registry key removed " + key, regDelete(platform, key));
    notifyShell(platform);
}

}  // namespace aiq
