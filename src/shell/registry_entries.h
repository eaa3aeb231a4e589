// The uninstall entry and the Explorer context-menu verbs: one layout that writing,
// removal and the tests all read.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "shell/registry_writer.h"

namespace aiq {

inline constexpr std::string_view uninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AIQuillsift";
inline constexpr std::array<std::string_view, 6> contextTargets = {
    "Software\\Classes\\SystemFileAssociations\\image",
    "Software\\Classes\\SystemFileAssociations\\text",
    "Software\\Classes\\SystemFileAssociations\\.docx",
    "Software\\Classes\\SystemFileAssociations\\.md",
    "Software\\Classes\\SystemFileAssociations\\.html",
    "Software\\Classes\\SystemFileAssociations\\.webp",
};
inline constexpr std::string_view verbSuffix = "\\shell\\AIQuillsift";
inline constexpr std::string_view commandSuffix = "\\command";

ValueSet uninstallValues(const std::string& installFolder, std::int64_t sizeKB);

// 13 regSet calls, then one shell notification; nothing reported.
void writeRegistryEntries(Platform& platform, const std::string& installFolder);
// 7 regDelete calls, then one shell notification; nothing reported.
void removeRegistryEntries(Platform& platform);

}  // namespace aiq
