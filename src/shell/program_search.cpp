#include "shell/program_search.h"

#include "text/path_join.h"

namespace aiq {

namespace {
// Only a folder that names its drive and starts at its root, or a UNC share, means
// the same thing whatever the current folder is; anything else would let a file
// beside the setup (in Downloads) be run.
bool isAbsoluteFolder(std::string_view folder) {
    const std::size_t volume = volumeLength(folder);
    if (volume == 2) return folder.size() > 2 && isSep(folder[2]);
    return volume > 2;  // \\server\share
}

std::string_view unquoted(std::string_view entry) {
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') return entry.substr(1, entry.size() - 2);
    return entry;
}
}  // namespace

std::optional<std::string> findOnPath(Platform& platform, std::string_view fileName) {
    const std::string path = platform.getEnv("PATH");
    std::string_view rest = path;
    while (true) {
        const std::size_t end = rest.find(';');
        const std::string_view folder = unquoted(rest.substr(0, end));
        if (isAbsoluteFolder(folder)) {
            std::string candidate = pathJoin({folder, fileName});
            if (platform.pathKind(candidate) == PathKind::file) return candidate;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace aiq
