// TODO(shell)
#include "shell/registry_writer.h"
namespace aiq {
RegValue toRegValue(const std::string&, const RegData&) { return {}; }
Error regSet(Platform&, std::string_view, const ValueSet&) { return "not implemented"; }
void regDelete(Platform&, std::string_view) {}
}  // namespace aiq
