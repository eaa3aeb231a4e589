// TODO(shell)
#include "shell/registry_entries.h"
namespace aiq {
ValueSet uninstallValues(const std::string&, std::int64_t) { return {}; }
void writeRegistryEntries(Platform& p, const std::string&) { p.notifyAssocChanged(); }
void removeRegistryEntries(Platform& p) { p.notifyAssocChanged(); }
}  // namespace aiq
