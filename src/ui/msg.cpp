#include "ui/msg.h"

#include "text/utf16.h"

namespace aiq {

int msg(Platform& platform, std::string_view text, std::uint32_t style) {
    const std::u16string wideCaption = toUtf16(caption);
    const std::optional<std::u16string> wideText = toWideString(text);
    return platform.messageBox(wideText ? &*wideText : nullptr, wideCaption, style | MB_TOPMOST_);
}

}  // namespace aiq
