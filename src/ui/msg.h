// The program's only way of speaking to the user: one top-most message box.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "product.h"

namespace aiq {

inline constexpr std::string_view caption = AIQ_PRODUCT_NAME " Setup";

inline constexpr std::uint32_t MB_OK_ = 0x0, MB_OKCANCEL_ = 0x1, MB_YESNO_ = 0x4;
inline constexpr std::uint32_t MB_ICONERROR_ = 0x10, MB_ICONQUESTION_ = 0x20, MB_ICONWARNING_ = 0x30,
                               MB_ICONINFORMATION_ = 0x40, MB_DEFBUTTON2_ = 0x100, MB_TOPMOST_ = 0x40000;
inline constexpr int IDOK_ = 1, IDCANCEL_ = 2, IDYES_ = 6, IDNO_ = 7;

// Shows text under the fixed caption and returns the answer unchanged. A text holding
// a NUL is passed as a null pointer: the box shows no message.
int msg(Platform& platform, std::string_view text, std::uint32_t style);

}  // namespace aiq
