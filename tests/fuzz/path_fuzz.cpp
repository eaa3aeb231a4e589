// The path join, clean, parent and volume functions on arbitrary text.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "check.h"
#include "reach.h"
#include "text/path_join.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

aiq::fuzz::Reach reach{"a join of several parts", "a parent that joins back with its last component"};



std::vector<std::string_view> components(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSep(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !isSep(s[j])) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// What every cleaned path looks like after its volume.
void checkCleanShape(std::string_view original, const std::string& c) {
    const std::string detail = shown(original) + " -> " + shown(c);
    FUZZ_CHECK(!c.empty(), detail);
    FUZZ_CHECK(c.find('/') == std::string::npos, detail);
    const std::size_t v = volumeLength(c);
    FUZZ_CHECK(v == volumeLength(original), detail);
    const std::string_view rest = std::string_view(c).substr(v);
    FUZZ_CHECK(rest.find("\\\\") == std::string_view::npos, detail);
    const bool root = rest == "\\";
    FUZZ_CHECK(root || rest.empty() || rest.back() != '\\', detail);
    bool leading = true;  // ".." only at the start of a relative path
    const bool rooted = !rest.empty() && rest.front() == '\\';
    const auto parts = components(rest);
    // ".\" stays only alone or before a first part that reads as a drive
    const bool driveGuard = v == 0 && parts.size() >= 2 && parts[0] == "." && volumeLength(parts[1]) == 2;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::string_view part = parts[k];
        if (k == 0 && driveGuard) continue;
        if (part == ".") FUZZ_CHECK(rest == ".", detail);
        if (part == "..") FUZZ_CHECK(leading && !rooted, detail);
        else leading = false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    FuzzedDataProvider in(data, size);
    std::vector<std::string> parts;
    for (int i = 0, n = in.ConsumeIntegralInRange(1, 4); i < n; ++i) parts.push_back(in.ConsumeRandomLengthString(128));
    const std::string& p = parts[0];

    // clean: its shape, idempotent, and the volume in front untouched but for slashes
    const std::string c = cleanPath(p);
    checkCleanShape(p, c);
    FUZZ_CHECK(cleanPath(c) == c, shown(p) + " -> " + shown(c));
    std::string volume = p.substr(0, volumeLength(p));
    for (char& ch : volume)
        if (ch == '/') ch = '\\';
    FUZZ_CHECK(c.starts_with(volume), shown(p));

    // join: the clean of the parts with exactly one backslash between (none after a bare
    // drive), empty parts ignored before the first (after it, one adds just the separator)
    std::string joinedText;
    for (std::string_view s : parts) {
        if (joinedText.empty() && s.empty()) continue;
        if (!joinedText.empty() && !(joinedText.size() == 2 && volumeLength(joinedText) == 2)) {
            if (!isSep(joinedText.back())) joinedText += '\\';
            while (!s.empty() && isSep(s.front())) s.remove_prefix(1);
        }
        joinedText += s;
    }
    std::string j;
    switch (parts.size()) {
        case 1: j = pathJoin({parts[0]}); break;
        case 2: j = pathJoin({parts[0], parts[1]}); break;
        case 3: j = pathJoin({parts[0], parts[1], parts[2]}); break;
        default: j = pathJoin({parts[0], parts[1], parts[2], parts[3]}); break;
    }
    if (joinedText.empty()) {
        FUZZ_CHECK(j.empty(), shown(j));
    } else {
        checkCleanShape(joinedText, j);
        FUZZ_CHECK(j == cleanPath(joinedText), shown(joinedText) + " -> " + shown(j));
        if (parts.size() >= 2) reach("a join of several parts");
    }
    if (parts.size() >= 2 && !parts[0].empty()) {
        const std::string j2 = pathJoin({parts[0], "", parts[1]});
        FUZZ_CHECK(j2 == pathJoin({parts[0], parts[1]}), shown(parts[0]) + " + " + shown(parts[1]));
    }

    // parent: clean, and for a cleaned path with a separator after its volume, a proper
    // prefix that joins back with the last component
    const std::string parent = parentFolder(p);
    FUZZ_CHECK(cleanPath(parent) == parent, shown(p) + " -> " + shown(parent));
    FUZZ_CHECK(volumeLength(parent) == volumeLength(p), shown(p) + " -> " + shown(parent));
    const std::size_t v = volumeLength(c);
    const std::size_t cut = c.find_last_of('\\');
    if (cut != std::string::npos && cut >= v && c.substr(v) != "\\") {
        const std::string up = parentFolder(c);
        const std::string last = c.substr(cut + 1);
        FUZZ_CHECK(up.size() < c.size() && c.starts_with(up), shown(c) + " -> " + shown(up));
        if (last != "..") {
            FUZZ_CHECK(pathJoin({up, last}) == c, shown(c) + " -> " + shown(up));
            reach("a parent that joins back with its last component");
        }
    }
    return 0;
}
