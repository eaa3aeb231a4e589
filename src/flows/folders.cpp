#include "flows/folders.h"

#include "text/path_join.h"

namespace aiq {

Error makeFolderTree(Platform& p, const std::string& path) {
    // One that cannot be examined is made like a missing one: makeFolder then says why not.
    switch (kindOrNone(p, "folder looked at", path)) {
        case PathKind::folder: return {};
        case PathKind::file: return "mkdir " + path + ": not a directory";
        case PathKind::none: break;
    }
    const std::string parent = parentFolder(path);
    if (parent != path && parent != ".")
        if (Error e = makeFolderTree(p, parent)) return e;
    if (Error e = p.makeFolder(path)) {
        // Someone else may have made it meanwhile; only a folder there counts.
        if (kindOrNone(p, "folder looked at", path) == PathKind::folder) return {};
        return e;
    }
    return {};
}

}  // namespace aiq
