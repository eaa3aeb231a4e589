// TODO(unicode): full tables; ASCII only for now.
#include "entry/unicode_case.h"

#include "platform/utf16.h"

namespace aiq {
// Adding 32 turns A (65) into a (97); all else, É included, passes through unchanged.
char32_t simpleLower(char32_t cp) { return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp; }
char32_t simpleFold(char32_t cp) { return simpleLower(cp); }
namespace {
template <class Map>
std::string mapUtf8(std::string_view text, Map map) {
    std::string out;
    // The loop has no step of its own: decodeUtf8 moves pos past each character it reads.
    for (std::size_t pos = 0; pos < text.size();) appendUtf8(out, map(decodeUtf8(text, pos)));
    return out;
}
}  // namespace
std::string lowerUtf8(std::string_view text) { return mapUtf8(text, simpleLower); }
std::string foldUtf8(std::string_view text) { return mapUtf8(text, simpleFold); }
}  // namespace aiq
