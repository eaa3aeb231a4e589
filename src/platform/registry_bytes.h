// The byte form in which a registry value reaches RegSetValueExW.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace aiq {

struct RegistryBytes {
    std::uint32_t type = 0;  // REG_SZ 1, REG_DWORD 4
    std::vector<std::uint8_t> data;
};

// Text: UTF-16LE with its terminating zero unit; a number: four bytes, low byte first.
RegistryBytes registryBytes(const RegValue& value);

}  // namespace aiq
