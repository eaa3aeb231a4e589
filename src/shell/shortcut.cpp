// TODO(shell)
#include "shell/shortcut.h"
namespace aiq {
std::string shortcutScript(std::string_view, std::string_view, std::string_view, std::string_view) { return {}; }
std::string encodeCommand(std::string_view) { return {}; }
Error powershell(Platform&, std::string_view) { return "not implemented"; }
Error makeShortcut(Platform&, std::string_view, std::string_view, std::string_view, std::string_view) { return "not implemented"; }
}  // namespace aiq
