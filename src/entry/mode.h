// Which flow a run takes, from its switches and its own file name.
#pragma once

#include <span>
#include <string>

namespace aiq {

struct Mode {
    bool silent = false;
    bool uninstallMode = false;  // after the file-name test: true means uninstall
};

// args: the process's arguments, the program's own name first (never examined).
Mode selectMode(std::span<const std::string> args, const std::string& exePath);

}  // namespace aiq
