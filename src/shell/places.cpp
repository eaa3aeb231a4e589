/*
 * Builds Windows paths as text, joining an environment variable or a given install folder with
 * product constants through pathJoin, which also cleans the result. The disk is not touched, so a
 * returned path may not exist. Settings and the Start menu link lie below APPDATA; the program,
 * the running record and the window data lie below LOCALAPPDATA.
 */
#include "shell/places.h"

#include "text/path_join.h"

namespace aiq {

namespace {
constexpr std::string_view maker = AIQ_MAKER;
constexpr std::string_view product = AIQ_PRODUCT_NAME;  // the application's own data folders
constexpr std::string_view linkName = AIQ_PRODUCT_NAME ".lnk";
}  // namespace

std::string installDir(Platform& p) { return pathJoin({p.getEnv("LOCALAPPDATA"), "Programs", installFolderName}); }

std::string startMenuLink(Platform& p) {
    // The middle component names several folders at once; pathJoin keeps its inner backslashes.
    return pathJoin({p.getEnv("APPDATA"), "Microsoft\\Windows\\Start Menu\\Programs", linkName});
}

std::string desktopLink(Platform& p) { return pathJoin({p.getEnv("USERPROFILE"), "Desktop", linkName}); }

std::string appExePath(const std::string& installFolder) { return pathJoin({installFolder, appExeName}); }

std::string uninstallerPath(const std::string& installFolder) {
    return pathJoin({installFolder, uninstallerName});
}

std::string settingsFolder(Platform& p) { return pathJoin({p.getEnv("APPDATA"), maker, product}); }

std::string settingsFile(Platform& p) { return pathJoin({settingsFolder(p), "settings.json"}); }

std::string runningRecord(Platform& p) {
    return pathJoin({p.getEnv("LOCALAPPDATA"), maker, product, "running.json"});
}

std::string windowDataFolder(Platform& p) {
    return pathJoin({p.getEnv("LOCALAPPDATA"), maker, product, "Window"});
}

}  // namespace aiq
