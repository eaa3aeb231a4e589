// The shortcut script as PowerShell receives it: the Base64 of -EncodedCommand decoded,
// the UTF-16LE turned back into text, and the script read the way PowerShell reads
// single-quoted literals; each literal must give back exactly the text that went in.
#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "reach.h"
#include "fake_platform.h"
#include "text/utf16.h"
#include "text/path_join.h"
#include "shell/shortcut.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

// Inputs with a NUL in one of the texts skip the first mark but still reach the second.
aiq::fuzz::Reach reach{"the script read back as PowerShell reads it", "a shortcut run started"};


// Strict on purpose: a wrong length, a foreign character or misplaced padding gives nothing
// instead of a best guess. For example "QQA=" has the values 16, 16, 0 and one pad, so n is
// 0x410000 and the result is the two bytes 41 00, the letter A in UTF-16LE.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view s) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (s.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < s.size(); i += 4) {
        std::uint32_t n = 0;
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s[i + k];
            std::size_t v = 0;
            // Padding is accepted only as the third or fourth character of the last group. It adds
            // six zero bits to n, so the bytes before it keep their places.
            if (c == '=' && i + 4 == s.size() && k >= 2) {
                ++pad;
            } else {
                // Once padding has begun, only more padding may follow, so "QQ=A" is refused.
                if (pad) return std::nullopt;
                v = alphabet.find(c);
                if (v == std::string::npos) return std::nullopt;
            }
            n = n << 6 | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        // One pad leaves two bytes of the group and two pads leave one.
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

// PowerShell also takes the typographic quotes U+2018 to U+201B as single quotes, so a path
// holding one could end a literal just as an apostrophe does.
bool isSingleQuote(char32_t c) { return c == U'\'' || (c >= 0x2018 && c <= 0x201B); }

// A PowerShell single-quoted literal at pos: two quote characters in a row stand for
// the second, any other quote character ends it.
std::optional<std::u32string> readLiteral(const std::u32string& s, std::size_t& pos) {
    // On success pos is left just past the closing quote, where the next fixed piece of the script
    // must begin.
    if (pos >= s.size() || !isSingleQuote(s[pos])) return std::nullopt;
    ++pos;
    std::u32string out;
    while (pos < s.size()) {
        const char32_t c = s[pos++];
        if (isSingleQuote(c)) {
            if (pos < s.size() && isSingleQuote(s[pos])) {
                // The two quotes need not be the same character: an apostrophe followed by U+2019
                // gives U+2019.
                out.push_back(s[pos++]);
                continue;
            }
            return out;
        }
        out.push_back(c);
    }
    // The script ended inside the literal.
    return std::nullopt;
}

// Joins surrogate pairs and keeps an unpaired surrogate as it is: D83D DE00 becomes 0x10000 +
// (0x3D << 10) + 0x200, which is U+1F600.
std::u32string codePoints(std::u16string_view u) {
    std::u32string out;
    for (std::size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        out.push_back(c);
    }
    return out;
}

// Goes through toUtf16 as the script does, so input bytes that are no UTF-8 are replaced on both
// sides before they are compared.
std::u32string text32(std::string_view utf8) { return codePoints(toUtf16(utf8)); }

// Moves pos only on a match, so pos cannot pass the end of the script, where compare would throw.
bool expect(const std::u32string& s, std::size_t& pos, std::string_view fixed) {
    const std::u32string f = text32(fixed);
    if (s.compare(pos, f.size(), f) != 0) return false;
    pos += f.size();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    FuzzedDataProvider in(data, size);
    const std::string link = in.ConsumeRandomLengthString(256);
    const std::string target = in.ConsumeRandomLengthString(256);
    const std::string icon = in.ConsumeRandomLengthString(256);
    const std::string description = in.ConsumeRemainingBytesAsString();

    const std::string script = shortcutScript(link, target, icon, description);
    const std::string encoded = encodeCommand(script);
    const auto bytes = base64Decode(encoded);
    // The even size also keeps the loop below from reading past the last byte.
    FUZZ_CHECK(bytes.has_value() && bytes->size() % 2 == 0, shown(encoded));
    std::u16string units;
    for (std::size_t i = 0; i < bytes->size(); i += 2) units.push_back(static_cast<char16_t>((*bytes)[i] | (*bytes)[i + 1] << 8));
    FUZZ_CHECK(units == toUtf16(script), shown(script));

    // Read back as PowerShell would; paths hold no NUL, so inputs with one are only encoded.
    const std::string all = link + target + icon + description;
    if (all.find('\0') == std::string::npos) {
        const std::u32string s = codePoints(units);
        // In the order of the assignments in the script, matching the pieces below index by index.
        // The third and fourth are derived: the working folder is the target's parent, and the
        // icon's path is followed by the index 0.
        const std::string slots[] = {link, target, parentFolder(target), icon + ",0", description};
        static constexpr std::string_view before[] = {
            "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(", "); $s.TargetPath = ",
            "; $s.WorkingDirectory = ", "; $s.IconLocation = ", "; $s.Description = "};
        std::size_t pos = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            FUZZ_CHECK(expect(s, pos, before[i]), shown(script));
            const auto literal = readLiteral(s, pos);
            FUZZ_CHECK(literal.has_value(), shown(script));
            FUZZ_CHECK(*literal == text32(slots[i]), "slot " + std::to_string(i) + ": " + shown(slots[i]));
        }
        // Nothing may follow the save. Text that broke out of its literal would fail here or at an
        // earlier fixed piece.
        FUZZ_CHECK(expect(s, pos, "; $s.Save()") && pos == s.size(), shown(script));
        reach("the script read back as PowerShell reads it");
    }

    // The command line carries only the fixed switches and the Base64 text.
    test::FakePlatform p;
    p.useStandardProfile();
    bestEffort(p, "shortcut", makeShortcut(p, link, target, icon, description));
    // Holds for every input, those with a NUL included, and makes the access to the first process
    // valid.
    FUZZ_CHECK(p.processes.size() == 1, "");
    const ProcessStart& run = p.processes[0].start;
    // The program is given by its full path, so no search of the path decides which powershell.exe
    // runs.
    FUZZ_CHECK(run.program == "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", shown(run.program));
    FUZZ_CHECK(run.commandLine ==
                   "powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " + encoded,
               shown(run.commandLine));
    FUZZ_CHECK(run.hidden && run.workFolder.empty(), "");
    reach("a shortcut run started");
    return 0;
}
