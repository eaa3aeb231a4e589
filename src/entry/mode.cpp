/*
 * Compares lowercased arguments with a switch table, then falls back on the executable's own file
 * name to detect an uninstall.
 */
#include "entry/mode.h"

#include <string_view>

#include "text/path_join.h"
#include "text/unicode_case.h"

namespace aiq {

namespace {
struct Switch {
    std::string_view text;
    bool Mode::*flag;
};
constexpr Switch switches[] = {
    {"-s", &Mode::silent},          {"/s", &Mode::silent},
    {"/quiet", &Mode::silent},      {"--quiet", &Mode::silent},
    {"/uninstall", &Mode::uninstallMode}, {"--uninstall", &Mode::uninstallMode},
};
constexpr std::string_view marker = "uninstall";
}  // namespace

Mode selectMode(std::span<const std::string> args, const std::string& exePath) {
    Mode mode;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string lowered = lowerUtf8(args[i]);
        // The whole argument must match, so /S sets silent but /silent is ignored; unknown
        // arguments are not reported.
        for (const auto& s : switches)
            if (lowered == s.text) mode.*s.flag = true;
    }
    // Found anywhere in the name, so MyUninstaller.exe matches too.
    if (!mode.uninstallMode && lowerUtf8(fileNameOf(exePath)).find(marker) != std::string::npos)
        mode.uninstallMode = true;
    return mode;
}

}  // namespace aiq
