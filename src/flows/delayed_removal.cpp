#include "flows/delayed_removal.h"

#include "text/path_join.h"
#include "shell/program_search.h"

namespace aiq {

std::string delayedRemovalCommand(const std::string& installFolder) {
    return "cmd.exe /c ping -n 3 127.0.0.1 >nul & rmdir /s /q \"" + installFolder + "\"";
}

std::optional<ProcessStart> delayedRemoval(Platform& p, const std::string& installFolder) {
    const std::optional<std::string> cmd = findOnPath(p, "cmd.exe");
    if (!cmd) return std::nullopt;
    const std::string planted = pathJoin({p.currentFolder(), "cmd.exe"});
    if (p.pathKind(planted) == PathKind::file && !p.sameFile(planted, *cmd)) return std::nullopt;

    // A folder that is some process's current folder cannot be removed, and the
    // uninstaller is often started from inside the install folder: give cmd.exe the
    // install folder's parent instead. A relative install folder must keep resolving
    // against the inherited current folder.
    std::string workFolder;
    const std::string parent = parentFolder(installFolder);
    const bool absolute = volumeLength(installFolder) > 0 &&
                          installFolder.size() > volumeLength(installFolder) &&
                          installFolder[volumeLength(installFolder)] == '\\';
    if (absolute) workFolder = p.pathKind(parent) == PathKind::folder ? parent : parentFolder(*cmd);
    return ProcessStart{*cmd, delayedRemovalCommand(installFolder), workFolder, true};
}

}  // namespace aiq
