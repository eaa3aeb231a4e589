#include "flows/delayed_removal.h"

#include "text/path_join.h"
#include "shell/places.h"
#include "shell/program_search.h"

namespace aiq {

namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool sameVolume(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]) && !(isSep(a[i]) && isSep(b[i]))) return false;
    return true;
}

// The folder as Windows would resolve it against the current folder: "x" and "..\x"
// below it, "\x" on its volume, "D:x" on that drive (its root when it is another drive,
// whose own current folder the setup cannot know).
std::string absoluteFolder(const std::string& folder, const std::string& current) {
    const std::size_t v = volumeLength(folder);
    const std::string_view rest = std::string_view(folder).substr(v);
    if (v > 0 && !rest.empty() && isSep(rest.front())) return cleanPath(folder);
    const std::size_t cv = volumeLength(current);
    if (v == 0 && !rest.empty() && isSep(rest.front())) return pathJoin({current.substr(0, cv), rest});
    if (v > 0 && !sameVolume(folder.substr(0, v), current.substr(0, cv)))
        return pathJoin({folder.substr(0, v) + "\\", rest});
    return pathJoin({current, rest});
}

}  // namespace

std::string delayedRemovalCommand() {
    const std::string folder(productName);
    return "cmd.exe /c ping -n 3 127.0.0.1 >nul & if not exist \"" + folder + "\\" + std::string(appExeName) +
           "\" rmdir /s /q \"" + folder + "\"";
}

std::optional<ProcessStart> delayedRemoval(Platform& p, const std::string& installFolder) {
    const std::optional<std::string> cmd = findOnPath(p, "cmd.exe");
    if (!cmd) return std::nullopt;
    const std::string current = p.currentFolder();
    const std::string planted = pathJoin({current, "cmd.exe"});
    if (p.pathKind(planted) == PathKind::file && !p.sameFile(planted, *cmd)) return std::nullopt;

    // The parent, not the install folder itself: a folder that is some process's current
    // folder cannot be removed, and the uninstaller is often started from inside it.
    const std::string parent = parentFolder(absoluteFolder(installFolder, current));
    if (p.pathKind(parent) != PathKind::folder) return std::nullopt;
    return ProcessStart{*cmd, delayedRemovalCommand(), parent, true};
}

}  // namespace aiq
