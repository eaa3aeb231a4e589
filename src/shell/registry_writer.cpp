#include "shell/registry_writer.h"

#include "text/utf16.h"

namespace aiq {

namespace {
constexpr std::uint32_t regSz = 1;
constexpr std::uint32_t regDword = 4;

// A subkey handed to Windows must be a real key path: an empty one would name
// HKEY_CURRENT_USER itself, and RegDeleteTreeW would then empty the whole hive.
std::optional<std::u16string> subkeyText(std::string_view subkey) {
    if (subkey.empty()) return std::nullopt;
    return toWideString(subkey);
}
}  // namespace

RegValue toRegValue(const std::string& name, const RegData& data) {
    RegValue v;
    if (!name.empty()) v.name = toUtf16(name);
    if (const auto* text = std::get_if<std::string>(&data)) {
        v.type = regSz;
        v.data = utf16LeBytes(toUtf16(*text));
        v.data.push_back(0);  // the terminating zero unit is part of the value
        v.data.push_back(0);
    } else {
        const auto low = static_cast<std::uint32_t>(std::get<std::int64_t>(data));
        v.type = regDword;
        for (int shift = 0; shift < 32; shift += 8) v.data.push_back(static_cast<std::uint8_t>(low >> shift));
    }
    return v;
}

Error regSet(Platform& platform, std::string_view subkey, const ValueSet& values) {
    const std::optional<std::u16string> key = subkeyText(subkey);
    if (!key) return "couldn't write to the registry (no usable key path)";
    std::vector<RegValue> forms;
    forms.reserve(values.size());
    for (const auto& [name, data] : values) forms.push_back(toRegValue(name, data));
    const long status = platform.regWrite(*key, forms);
    if (status != 0)
        return {"couldn't write to the registry (" + std::to_string(status) + ")", static_cast<std::uint32_t>(status)};
    return {};
}

void regDelete(Platform& platform, std::string_view subkey) {
    if (const std::optional<std::u16string> key = subkeyText(subkey)) platform.regDeleteTree(*key);
}

}  // namespace aiq
