#include "flows/delayed_removal.h"

#include "shell/places.h"
#include "shell/program_search.h"
#include "text/path_join.h"

namespace aiq {

std::string delayedRemovalCommand() {
    const std::string folder = "\"" + std::string(installFolderName) + "\"";
    const std::string tombstone = "\"" + std::string(installFolderName) + ".removed\"";
    // /d: no AutoRun command first, which could change the folder the names below mean.
    // The folder is renamed away before anything in it is looked at: an install in progress
    // holds it open without sharing delete, so the rename fails as a whole and nothing goes;
    // once renamed, no install can reach it, so what it holds can no longer change. Only
    // then is it removed, or, when an install finished before the command fired (its
    // application is there), given its name back. A tombstone an earlier run could not
    // remove goes first, or the rename would fail on it.
    return "cmd.exe /d /c ping -n 3 127.0.0.1 >nul & rmdir /s /q " + tombstone + " 2>nul & ren " + folder + " " +
           tombstone + " && if exist \"" + std::string(installFolderName) + ".removed\\" + std::string(appExeName) +
           "\" (ren " + tombstone + " " + folder + ") else rmdir /s /q " + tombstone;
}

std::optional<ProcessStart> delayedRemoval(Platform& p, const std::string& installFolder) {
    const std::optional<std::string> cmd = findOnPath(p, "cmd.exe");
    if (!cmd) return std::nullopt;
    const Result<std::string> here = p.currentFolder();
    if (here.error) return std::nullopt;  // no way to tell what a search would find
    const std::string& current = here.value;
    const std::string planted = pathJoin({current, "cmd.exe"});
    // A cmd.exe there that is not the one found, or one that cannot be told apart from it,
    // is not to be run; one that cannot even be looked at is taken as none.
    if (kindOrNone(p, "cmd.exe beside", planted) == PathKind::file) {
        const Result<bool> same = p.sameFile(planted, *cmd);
        if (same.error) bestEffort(p, "cmd.exe compared", same.error);
        if (!same.value) return std::nullopt;
    }

    // The parent, not the install folder itself: a folder that is some process's current
    // folder cannot be removed, and the uninstaller is often started from inside it.
    const std::string parent = parentFolder(absolutePath(installFolder, current));
    if (kindOrNone(p, "install folder's parent", parent) != PathKind::folder) return std::nullopt;
    // Windows' cmd would otherwise look for ping in its current folder before the PATH.
    return ProcessStart{*cmd, delayedRemovalCommand(), parent, true, {{"NoDefaultCurrentDirectoryInExePath", "1"}}};
}

}  // namespace aiq
