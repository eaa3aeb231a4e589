#pragma once

#include "platform/platform.h"

namespace aiq {

void install(Platform& platform, bool silent);

}  // namespace aiq
