// Mode selection and the case mappings with arbitrary argument vectors and file names:
// agreement with a plain ASCII reference, letter case of ASCII letters never mattering,
// the program's own name never examined, and the mappings one character to one.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "check.h"
#include "reach.h"
#include "entry/mode.h"
#include "text/path_join.h"
#include "text/unicode_case.h"
#include "text/utf16.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

aiq::fuzz::Reach reach{"ASCII arguments against the reference", "an uninstall chosen", "a silent run chosen", "text beyond ASCII mapped"};


// Bytes are read as unsigned; a signed char would never reach 0x80.
bool ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

std::string describe(const std::vector<std::string>& args, const std::string& exe) {
    std::string s = "exe " + shown(exe) + ", args";
    for (const auto& a : args) s += " " + shown(a);
    return s;
}

// Counts calls to decodeUtf8, which moves pos itself; the loop ends only because each call
// advances it.
std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) decodeUtf8(s, pos);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    FuzzedDataProvider in(data, size);
    const std::string exe = in.ConsumeRandomLengthString(128);
    std::vector<std::string> args;
    while (args.size() < 8 && in.remaining_bytes() > 0) args.push_back(in.ConsumeRandomLengthString(32));
    // Drawn after the strings, so with no bytes left it is 0 and no letter is flipped. Its low
    // bits also supply the single code point tested at the end.
    const std::uint64_t flips = in.ConsumeIntegral<std::uint64_t>();
    // args[0] and args.back() are used below, so the vector must not be empty.
    if (args.empty()) args.push_back("setup.exe");

    const Mode mode = selectMode(args, exe);
    const std::string detail = describe(args, exe);
    if (mode.uninstallMode) reach("an uninstall chosen");
    if (mode.silent) reach("a silent run chosen");

    // fileNameOf: the part after the last separator
    const std::string name = fileNameOf(exe);
    FUZZ_CHECK(exe.ends_with(name) && name.find_first_of("\\/") == std::string::npos, detail);

    bool allAscii = ascii(exe);
    for (const auto& a : args) allAscii = allAscii && ascii(a);
    // The reference lowers A to Z only, so it can't judge text where a wider case mapping might
    // apply.
    if (allAscii) {
        bool silent = false, uninstall = false;
        // Starts at 1 because args[0] is the program's own name: "/s" there must not make the run
        // silent.
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string a = asciiLower(args[i]);
            // The whole argument must match: "/S" counts, "/silent" does not.
            silent = silent || a == "-s" || a == "/s" || a == "/quiet" || a == "--quiet";
            uninstall = uninstall || a == "/uninstall" || a == "--uninstall";
        }
        uninstall = uninstall || asciiLower(name).find("uninstall") != std::string::npos;
        FUZZ_CHECK(mode.silent == silent && mode.uninstallMode == uninstall, detail);
        reach("ASCII arguments against the reference");
    }

    // The letter case of ASCII letters changes nothing, nor does the program's own name.
    std::vector<std::string> flipped = args;
    std::string flippedExe = exe;
    // One counter runs on across all the strings and moves for letters only, starting over at bit
    // 0 after 64 letters. With flips 5 (binary 101), a first string "abc" becomes "AbC", since
    // 0x20 is the bit between the two cases.
    std::uint64_t bit = 0;
    auto flip = [&](std::string& s) {
        for (char& c : s)
            if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && ((flips >> (bit++ % 64)) & 1)) c ^= 0x20;
    };
    for (auto& a : flipped) flip(a);
    flip(flippedExe);
    // Replaces the program's name with unrelated text, so the mode would differ if args[0] were
    // examined.
    flipped[0] = exe;
    const Mode again = selectMode(flipped, flippedExe);
    FUZZ_CHECK(again.silent == mode.silent && again.uninstallMode == mode.uninstallMode,
               detail + " vs " + describe(flipped, flippedExe));

    // The mappings: valid UTF-8 out, one character for one, ASCII as the C locale,
    // folding stable.
    for (const std::string* s : {&exe, static_cast<const std::string*>(&args.back())}) {
        const std::string lower = lowerUtf8(*s);
        const std::string fold = foldUtf8(*s);
        // Ill-formed UTF-8 would not come back the same from UTF-16, so the round trip proves the
        // output valid even when the input was not.
        FUZZ_CHECK(toUtf8(toUtf16(lower)) == lower && toUtf8(toUtf16(fold)) == fold, shown(*s));
        // Characters are counted, not bytes, because a mapped letter may take a different number
        // of bytes. It also rules out expansions such as sharp s to "ss".
        FUZZ_CHECK(codePoints(lower) == codePoints(*s) && codePoints(fold) == codePoints(*s), shown(*s));
        FUZZ_CHECK(foldUtf8(fold) == fold, shown(*s) + " -> " + shown(fold));
        FUZZ_CHECK(lowerUtf8(lower) == lower, shown(*s) + " -> " + shown(lower));
        if (ascii(*s))
            FUZZ_CHECK(lower == asciiLower(*s) && fold == lower, shown(*s));
        else
            reach("text beyond ASCII mapped");
    }
    // 21 bits reach 0x1FFFFF, past the last code point 0x10FFFF, so values that are no character
    // are tried too and must map to themselves.
    const char32_t cp = static_cast<char32_t>(flips & 0x1FFFFF);
    const char32_t lo = simpleLower(cp), fo = simpleFold(cp);
    if (cp > 0x10FFFF) FUZZ_CHECK(lo == cp && fo == cp, std::to_string(cp));
    FUZZ_CHECK(simpleFold(fo) == fo && simpleLower(lo) == lo, std::to_string(cp));
    return 0;
}
