// Drives the real payload copy, the folder size and the file operations of the Win32
// adapter for the end-to-end tests. Prints its results (UTF-8) on standard output.
//   payloadtool list                 name<TAB>size of each file of the payload set
//   payloadtool copy <dir>           copyPayload into dir: "ok" or the error's text
//   payloadtool size <dir>           dirSizeKB
//   payloadtool walk <root>          F|D<TAB>size<TAB>path per entry, then failed<TAB>error
//                                    if the walk failed (exit code 1)
//   payloadtool kind <path>          none | file | folder, or the error's text (exit code 1)
//   payloadtool attrs <path>         GetFileAttributesW in hex
//   payloadtool same <a> <b>         yes | no, or the error's text (exit code 1)
//   payloadtool mkdir|removefile|removetree <path>     "ok" or the error's text
//   payloadtool junction <link> <target>               makes a directory junction
#include <windows.h>
#include <winioctl.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "packaging/payload_copy.h"
#include "shell/registry_entries.h"
#include "win32/handles.h"
#include "win32/win32_platform.h"

using aiq::win32::narrow;

namespace {

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

int report(const aiq::Error& e) {
    say(e ? e.text() : "ok");
    return e ? 1 : 0;
}

// The layout of a mount-point reparse buffer (not in the user-mode headers).
struct MountPoint {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
    wchar_t names[1024];
};

int makeJunction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) {
        say(aiq::win32::opError("mkdir", narrow(link), GetLastError()).text());
        return 1;
    }
    aiq::win32::FileHandle h(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        say(aiq::win32::opError("open", narrow(link), GetLastError()).text());
        return 1;
    }
    const std::wstring substitute = L"\\??\\" + target;
    MountPoint mp{};
    mp.tag = IO_REPARSE_TAG_MOUNT_POINT;
    mp.substituteOffset = 0;
    mp.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    mp.printOffset = static_cast<WORD>(mp.substituteLength + sizeof(wchar_t));
    mp.printLength = static_cast<WORD>(target.size() * sizeof(wchar_t));
    substitute.copy(mp.names, substitute.size());
    target.copy(mp.names + substitute.size() + 1, target.size());
    const WORD pathBytes = static_cast<WORD>(mp.printOffset + mp.printLength + sizeof(wchar_t));
    mp.dataLength = static_cast<WORD>(4 * sizeof(WORD) + pathBytes);
    DWORD returned = 0;
    if (!DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, &mp, 8 + mp.dataLength, nullptr, 0, &returned,
                         nullptr)) {
        const DWORD error = GetLastError();
        h.reset();
        RemoveDirectoryW(link.c_str());
        say(aiq::win32::opError("junction", narrow(link), error).text());
        return 1;
    }
    say("ok");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // one \n per line, whatever the console
    aiq::win32::Win32Platform p;
    const std::wstring command = argc > 1 ? argv[1] : L"";
    const std::string a = argc > 2 ? narrow(argv[2]) : std::string();
    const std::string b = argc > 3 ? narrow(argv[3]) : std::string();

    if (command == L"list") {
        for (const auto& f : aiq::payloadSet().files) say(std::string(f.name) + "\t" + std::to_string(f.size));
        return 0;
    }
    if (command == L"copy" && argc == 3) return report(aiq::copyPayload(p, a));
    if (command == L"size" && argc == 3) {
        say(std::to_string(aiq::dirSizeKB(p, a)));
        return 0;
    }
    if (command == L"walk" && argc == 3) {
        const aiq::Error e = p.walk(a, [](const aiq::WalkEntry& entry) {
            say(std::string(entry.isFolder ? "D" : "F") + "\t" + std::to_string(entry.size) + "\t" + entry.path);
        });
        if (e) say("failed\t" + e.text());
        return e ? 1 : 0;
    }
    if (command == L"kind" && argc == 3) {
        const aiq::Result<aiq::PathKind> k = p.pathKind(a);
        if (k.error()) return report(k.error());
        say(k.value() == aiq::PathKind::none ? "none" : k.value() == aiq::PathKind::file ? "file" : "folder");
        return 0;
    }
    if (command == L"same" && argc == 4) {
        const aiq::Result<bool> same = p.sameFile(a, b);
        if (same.error()) return report(same.error());
        say(same.value() ? "yes" : "no");
        return 0;
    }
    if (command == L"attrs" && argc == 3) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08lx", GetFileAttributesW(argv[2]));
        say(hex);
        return 0;
    }
    if (command == L"mkdir" && argc == 3) return report(p.makeFolder(a));
    if (command == L"removefile" && argc == 3) return report(p.removeFile(a));
    if (command == L"removetree" && argc == 3) {
        // Exit 0 either way: the tests look at what is left, and the first failure is printed.
        const aiq::Error e = p.removeTree(a);
        say(e ? e.text() : "done");
        return 0;
    }
    if (command == L"junction" && argc == 4) return makeJunction(argv[2], argv[3]);
    say("usage: payloadtool list|copy|size|walk|kind|same|mkdir|removefile|removetree|junction ...");
    return 2;
}
