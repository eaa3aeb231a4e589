// Unicode simple case mappings, one code point to one code point.
#pragma once

#include <string>
#include <string_view>

namespace aiq {

char32_t simpleLower(char32_t cp);  // UnicodeData.txt simple lower-case mapping
char32_t simpleFold(char32_t cp);   // CaseFolding.txt statuses C and S
std::string_view unicodeVersion();  // of the data both mappings were made from

// Applies the mapping to every character of a UTF-8 text (invalid bytes become U+FFFD).
std::string lowerUtf8(std::string_view text);
std::string foldUtf8(std::string_view text);

}  // namespace aiq
