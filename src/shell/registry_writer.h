// The only way into the registry: under HKEY_CURRENT_USER, write a value set or remove a tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/platform.h"

namespace aiq {

using RegData = std::variant<std::string, std::int64_t>;  // REG_SZ or REG_DWORD
using ValueSet = std::vector<std::pair<std::string, RegData>>;  // "" names the default value

// The typed value that crosses the seam ("" names the default value).
RegValue toRegValue(const std::string& name, const RegData& data);

Error regSet(Platform& platform, std::string_view subkey, const ValueSet& values);
Error regDelete(Platform& platform, std::string_view subkey);

}  // namespace aiq
