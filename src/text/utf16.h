// UTF-8 <-> UTF-16 conversion for every call that crosses into Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aiq {

// Character by character; a byte that is not valid UTF-8 becomes U+FFFD, a character
// outside the BMP a surrogate pair.
std::u16string toUtf16(std::string_view utf8);

// The code units as bytes, low byte first (UTF-16LE), without a terminator.
std::vector<std::uint8_t> utf16LeBytes(std::u16string_view units);

// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);

// Decodes one code point from the front of utf8 with the same rules as toUtf16;
// advances pos by the bytes consumed (at least one).
char32_t decodeUtf8(std::string_view utf8, std::size_t& pos);

void appendUtf8(std::string& out, char32_t cp);

}  // namespace aiq
