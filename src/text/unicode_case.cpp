#include "text/unicode_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text/utf16.h"

namespace aiq {

namespace {

// Runs of code points sharing one delta; scripts/gen_unicode_case.py explains the packing.
#include "text/unicode_case_tables.inc"

// The mapped code point, or cp itself when no run holds it; found tells which.
template <std::size_t N>
char32_t mapThrough(const std::uint32_t (&keys)[N], const std::uint16_t (&deltas)[N], char32_t cp,
                    bool& found) {
    found = false;
    if (cp > 0x10FFFF) return cp;
    const auto next = std::upper_bound(std::begin(keys), std::end(keys), (cp << 11) | 0x7FFu);
    if (next == std::begin(keys)) return cp;
    const std::uint32_t key = *(next - 1);
    const char32_t offset = cp - (key >> 11);
    const std::uint32_t stride = ((key >> 10) & 1) + 1;
    if (offset % stride != 0 || offset / stride > (key & 0x3FF)) return cp;
    found = true;
    // Mappings stay within their plane, so the delta works on the low 16 bits.
    return (cp & ~char32_t{0xFFFF}) | ((cp + deltas[next - 1 - std::begin(keys)]) & 0xFFFF);
}

template <class Map>
std::string mapUtf8(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) appendUtf8(out, map(decodeUtf8(text, pos)));
    return out;
}

}  // namespace

char32_t simpleLower(char32_t cp) {
    bool found;
    return mapThrough(lowerKeys, lowerDeltas, cp, found);
}

char32_t simpleFold(char32_t cp) {
    bool found;
    const char32_t folded = mapThrough(foldKeys, foldDeltas, cp, found);
    return found ? folded : simpleLower(cp);
}

std::string lowerUtf8(std::string_view text) { return mapUtf8(text, simpleLower); }
std::string foldUtf8(std::string_view text) { return mapUtf8(text, simpleFold); }

std::string_view unicodeVersion() { return unicodeCaseVersion; }

}  // namespace aiq
