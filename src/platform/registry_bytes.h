// The forms in which a registry key and value reach Windows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace aiq {

struct RegistryBytes {
    std::uint32_t type = 0;  // REG_SZ 1, REG_DWORD 4
    std::vector<std::uint8_t> data;
};

// A subkey handed to Windows must be a real key path: an empty one would name
// HKEY_CURRENT_USER itself, and RegDeleteTreeW would then empty the whole hive; a NUL
// would cut it short.
inline bool usableSubkey(std::string_view subkey) {
    return !subkey.empty() && subkey.find('\0') == std::string_view::npos;
}

// Text: UTF-16LE with its terminating zero unit; a number: four bytes, low byte first.
RegistryBytes registryBytes(const RegValue& value);

}  // namespace aiq
