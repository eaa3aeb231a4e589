/*
 * Creates a shortcut by having PowerShell drive the WScript.Shell COM object. makeShortcut fills a
 * script template, powershell encodes it and runs it to its end, and then the link's path is
 * examined, since the exit code alone does not prove that a file was made. Each text put into the
 * script passes through appendLiteral, so it stays data and cannot end its literal early.
 */
#include "shell/shortcut.h"

#include "shell/program_search.h"
#include "text/path_join.h"
#include "text/utf16.h"

namespace aiq {

namespace {
// Text around the slots of shortcutScript, in the same order: part i stands before slot i and the
// last part closes the script, so there must be exactly one part more than slots.
constexpr std::string_view scriptParts[] = {
    "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(",
    "); $s.TargetPath = ",
    "; $s.WorkingDirectory = ",
    "; $s.IconLocation = ",
    "; $s.Description = ",
    "; $s.Save()",
};

// PowerShell ends a single-quoted literal at any of these, so each is doubled as itself.
bool isSingleQuote(char32_t c) { return c == U'\'' || (c >= U'\u2018' && c <= U'\u201B'); }

// Writes text as a single-quoted PowerShell literal, in which $ and backticks have no special
// meaning. decodeUtf8 moves pos past one character, and its original bytes are copied, twice for a
// quote: it's becomes 'it''s'.
void appendLiteral(std::string& out, std::string_view text) {
    out += '\'';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = decodeUtf8(text, pos);
        const std::string_view bytes = text.substr(start, pos - start);
        out += bytes;
        if (isSingleQuote(c)) out += bytes;
    }
    out += '\'';
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += base64Alphabet[n & 63];
    }
    const std::size_t left = bytes.size() - i;
    // One or two bytes remain; the missing ones count as zero bits and "=" fills the group to
    // four. "A" in UTF-16LE is 41 00, so n is 0x410000 and the output is "QQA=".
    if (left > 0) {
        std::uint32_t n = bytes[i] << 16;
        if (left == 2) n |= bytes[i + 1] << 8;
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += left == 2 ? base64Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}
}  // namespace

std::string shortcutScript(std::string_view link, std::string_view target, std::string_view icon,
                           std::string_view description) {
    std::string iconLocation(icon);
    // IconLocation takes a path and an icon index; 0 is the first icon in the file.
    iconLocation += ",0";
    const std::string workFolder = parentFolder(target);
    const std::string_view slots[] = {link, target, workFolder, iconLocation, description};

    std::string script;
    for (std::size_t i = 0; i < std::size(slots); ++i) {
        script += scriptParts[i];
        appendLiteral(script, slots[i]);
    }
    script += scriptParts[std::size(slots)];
    return script;
}

std::string encodeCommand(std::string_view script) {
    // Base64 has no spaces or quotes, so the script needs no further quoting on the command line.
    return base64(utf16LeBytes(toUtf16(script)));
}

Error powershell(Platform& platform, std::string_view script) {
    const std::optional<std::string> program = findOnPath(platform, "powershell.exe");
    if (!program) return "powershell.exe not found on PATH";
    const std::string commandLine =
        "powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " +
        encodeCommand(script);
    const Result<int> exit = platform.runAndWait({*program, commandLine, "", true});
    // An error here means that the run itself failed; a script that ran and failed shows in the
    // exit code below.
    if (exit.error()) return exit.error();
    if (exit.value() != 0) return "powershell.exe exited with code " + std::to_string(exit.value());
    return {};
}

Error makeShortcut(Platform& platform, std::string_view link, std::string_view target,
                   std::string_view icon, std::string_view description) {
    if (Error e = powershell(platform, shortcutScript(link, target, icon, description))) return e;
    // A PowerShell that does nothing (Wine's own, a locked-down one) still exits 0.
    const std::string path(link);
    const Result<PathKind> made = platform.pathKind(path);
    if (made.error()) return made.error();
    if (made.value() != PathKind::file) return "PowerShell exited 0 but made no shortcut";
    return {};
}

}  // namespace aiq
