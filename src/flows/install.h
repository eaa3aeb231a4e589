#pragma once

#include "platform/platform.h"

namespace aiq {

// installFailed after the box of a folder or payload failure; ok otherwise, also when the
// user declined.
ExitCode install(Platform& platform, bool silent);

}  // namespace aiq
