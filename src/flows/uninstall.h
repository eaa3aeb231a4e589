#pragma once

#include "platform/platform.h"

namespace aiq {

void uninstall(Platform& platform, bool silent);

}  // namespace aiq
