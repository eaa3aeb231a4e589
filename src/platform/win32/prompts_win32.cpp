#include <windows.h>

#include "platform/win32/procedures.h"
#include "platform/win32/win32_platform.h"

namespace aiq::win32 {

int Win32Platform::messageBox(const std::u16string* text, const std::u16string& caption,
                              std::uint32_t style) {
    return call<MessageBoxWFn>(procMessageBoxW)(nullptr, text ? wideText(*text) : nullptr, wideText(caption),
                                                style);
}

}  // namespace aiq::win32
