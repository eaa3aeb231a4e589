// UTF-8 to UTF-16 and back, and the UTF-16LE bytes, against a strict UTF-8 reader.
#include <fuzzer/FuzzedDataProvider.h>

#include <clocale>
#include <cstdlib>
#include <cuchar>
#include <cwchar>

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

// The C library's own conversion, in a UTF-8 locale: the UTF-16 units of the whole input,
// or nothing when it refuses a byte. A reference written apart from the code it checks.
std::optional<std::u16string> libraryUtf16(std::string_view s) {
    constexpr auto refused = static_cast<std::size_t>(-1), incomplete = static_cast<std::size_t>(-2);
    std::u16string out;
    std::size_t at = 0;
    while (at < s.size()) {
        // The library reads lead bytes up to U+7FFFFFFF; UTF-16 holds nothing beyond U+10FFFF.
        char32_t cp = 0;
        std::mbstate_t whole{};
        const std::size_t used = std::mbrtoc32(&cp, s.data() + at, s.size() - at, &whole);
        if (used == refused || used == incomplete || cp > 0x10FFFF) return std::nullopt;
        const std::size_t length = used == 0 ? 1 : used;  // 0: the NUL byte
        std::mbstate_t state{};
        char16_t unit = 0;
        if (std::mbrtoc16(&unit, s.data() + at, length, &state) != used) return std::nullopt;
        out.push_back(unit);
        if (!std::mbsinit(&state)) {  // the second unit of a pair, from no further byte
            if (std::mbrtoc16(&unit, s.data() + at + length, 0, &state) != static_cast<std::size_t>(-3))
                return std::nullopt;
            out.push_back(unit);
        }
        at += length;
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Without it the reference would read bytes, not UTF-8: no run at all rather than one
    // that checks nothing.
    if (!std::setlocale(LC_ALL, "C.UTF-8")) {
        std::fputs("utf16 fuzz target: no C.UTF-8 locale for the reference\n", stderr);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    const std::string s(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = toUtf16(s);
    checkLe(wide);

    const auto cps = strictDecode(s);
    const auto library = libraryUtf16(s);
    FUZZ_CHECK(cps.has_value() == library.has_value(), shown(s));  // the two references agree
    if (library) {
        FUZZ_CHECK(wide == *library, shown(s));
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


    // decodeUtf8 steps: at least one byte, and the pieces give the characters of the whole
    std::u32string stepped;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t before = pos;
        const char32_t cp = decodeUtf8(s, pos);
        FUZZ_CHECK(pos > before && pos <= s.size(), shown(s));
        FUZZ_CHECK(cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF), shown(s));
        stepped.push_back(cp);
    }
    FUZZ_CHECK(strictDecode(back) == stepped, shown(s));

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
