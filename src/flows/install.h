#pragma once

#include "platform/platform.h"

namespace aiq {

// installFailed after the box of a folder or payload failure, of a fresh install whose
// uninstaller could not be written, or of files missing once all are in place; ok only
// over a complete installation, or when the user declined.
ExitCode install(Platform& platform, bool silent);

}  // namespace aiq
