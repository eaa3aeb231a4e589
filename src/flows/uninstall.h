#pragma once

#include "platform/platform.h"

namespace aiq {

// Always ok: every removal is best effort.
ExitCode uninstall(Platform& platform, bool silent);

}  // namespace aiq
