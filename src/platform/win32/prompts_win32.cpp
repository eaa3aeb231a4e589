#include <windows.h>

#include "platform/win32/procedures.h"
#include "platform/win32/win32_platform.h"

namespace aiq::win32 {

int Win32Platform::messageBox(const std::u16string* text, const std::u16string& caption,
                              std::uint32_t style) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const auto* t = text ? reinterpret_cast<const wchar_t*>(text->c_str()) : nullptr;
    return call<MessageBoxWFn>(procMessageBoxW)(nullptr, t, reinterpret_cast<const wchar_t*>(caption.c_str()),
                                                style);
}

}  // namespace aiq::win32
