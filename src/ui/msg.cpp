#include "ui/msg.h"

namespace aiq {

int msg(Platform& platform, std::string_view text, std::uint32_t style) {
    // A text holding a NUL could not be a C string: no message rather than half of one.
    const std::string shown(text);
    const bool usable = text.find('\0') == std::string_view::npos;
    const Result<int> answer = platform.messageBox(usable ? &shown : nullptr, std::string(caption), style | MB_TOPMOST_);
    // Taken as no answer at all; the trace keeps why.
    if (answer.error()) bestEffort(platform, "message box", answer.error());
    return answer.valueOr(0);
}

}  // namespace aiq
