/*
 * Judges a name by its bytes first, then compares the part before its first dot with the device
 * names, ignoring the case of ASCII letters only.
 */
#include "packaging/plain_name.h"

#include <algorithm>
#include <array>

namespace aiq {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameLetters(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// Windows opens the device for these, whatever extension follows and whatever spaces stand
// before it; COM and LPT with a digit or a superscript 1, 2 or 3 (UTF-8).
bool deviceName(std::string_view name) {
    // Cut at the first dot, so "nul.tar.gz" gives "nul"; without a dot, npos is clamped to the
    // whole name.
    std::string_view stem = name.substr(0, std::min(name.find('.'), name.size()));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (sameLetters(stem, device)) return true;
    for (std::string_view port : {"COM", "LPT"}) {
        if (stem.size() < 4 || !sameLetters(stem.substr(0, 3), port)) continue;
        const std::string_view number = stem.substr(3);
        // Exactly one digit: "COM1" matches, "COM10" does not.
        if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
        if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") return true;
    }
    return false;
}

}  // namespace

bool plainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    constexpr std::string_view refused = "\\/:<>\"|?*";
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
    // refused as control characters.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || refused.find(c) != std::string_view::npos) return false;
    return !deviceName(name);
}

}  // namespace aiq
