#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace aiq {

// The program's main: picks the flow and runs it; the flow's outcome is the exit code.
ExitCode run(Platform& platform, const std::vector<std::string>& args);

}  // namespace aiq
