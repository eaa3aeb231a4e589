/*
 * Pins down how a Windows shortcut is made through PowerShell: the script text, its encoding for
 * the command line, and the process start with its failures. shortcutScript quotes its inputs into
 * one script, encodeCommand turns that into Base64 over UTF-16LE, and makeShortcut runs the result
 * on the fake platform, which records the start. The failure cases call powershell directly.
 * Expected scripts are built by fill and encoded ones are read back by decodeBase64, so the checks
 * don't lean on the functions under test.
 */
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "shell/shortcut.h"
#include "text/utf16.h"

namespace aiq {
namespace {

// Five slots, though shortcutScript takes four texts: the working folder in the third slot is
// derived from the target.
constexpr std::string_view scriptTemplate =
    "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(%s); $s.TargetPath = %s; "
    "$s.WorkingDirectory = %s; $s.IconLocation = %s; $s.Description = %s; $s.Save()";

// Each text replaces the first %s still left, so the order of the list is the order of the slots.
// The texts bring their own quotes, must not contain %s themselves, and may number at most five:
// with no slot left, find gives npos and replace throws.
std::string fill(std::initializer_list<std::string_view> slots) {
    std::string out(scriptTemplate);
    for (std::string_view s : slots) out.replace(out.find("%s"), 2, s);
    return out;
}

TEST(ShortcutScript, EmptySlotsGiveTheTemplateOnOneLine) {
    // Empty slots leave exactly the template's fixed text plus five pairs of quotes.
    const std::string script = shortcutScript("", "", "", "");
    // An empty target gives '.' as the working folder, and the icon keeps its ",0" even without a
    // path.
    EXPECT_EQ(script, fill({"''", "''", "'.'", "',0'", "''"}));
    EXPECT_EQ(script.find('\n'), std::string::npos);
}

// Within single quotes PowerShell takes $ and backtick literally, so only quote characters need
// care. It also accepts the typographic single quotes as delimiters, which is why each of those is
// doubled as itself, while double quotes and the prime sign pass unchanged.
TEST(ShortcutScript, ExactTextForAwkwardPaths) {
    struct Case {
        const char* label;
        std::string link, target, icon, description;
        std::string want;
    };
    // The working folder is the target up to its last backslash. A file in the root keeps that
    // backslash, because "C:" alone would mean the current folder on that drive; a bare name such
    // as x gives '.'.
    const Case cases[] = {
        {"plain",
         "C:\\A\\x.lnk", "C:\\A\\app.exe", "C:\\A\\app.exe", "D",
         fill({"'C:\\A\\x.lnk'", "'C:\\A\\app.exe'", "'C:\\A'", "'C:\\A\\app.exe,0'", "'D'"})},
        {"apostrophe",
         "C:\\Users\\O'Neil\\Desktop\\AI Quillsift.lnk",
         "C:\\Users\\O'Neil\\AppData\\Local\\Programs\\AI Quillsift\\AIQuillsift.exe",
         "C:\\Users\\O'Neil\\AppData\\Local\\Programs\\AI Quillsift\\AIQuillsift.exe",
         "Find and remove hidden code from ChatGPT text and images",
         fill({"'C:\\Users\\O''Neil\\Desktop\\AI Quillsift.lnk'",
               "'C:\\Users\\O''Neil\\AppData\\Local\\Programs\\AI Quillsift\\AIQuillsift.exe'",
               "'C:\\Users\\O''Neil\\AppData\\Local\\Programs\\AI Quillsift'",
               "'C:\\Users\\O''Neil\\AppData\\Local\\Programs\\AI Quillsift\\AIQuillsift.exe,0'",
               "'Find and remove hidden code from ChatGPT text and images'"})},
        {"typographic quotes, each doubled as itself",
         "C:\\Users\\O\u2019Neil\\a.lnk", "C:\\\u2018x\u201A\\y\u201B.exe", "C:\\i.exe", "it\u2019s",
         fill({"'C:\\Users\\O\u2019\u2019Neil\\a.lnk'", "'C:\\\u2018\u2018x\u201A\u201A\\y\u201B\u201B.exe'",
               "'C:\\\u2018\u2018x\u201A\u201A'", "'C:\\i.exe,0'", "'it\u2019\u2019s'"})},
        {"dollar and backtick pass unchanged",
         "C:\\$env:TEMP\\`n.lnk", "C:\\$(x)\\a`b.exe", "C:\\$(x)\\a`b.exe", "$HOME `t",
         fill({"'C:\\$env:TEMP\\`n.lnk'", "'C:\\$(x)\\a`b.exe'", "'C:\\$(x)'", "'C:\\$(x)\\a`b.exe,0'",
               "'$HOME `t'"})},
        {"double quote and other quote-like characters untouched",
         "C:\\a\"b.lnk", "C:\\\u201Cq\u201D\\p.exe", "C:\\p.exe", "\u2032",
         fill({"'C:\\a\"b.lnk'", "'C:\\\u201Cq\u201D\\p.exe'", "'C:\\\u201Cq\u201D'", "'C:\\p.exe,0'",
               "'\u2032'"})},
        {"working folder of a root file and of a bare name",
         "l", "C:\\app.exe", "app.exe", "",
         fill({"'l'", "'C:\\app.exe'", "'C:\\'", "'app.exe,0'", "''"})},
        {"invalid UTF-8 is carried through untouched",
         "C:\\\xFF'.lnk", "x", "y", "",
         fill({"'C:\\\xFF''.lnk'", "'x'", "'.'", "'y,0'", "''"})},
    };
    // In the invalid UTF-8 case the stray byte survives and the apostrophe after it is still
    // doubled, so quoting doesn't depend on the text being valid.
    for (const auto& c : cases)
        EXPECT_EQ(shortcutScript(c.link, c.target, c.icon, c.description), c.want) << c.label;
}

// Expects Base64 characters without line breaks or spaces, and stops at the first padding sign.
std::vector<std::uint8_t> decodeBase64(const std::string& s) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    // Bits already written stay in acc and are cut off by the cast to a byte. For "QQA=", two Qs
    // (16 each) make 0x410 with 12 bits; shifting by 4 gives 0x41 and leaves 4 bits. The A adds 6
    // more, and shifting by 2 gives 00. The last 2 bits are padding and are dropped.
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        if (c == '=') break;
        acc = (acc << 6) | value(c);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    return out;
}

// Writes the low byte of each unit first and adds neither a byte order mark nor a terminator,
// matching what encodeCommand has to produce.
std::vector<std::uint8_t> utf16le(std::u16string_view s) {
    std::vector<std::uint8_t> out;
    for (char16_t u : s) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

// One, two and three letters are 2, 4 and 6 bytes in UTF-16, which need one, two and no padding
// signs.
TEST(EncodeCommand, KnownVectors) {
    // Every padding length, checked against independently worked-out values.
    EXPECT_EQ(encodeCommand(""), "");
    EXPECT_EQ(encodeCommand("A"), "QQA=");         // 41 00
    EXPECT_EQ(encodeCommand("AB"), "QQBCAA==");    // 41 00 42 00
    EXPECT_EQ(encodeCommand("ABC"), "QQBCAEMA");   // 41 00 42 00 43 00
    EXPECT_EQ(encodeCommand("\xF0\x9F\x98\x80"), "PdgA3g==");  // 3D D8 00 DE
}

TEST(EncodeCommand, DecodesToUtf16leScriptWithoutBomOrTerminator) {
    const std::string script =
        shortcutScript("C:\\Users\\O\u2019Neil\\a.lnk", "C:\\\xF0\x9F\x98\x80\\app.exe", "C:\\i.exe", "d\xFF");
    const std::string b64 = encodeCommand(script);
    EXPECT_EQ(b64.size() % 4, 0u);
    // A space or line break in the output would split the argument, since it stands unquoted on
    // the command line.
    EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    const auto bytes = decodeBase64(b64);
    EXPECT_EQ(bytes, utf16le(toUtf16(script)));
    ASSERT_GE(bytes.size(), 2u);
    // The script's own first character comes first, which rules out a byte order mark.
    EXPECT_EQ(bytes[0], '$');
    EXPECT_EQ(bytes[1], 0);
    // The two bytes are combined because an ASCII character has a zero high byte; only a
    // terminator would make both zero.
    EXPECT_NE(bytes[bytes.size() - 2] | bytes[bytes.size() - 1], 0);
    // The invalid byte became U+FFFD, the emoji a surrogate pair.
    const std::u16string units = toUtf16(script);
    EXPECT_NE(units.find(u"\uFFFD"), std::u16string::npos);
    EXPECT_NE(units.find(u"\U0001F600"), std::u16string::npos);
}

constexpr const char* psPath = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

TEST(Powershell, StartsFoundProgramHiddenWithSixArguments) {
    test::FakePlatform p;
    p.useStandardProfile();
    // A program of the same name in the current folder must not be chosen over the one found
    // through PATH.
    p.files[p.cwd + "\\powershell.exe"] = "planted";
    EXPECT_FALSE(makeShortcut(p, "C:\\L.lnk", "C:\\A\\app.exe", "C:\\A\\app.exe", "D"));
    ASSERT_EQ(p.processes.size(), 1u);
    const auto& run = p.processes[0];
    // The run must be waited for, because the exit code decides whether the shortcut counts as
    // made.
    EXPECT_TRUE(run.waited);
    EXPECT_TRUE(run.start.hidden);
    EXPECT_EQ(run.start.program, psPath);
    EXPECT_EQ(run.start.workFolder, "");

    std::vector<std::string> args;
    // Splitting at each space works because no argument contains one. The bound is <= so that an
    // empty piece after a trailing space would also be seen; after the last piece i becomes size +
    // 1 and the loop ends.
    for (std::size_t i = 0, j; i <= run.start.commandLine.size(); i = j + 1) {
        j = run.start.commandLine.find(' ', i);
        if (j == std::string::npos) j = run.start.commandLine.size();
        args.push_back(run.start.commandLine.substr(i, j - i));
    }
    const std::string script = shortcutScript("C:\\L.lnk", "C:\\A\\app.exe", "C:\\A\\app.exe", "D");
    const std::vector<std::string> want = {"powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                           "Bypass", "-EncodedCommand", encodeCommand(script)};
    EXPECT_EQ(args, want);
    EXPECT_EQ(decodeBase64(args.back()), utf16le(toUtf16(script)));
}

TEST(Powershell, Failures) {
    struct Case {
        const char* label;
        std::string path;  // PATH value
        bool unstartable;
        int exitCode;
        // Processes recorded as started: none if the program isn't found or can't start, one if it
        // ran and returned a failing code.
        std::size_t processes;
    };
    // The third PATH holds only relative and empty entries, and all of them must be passed over.
    // The negative exit code is there because a test for values above zero would take it for
    // success.
    const Case cases[] = {
        {"not on PATH", "C:\\Windows\\system32;C:\\Windows", false, 0, 0},
        {"PATH unset", "", false, 0, 0},
        {"only in the current folder, reached by a relative entry", ".;;WindowsPowerShell\\v1.0", false, 0, 0},
        {"cannot start", "C:\\Windows\\System32\\WindowsPowerShell\\v1.0", true, 0, 0},
        {"non-zero exit code", "C:\\Windows\\System32\\WindowsPowerShell\\v1.0", false, 1, 1},
        {"negative exit code", "C:\\Windows\\System32\\WindowsPowerShell\\v1.0", false, -1073741510, 1},
    };
    for (const auto& c : cases) {
        test::FakePlatform p;
        p.useStandardProfile();
        p.cwd = "C:\\Windows\\System32";
        p.env["PATH"] = c.path;
        // What a relative entry would reach if it were resolved against the current folder.
        p.files["powershell.exe"] = "planted";
        p.files["WindowsPowerShell\\v1.0\\powershell.exe"] = "planted";
        if (c.unstartable) p.unstartable.insert(psPath);
        // Queued before the call because the fake hands it out when the process runs; cases that
        // start nothing leave it unused.
        p.exitCodes.push_back(c.exitCode);
        const Error e = powershell(p, "$x = 1");
        EXPECT_TRUE(e) << c.label;
        EXPECT_EQ(p.processes.size(), c.processes) << c.label;
    }
}

}  // namespace
}  // namespace aiq
