// The program's only way of speaking to the user: one top-most message box.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "product.h"

namespace aiq {

inline constexpr std::string_view caption = AIQ_PRODUCT_NAME " Setup";

// Shows text under the fixed caption and returns the answer unchanged. A text holding
// a NUL is passed as a null pointer: the box shows no message.
int msg(Platform& platform, std::string_view text, std::uint32_t style);

}  // namespace aiq
