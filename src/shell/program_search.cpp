#include "shell/program_search.h"

#include "text/path_join.h"

namespace aiq {

namespace {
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
        // A relative entry would let a file beside the setup (in Downloads) be run.
        if (isAbsolutePath(folder)) {
            std::string candidate = pathJoin({folder, fileName});
            // One that cannot be examined is not taken; the next entry may serve.
            if (kindOrNone(platform, "program looked for", candidate) == PathKind::file) return candidate;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace aiq
