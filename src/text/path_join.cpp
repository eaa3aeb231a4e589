#include "text/path_join.h"

#include <vector>

#include "text/ascii.h"

namespace aiq {

namespace {
// Cleans the part after the volume; empty input gives ".".
std::string cleanRest(std::string_view rest, bool volumeInFront) {
    const bool rooted = !rest.empty() && isSep(rest.front());
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && isSep(rest[i])) ++i;
        std::size_t j = i;
        while (j < rest.size() && !isSep(rest[j])) ++j;
        const std::string_view part = rest.substr(i, j - i);
        i = j;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);  // a relative path keeps its leading ".."
            continue;                   // directly after the root: dropped
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "\\" : "";
    // A relative path whose first part reads as a drive ("C:x", once ".\" or "a\.." went)
    // keeps ".\" in front, or it would name a place on that drive.
    if (!rooted && !volumeInFront && !parts.empty() && parts[0].size() >= 2 && parts[0][1] == ':' &&
        isAsciiLetter(parts[0][0]))
        out = ".\\";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '\\';
        out += parts[k];
    }
    return out.empty() ? "." : out;
}

std::string volumeText(std::string_view path) {
    std::string vol(path.substr(0, volumeLength(path)));
    for (char& c : vol)
        if (c == '/') c = '\\';
    return vol;
}
}  // namespace

namespace {
// "\\.\" or "\\?\": a device path, whose volume is the component that follows (a drive,
// "Volume{...}", a device) or, after "UNC", a server and share.
bool devicePrefix(std::string_view p) {
    return p.size() >= 4 && isSep(p[0]) && isSep(p[1]) && (p[2] == '.' || p[2] == '?') && isSep(p[3]);
}

std::size_t componentEnd(std::string_view p, std::size_t n) {
    while (n < p.size() && !isSep(p[n])) ++n;
    return n;
}

// After "UNC": separators and a name, twice; n when either is missing.
std::size_t deviceShareEnd(std::string_view p, std::size_t n) {
    std::size_t at = n;
    for (int k = 0; k < 2; ++k) {
        std::size_t name = at;
        while (name < p.size() && isSep(p[name])) ++name;
        if (name == at || name == p.size() || isSep(p[name])) return n;
        at = componentEnd(p, name);
    }
    return at;
}
}  // namespace

std::size_t volumeLength(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':' && isAsciiLetter(p[0])) return 2;
    if (devicePrefix(p)) {
        const std::size_t n = componentEnd(p, 4);
        if (n - 4 == 3 && equalsAsciiNoCase(p.substr(4, 3), "UNC")) return deviceShareEnd(p, n);
        return n;
    }
    // \\server\share
    if (p.size() >= 5 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2]) && p[2] != '.') {
        std::size_t n = 3;
        while (n < p.size() && !isSep(p[n])) ++n;
        if (n + 1 < p.size() && !isSep(p[n + 1])) {
            ++n;
            while (n < p.size() && !isSep(p[n])) ++n;
            return n;
        }
    }
    return 0;
}

bool isAbsolutePath(std::string_view path) {
    const std::size_t volume = volumeLength(path);
    if (volume == 2) return path.size() > 2 && isSep(path[2]);
    return volume > 2;  // \\server\share
}

std::string absolutePath(std::string_view path, std::string_view current) {
    if (isAbsolutePath(path)) return cleanPath(path);
    const std::size_t v = volumeLength(path);
    const std::string_view rest = path.substr(v);
    const std::string_view currentVolume = current.substr(0, volumeLength(current));
    if (v == 0 && !rest.empty() && isSep(rest.front())) return pathJoin({currentVolume, rest});
    if (v > 0 && !equalsAsciiNoCase(path.substr(0, v), currentVolume))
        return pathJoin({std::string(path.substr(0, v)) + "\\", rest});
    return pathJoin({current, rest});
}

std::string cleanPath(std::string_view path) {
    const std::size_t v = volumeLength(path);
    const std::string vol = volumeText(path);
    const std::string_view rest = path.substr(v);
    if (rest.empty()) return vol.empty() ? "." : vol;
    return vol + cleanRest(rest, v > 0);
}

std::string pathJoin(std::initializer_list<std::string_view> components) {
    std::string text;
    bool taken = false;
    for (std::string_view c : components) {
        if (!taken) {
            if (c.empty()) continue;
            text = c;
            taken = true;
            continue;
        }
        // Only a bare drive ("C:") takes the next part as it stands. Elsewhere exactly one
        // separator goes between: a doubled one after "\\\\server" would read as a share.
        if (!(text.size() == 2 && volumeLength(text) == 2)) {
            if (!isSep(text.back())) text += '\\';
            while (!c.empty() && isSep(c.front())) c.remove_prefix(1);
        }
        text += c;
    }
    if (!taken) return {};
    return cleanPath(text);
}

std::string parentFolder(std::string_view path) {
    const std::size_t v = volumeLength(path);
    std::size_t i = path.size();
    while (i > v && !isSep(path[i - 1])) --i;
    const std::string vol = volumeText(path);
    const std::string dir = cleanRest(path.substr(v, i - v), v > 0);
    if (dir == "." && vol.size() > 2) return vol;  // a UNC volume stands for itself
    return vol + dir;
}

std::string fileNameOf(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace aiq
