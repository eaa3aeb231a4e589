// Stand-in for powershell.exe in the shortcut tests. Every start is recorded in
// runs.txt beside this program (so a copy planted where it must never run shows it).
// The raw command line must be exactly the six expected arguments; the encoded script
// is decoded, kept as script.bin (its UTF-16LE bytes) beside this program, checked
// against the one-line WScript.Shell template, and the shortcut it describes is saved
// through IShellLinkW.
// Exit codes: 0 saved; 2 wrong arguments; 3 bad Base64 or UTF-16; 4 script shape;
// 5 shortcut not saved.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shelllink.h"

namespace {

std::wstring ownFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L'\\'));
}

void writeBytes(const std::wstring& file, const void* data, DWORD size, bool append) {
    HANDLE h = CreateFileW(file.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, data, size, &written, nullptr);
    CloseHandle(h);
}

int base64Value(wchar_t c) {
    if (c >= L'A' && c <= L'Z') return c - L'A';
    if (c >= L'a' && c <= L'z') return c - L'a' + 26;
    if (c >= L'0' && c <= L'9') return c - L'0' + 52;
    if (c == L'+') return 62;
    if (c == L'/') return 63;
    return -1;
}

// Strict RFC 4648: whole quartets, padding only at the end.
bool decodeBase64(const std::wstring& text, std::vector<unsigned char>& out) {
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t pad = 0;
    while (pad < 2 && text[text.size() - 1 - pad] == L'=') ++pad;
    unsigned acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size() - pad; ++i) {
        const int v = base64Value(text[i]);
        if (v < 0) return false;
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(acc >> bits));
        }
    }
    return true;
}

bool isQuote(wchar_t c) { return c == L'\'' || (c >= 0x2018 && c <= 0x201B); }

// Reads one single-quoted literal at pos, undoing the doubling of quote characters.
bool literal(const std::wstring& s, std::size_t& pos, std::wstring& out) {
    if (pos >= s.size() || s[pos] != L'\'') return false;
    ++pos;
    while (pos < s.size()) {
        const wchar_t c = s[pos];
        if (isQuote(c)) {
            if (pos + 1 < s.size() && s[pos + 1] == c) {
                out += c;
                pos += 2;
                continue;
            }
            if (c != L'\'') return false;  // PowerShell would end the literal here
            ++pos;
            return true;
        }
        out += c;
        ++pos;
    }
    return false;
}

bool expect(const std::wstring& s, std::size_t& pos, const wchar_t* text) {
    const std::size_t n = wcslen(text);
    if (s.compare(pos, n, text) != 0) return false;
    pos += n;
    return true;
}

}  // namespace

int wmain() {
    const std::wstring line = GetCommandLineW();
    const std::wstring folder = ownFolder();
    const std::string record = [&] {
        std::string s;
        const int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
        s.resize(n);
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, s.data(), n, nullptr, nullptr);
        s.back() = '\n';
        return s;
    }();
    writeBytes(folder + L"\\runs.txt", record.data(), static_cast<DWORD>(record.size()), true);

    // How it was started: window flags and what stands behind the standard handles.
    STARTUPINFOW info{};
    info.cb = sizeof info;
    GetStartupInfoW(&info);
    char startup[160];
    const int n = snprintf(startup, sizeof startup, "flags=%lx show=%u in=%lu out=%lu err=%lu\n", info.dwFlags,
                           info.wShowWindow, GetFileType(GetStdHandle(STD_INPUT_HANDLE)),
                           GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)), GetFileType(GetStdHandle(STD_ERROR_HANDLE)));
    writeBytes(folder + L"\\startup.txt", startup, static_cast<DWORD>(n), false);

    const wchar_t prefix[] = L"powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand ";
    if (line.compare(0, wcslen(prefix), prefix) != 0) return 2;
    const std::wstring encoded = line.substr(wcslen(prefix));
    if (encoded.find_first_of(L" \t\"") != std::wstring::npos) return 2;

    std::vector<unsigned char> bytes;
    if (!decodeBase64(encoded, bytes) || bytes.size() % 2 != 0) return 3;
    writeBytes(folder + L"\\script.bin", bytes.data(), static_cast<DWORD>(bytes.size()), false);
    std::wstring script;
    for (std::size_t i = 0; i < bytes.size(); i += 2) script += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    if (script.empty() || script.front() == 0xFEFF || script.back() == 0) return 3;

    const wchar_t* const parts[] = {
        L"$s = (New-Object -ComObject WScript.Shell).CreateShortcut(", L"); $s.TargetPath = ",
        L"; $s.WorkingDirectory = ", L"; $s.IconLocation = ", L"; $s.Description = ", L"; $s.Save()"};
    std::wstring slots[5];
    std::size_t pos = 0;
    for (int i = 0; i < 5; ++i)
        if (!expect(script, pos, parts[i]) || !literal(script, pos, slots[i])) return 4;
    if (!expect(script, pos, parts[5]) || pos != script.size()) return 4;

    shelllink::Link link{slots[1], slots[2], slots[3], slots[4]};
    const std::size_t comma = slots[3].rfind(L',');
    if (comma == std::wstring::npos) return 4;
    link.iconPath = slots[3].substr(0, comma);
    link.iconIndex = _wtoi(slots[3].c_str() + comma + 1);

    shelllink::Com com;
    if (!com.ok()) return 5;
    return SUCCEEDED(com.save(slots[0], link)) ? 0 : 5;
}
