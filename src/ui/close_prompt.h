// Waiting, with the user, until the application has been closed.
#pragma once

#include "platform/platform.h"

namespace aiq {

inline constexpr int waitPauseMs = 1000;

// Asks "close it, then click OK" for as long as appOpen says it is open, pausing after
// each OK; false when the user gave up.
bool waitUntilClosed(Platform& platform, bool (*appOpen)(Platform&));

}  // namespace aiq
