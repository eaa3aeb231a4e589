// UTF-8 to UTF-16 and back, and the UTF-16LE bytes, against a strict UTF-8 reader.
#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "reach.h"
#include "text/utf16.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

aiq::fuzz::Reach reach{"strict UTF-8 against the reference", "bytes that are no UTF-8 replaced"};


// The code points of strictly valid UTF-8 (shortest form, no surrogates, at most
// U+10FFFF), or nothing.
std::optional<std::u32string> strictDecode(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return std::nullopt;
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        out.push_back(cp);
        i += len;
    }
    return out;
}

std::u16string reference16(const std::u32string& cps) {
    std::u16string out;
    for (char32_t cp : cps) {
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

void checkLe(std::u16string_view units) {
    const std::vector<std::uint8_t> bytes = utf16LeBytes(units);
    FUZZ_CHECK(bytes.size() == 2 * units.size(), "");
    for (std::size_t i = 0; i < units.size(); ++i)
        FUZZ_CHECK((bytes[2 * i] | bytes[2 * i + 1] << 8) == units[i], std::to_string(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    const std::string s(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = toUtf16(s);
    checkLe(wide);

    if (const auto cps = strictDecode(s)) {
        FUZZ_CHECK(wide == reference16(*cps), shown(s));
        FUZZ_CHECK(toUtf8(wide) == s, shown(s));
        reach("strict UTF-8 against the reference");
    } else {
        // Something became U+FFFD, and the result is valid and stable from then on.
        FUZZ_CHECK(wide.find(u'\uFFFD') != std::u16string::npos, shown(s));
        reach("bytes that are no UTF-8 replaced");
    }
    const std::string back = toUtf8(wide);
    FUZZ_CHECK(strictDecode(back).has_value(), shown(s));
    FUZZ_CHECK(toUtf16(back) == wide, shown(s));
    FUZZ_CHECK(wide.size() <= s.size(), shown(s));


    // decodeUtf8 steps: at least one byte, and the pieces give the whole
    std::u16string stepped;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t before = pos;
        const char32_t cp = decodeUtf8(s, pos);
        FUZZ_CHECK(pos > before && pos <= s.size(), shown(s));
        FUZZ_CHECK(cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF), shown(s));
        stepped += reference16(std::u32string(1, cp));
    }
    FUZZ_CHECK(stepped == wide, shown(s));

    // The input as UTF-16 units: unpaired surrogates become U+FFFD, the rest round-trips.
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    checkLe(units);
    std::u16string repaired = units;
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        const char16_t u = repaired[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < repaired.size() && repaired[i + 1] >= 0xDC00 && repaired[i + 1] <= 0xDFFF)
            ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
            repaired[i] = u'\uFFFD';
    }
    const std::string u8 = toUtf8(units);
    FUZZ_CHECK(strictDecode(u8).has_value(), "");
    FUZZ_CHECK(toUtf16(u8) == repaired, "");
    return 0;
}
