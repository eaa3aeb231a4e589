// TODO(shell)
#include "shell/program_search.h"
namespace aiq {
std::optional<std::string> findOnPath(Platform&, std::string_view) { return std::nullopt; }
}  // namespace aiq
