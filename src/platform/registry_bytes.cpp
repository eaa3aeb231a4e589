/*
 * Gives a registry value its type number and its exact bytes, choosing the form by which
 * alternative the variant holds.
 */
#include "platform/registry_bytes.h"

#include "text/utf16.h"

namespace aiq {

namespace {
constexpr std::uint32_t regSz = 1;
constexpr std::uint32_t regDword = 4;
}  // namespace

RegistryBytes registryBytes(const RegValue& value) {
    RegistryBytes out;
    if (const auto* text = std::get_if<std::string>(&value.data)) {
        out.type = regSz;
        out.data = utf16LeBytes(toUtf16(*text));
        out.data.push_back(0);  // the terminating zero unit is part of the value
        out.data.push_back(0);
    } else {
        const std::uint32_t number = std::get<std::uint32_t>(value.data);
        out.type = regDword;
        // Shifting fixes the order whatever the machine's own: 0x01020304 becomes 04 03 02 01.
        for (int shift = 0; shift < 32; shift += 8) out.data.push_back(static_cast<std::uint8_t>(number >> shift));
    }
    return out;
}

}  // namespace aiq
