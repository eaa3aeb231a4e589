/*
 * Turns named values into the platform's typed form and passes them on, refusing an unusable key
 * path before the platform is called.
 */
#include "shell/registry_writer.h"

#include "platform/registry_bytes.h"

namespace aiq {

RegValue toRegValue(const std::string& name, const RegData& data) {
    RegValue v;
    // An empty name leaves v.name as it was constructed, which marks the key's default value.
    if (!name.empty()) v.name = name;
    if (const auto* text = std::get_if<std::string>(&data))
        v.data = *text;
    else
        v.data = static_cast<std::uint32_t>(std::get<std::int64_t>(data));  // REG_DWORD keeps the low 32 bits
    return v;
}

Error regSet(Platform& platform, std::string_view subkey, const ValueSet& values) {
    if (!usableSubkey(subkey)) return "couldn't write to the registry (no usable key path)";
    std::vector<RegValue> forms;
    forms.reserve(values.size());
    for (const auto& [name, data] : values) forms.push_back(toRegValue(name, data));
    return platform.regWrite(std::string(subkey), forms);
}

Error regDelete(Platform& platform, std::string_view subkey) {
    // Checked first because the call below removes everything under the key.
    if (!usableSubkey(subkey)) return "couldn't remove from the registry (no usable key path)";
    return platform.regDeleteTree(std::string(subkey));
}

}  // namespace aiq
