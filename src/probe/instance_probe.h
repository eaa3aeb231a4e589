// Is the installed application open, and waiting until the user has closed it.
#pragma once

#include "platform/platform.h"

namespace aiq {

bool appRunning(Platform& platform);       // true only for a ping answered with 200
bool waitUntilClosed(Platform& platform);  // false when the user gave up

}  // namespace aiq
