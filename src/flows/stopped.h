// How a flow ends when the user stops it before it changed anything.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace aiq {

// The user said no or kept the application open; the trace says where. Not a failure.
inline ExitCode stopped(Platform& p, std::string_view why) {
    p.trace(why);
    return ExitCode::ok;
}

}  // namespace aiq
