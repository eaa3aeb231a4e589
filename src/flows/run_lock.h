#pragma once

#include <memory>
#include <string_view>

#include "platform/platform.h"
#include "product.h"

namespace aiq {

// Per logon session, so one user's runs meet and another user's do not.
inline constexpr std::string_view setupRunLockName = "Local\\" AIQ_PRODUCT_ID "-Setup.run";

// The one setup run of the session: taken at once when free; otherwise traced ("waiting
// for another setup run") and waited for as long as the other run takes, so that an
// install and an uninstall never change the installation at the same time. A lock that
// cannot be made or waited for is the run's failure.
Result<std::unique_ptr<RunLock>> takeRunLock(Platform& platform);

}  // namespace aiq
