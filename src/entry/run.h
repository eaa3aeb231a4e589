#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace aiq {

// The program's main: picks the flow and runs it; the result is the exit code.
int run(Platform& platform, const std::vector<std::string>& args);

}  // namespace aiq
