// Shortcut files made by a hidden PowerShell run of WScript.Shell.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace aiq {

// The one-line script for a shortcut (the template filled with quoted slots).
std::string shortcutScript(std::string_view link, std::string_view target, std::string_view icon,
                           std::string_view description);
// Standard Base64 of the script's UTF-16LE form, as -EncodedCommand expects it.
std::string encodeCommand(std::string_view script);

Error powershell(Platform& platform, std::string_view script);
Error makeShortcut(Platform& platform, std::string_view link, std::string_view target,
                   std::string_view icon, std::string_view description);

}  // namespace aiq
