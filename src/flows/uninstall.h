#pragma once

#include <string_view>
#include <vector>

#include "packaging/payload_set.h"
#include "platform/platform.h"

namespace aiq {

// ok, since every removal is best effort; uninstallNotAlone when the run lock could not
// be made, before anything is removed.
ExitCode uninstall(Platform& platform, bool silent);

// The files of the set the uninstaller carries, in the order it removes them: the
// application first, so that nothing starts it while the rest go, then the table's order.
std::vector<std::string_view> removalOrder(const PayloadSet& set);

}  // namespace aiq
