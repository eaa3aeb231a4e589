#include "shell/registry_writer.h"

namespace aiq {

namespace {
// A subkey handed to Windows must be a real key path: an empty one would name
// HKEY_CURRENT_USER itself, and RegDeleteTreeW would then empty the whole hive; a NUL
// would cut it short.
std::optional<std::string> usableSubkey(std::string_view subkey) {
    if (subkey.empty() || subkey.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(subkey);
}
}  // namespace

RegValue toRegValue(const std::string& name, const RegData& data) {
    RegValue v;
    if (!name.empty()) v.name = name;
    if (const auto* text = std::get_if<std::string>(&data))
        v.data = *text;
    else
        v.data = static_cast<std::uint32_t>(std::get<std::int64_t>(data));  // REG_DWORD keeps the low 32 bits
    return v;
}

Error regSet(Platform& platform, std::string_view subkey, const ValueSet& values) {
    const std::optional<std::string> key = usableSubkey(subkey);
    if (!key) return "couldn't write to the registry (no usable key path)";
    std::vector<RegValue> forms;
    forms.reserve(values.size());
    for (const auto& [name, data] : values) forms.push_back(toRegValue(name, data));
    return platform.regWrite(*key, forms);
}

Error regDelete(Platform& platform, std::string_view subkey) {
    const std::optional<std::string> key = usableSubkey(subkey);
    if (!key) return "couldn't remove from the registry (no usable key path)";
    return platform.regDeleteTree(*key);
}

}  // namespace aiq
