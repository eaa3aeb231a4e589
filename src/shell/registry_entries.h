// The uninstall entry and the Explorer context-menu verbs: one layout that writing,
// removal and the tests all read.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "product.h"
#include "shell/registry_writer.h"

namespace aiq {

inline constexpr std::string_view uninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" AIQ_PRODUCT_ID;
inline constexpr std::array<std::string_view, 6> contextTargets = {
    "Software\\Classes\\SystemFileAssociations\\image",
    "Software\\Classes\\SystemFileAssociations\\text",
    "Software\\Classes\\SystemFileAssociations\\.docx",
    "Software\\Classes\\SystemFileAssociations\\.md",
    "Software\\Classes\\SystemFileAssociations\\.html",
    "Software\\Classes\\SystemFileAssociations\\.webp",
};
inline constexpr std::string_view verbSuffix = "\\shell\\" AIQ_PRODUCT_ID;
inline constexpr std::string_view commandSuffix = "\\command";
inline constexpr std::string_view verbLabel = "Check with " AIQ_PRODUCT_NAME;

struct KeyWrite {
    std::string key;
    ValueSet values;
};

ValueSet uninstallValues(const std::string& installFolder, std::int64_t sizeKB);
// Every key that installation writes, in the order it writes them: the uninstall
// entry, then per target its verb key and its command key.
std::vector<KeyWrite> entryWrites(const std::string& installFolder, std::int64_t sizeKB);
// Every key tree that uninstallation removes, in order.
std::vector<std::string> entryRemovals();

// A regSet per key of entryWrites, then one shell notification. A key that fails is
// passed over (and traced); the others still go in.
void writeRegistryEntries(Platform& platform, const std::string& installFolder, std::int64_t sizeKB);
// A regDelete per key of entryRemovals, then one shell notification; failures as above.
void removeRegistryEntries(Platform& platform);

// Total size of the files below dir in KiB, rounded toward zero, for the uninstall entry's
// size; 0 when it cannot be read.
std::int64_t dirSizeKB(Platform& platform, const std::string& dir);

}  // namespace aiq
