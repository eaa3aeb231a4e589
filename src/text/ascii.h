// Character classes of plain ASCII, the same in every locale.
#pragma once

#include <string_view>

namespace aiq {

constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// C0 controls and DEL.
constexpr bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// A text without any control character but, where allowed, tab.
constexpr bool isPlainText(std::string_view text, bool tabAllowed = false) {
    for (char c : text)
        if (isControl(c) && !(tabAllowed && c == '\t')) return false;
    return true;
}

}  // namespace aiq
