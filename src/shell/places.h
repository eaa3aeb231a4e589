// Where every folder and file of the setup lies, computed afresh from the environment
// at every call.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "product.h"

namespace aiq {

// The install folder's own name, below the user's Programs folder.
inline constexpr std::string_view installFolderName = AIQ_PRODUCT_NAME;
inline constexpr std::string_view appExeName = AIQ_PRODUCT_ID ".exe";
inline constexpr std::string_view uninstallerName = "Uninstall " AIQ_PRODUCT_NAME ".exe";

std::string installDir(Platform& platform);
std::string startMenuLink(Platform& platform);
std::string desktopLink(Platform& platform);

std::string appExePath(const std::string& installFolder);
std::string uninstallerPath(const std::string& installFolder);

std::string settingsFolder(Platform& platform);
std::string settingsFile(Platform& platform);
std::string runningRecord(Platform& platform);
std::string windowDataFolder(Platform& platform);

}  // namespace aiq
