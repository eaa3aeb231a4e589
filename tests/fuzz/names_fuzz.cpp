// The payload table's names, chosen by the fuzzer, through the setup file's check and the
// payload copy. The table is the host set's with its names replaced (the seal covers the
// image, not this copy of the table, so only the names decide): a table the check takes
// must have every file written, under its name, right inside the install folder, and each
// name must be one that Windows itself resolves to that same file there. Windows' side is
// modelled here on its own: the path split at either separator, "." and ".." resolved,
// trailing dots and spaces dropped from each component, a colon taken as a stream or drive,
// a device's name (extension and spaces before it aside) opening the device.
// Input: up to four lines, each a name for the table's file of that place.
#include <algorithm>
#include <string>
#include <vector>

#include "check.h"
#include "fake_platform.h"
#include "payload_fixture.h"
#include "reach.h"
#include "packaging/payload_copy.h"
#include "packaging/payload_set.h"
#include "packaging/setup_check.h"
#include "text/path_join.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

aiq::fuzz::Reach reach{"a table with fuzzed names taken and copied", "a table with a fuzzed name refused"};

const std::string dir = "C:\\P\\AI Quillsift";

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isDevice(std::string component) {
    component = component.substr(0, component.find('.'));
    while (!component.empty() && component.back() == ' ') component.pop_back();
    std::ranges::transform(component, component.begin(), upper);
    static const std::vector<std::string> devices = [] {
        std::vector<std::string> d = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
        for (const char* port : {"COM", "LPT"}) {
            for (char digit = '0'; digit <= '9'; ++digit) d.push_back(std::string(port) + digit);
            for (const char* sup : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) d.push_back(std::string(port) + sup);
        }
        return d;
    }();
    return std::ranges::find(devices, component) != devices.end();
}

// Where Windows puts a file created as dir\name: the resolved path, or "" when it is no
// ordinary file (a device, a stream, a name with a character no file name may hold).
std::string windowsResolves(const std::string& name) {
    std::string path = dir + "\\" + name;
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            while (!part.empty() && (part.back() == '.' || part.back() == ' ') && part != "." && part != "..")
                part.pop_back();
            if (part == "..") {
                if (parts.size() > 1) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += path[i];
        }
    }
    if (parts.empty()) return "";
    const std::string& last = parts.back();
    for (std::size_t i = 1; i < parts.size(); ++i)
        for (unsigned char c : parts[i])
            if (c < 0x20 || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos) return "";
    if (isDevice(last)) return "";
    std::string resolved = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) resolved += "\\" + parts[i];
    return resolved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    const PayloadSet& host = payloadSet();
    std::vector<std::string> names;
    for (const PayloadFile& f : host.files) names.emplace_back(f.name);
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    for (std::size_t i = 0; i < names.size() && at < input.size(); ++i) {
        const std::size_t end = std::min(input.find('\n', at), input.size());
        names[i] = input.substr(at, end - at);
        at = end + 1;
    }
    std::vector<PayloadFile> files(host.files.begin(), host.files.end());
    for (std::size_t i = 0; i < files.size(); ++i) files[i].name = names[i];
    PayloadSet set = host;
    set.files = files;

    test::FakePlatform p;
    p.files[p.exe] = test::hostSetupFile();
    p.folders.insert(parentFolder(dir));
    p.folders.insert(dir);
    if (checkSetupFile(p, set)) {
        reach("a table with a fuzzed name refused");
        return 0;
    }
    std::string all;
    for (const auto& n : names) all += shown(n) + " ";
    for (const auto& n : names) {
        const std::string path = dir + "\\" + n;
        FUZZ_CHECK(windowsResolves(n) == path, "taken, but Windows opens " + shown(windowsResolves(n)) + " for " + shown(n));
        FUZZ_CHECK(parentFolder(path) == dir, shown(n));
    }
    // Distinct names (as Windows compares them) each get their file; either way every
    // write and rename stays right inside the folder.
    const Error copied = copyPayload(p, dir, set);
    for (const std::string& line : p.log) {
        for (const char* verb : {"write ", "rename ", "remove "}) {
            if (!line.starts_with(verb)) continue;
            std::string path = line.substr(std::string_view(verb).size());
            if (const std::size_t arrow = path.find(" -> "); arrow != std::string::npos) {
                FUZZ_CHECK(parentFolder(path.substr(arrow + 4)) == dir, line);
                path.resize(arrow);
            }
            FUZZ_CHECK(parentFolder(path) == dir, line);
        }
    }
    std::vector<std::string> folded = names;
    for (auto& n : folded) std::ranges::transform(n, n.begin(), upper);
    std::ranges::sort(folded);
    if (std::ranges::adjacent_find(folded) == folded.end()) {
        FUZZ_CHECK(!copied, copied.text() + "; " + all);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string path = dir + "\\" + names[i];
            FUZZ_CHECK(p.files.count(path) && p.files[path].size() == files[i].size, all);
        }
        reach("a table with fuzzed names taken and copied");
    }
    return 0;
}
