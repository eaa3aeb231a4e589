// Finding a program such as cmd.exe or powershell.exe: only in the absolute folders of
// PATH, never in the current folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace aiq {

std::optional<std::string> findOnPath(Platform& platform, std::string_view fileName);

}  // namespace aiq
