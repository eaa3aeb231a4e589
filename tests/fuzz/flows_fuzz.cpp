// Both flows on the recording fake with answers, failures, environment values and a
// running-instance record chosen by the fuzzer. Whatever happens, the uninstall removes
// nothing but the install folder's content, the two shortcuts, the settings file and the
// window data folder; the install removes nothing outside its folder; the registry only
// ever sees the setup's own keys; an install that ends with 0 leaves every file whole in
// its folder, whatever another process did to the folder meanwhile, and one that ends
// with 1 has said why in a box.
#include <fuzzer/FuzzedDataProvider.h>

#include <set>

#include "check.h"
#include "fake_platform.h"
#include "flows/install.h"
#include "flows/uninstall.h"
#include "packaging/payload_set.h"
#include "text/path_join.h"
#include "shell/places.h"
#include "shell/registry_entries.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

std::string environmentValue(FuzzedDataProvider& in, std::string_view usual) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return std::string(usual);
        case 1: return "";
        case 2: return std::string(usual) + in.ConsumeRandomLengthString(48);
        default: return in.ConsumeRandomLengthString(96);
    }
}

bool under(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder.ends_with('\\') ? folder : folder + "\\");
}

// A folder the install folder lies in: itself, a folder above it, or the drive's current
// folder ("C:.") for a folder relative to it ("C:Programs\\AI Quillsift").
bool holds(const std::string& folder, const std::string& dir) {
    if (under(dir, folder)) return true;
    return folder.size() == 3 && folder.ends_with(":.") && dir.size() > 2 && dir.starts_with(folder.substr(0, 2)) &&
           dir[2] != '\\';
}

// The path of a log line "verb path", when the line is of that verb.
std::optional<std::string> effect(const std::string& line, std::string_view verb) {
    const std::string prefix = std::string(verb) + " ";
    if (!line.starts_with(prefix)) return std::nullopt;
    return line.substr(prefix.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    test::FakePlatform p;
    p.useStandardProfile();
    const bool installing = in.ConsumeBool();
    const bool silent = in.ConsumeBool();
    p.env["LOCALAPPDATA"] = environmentValue(in, "C:\\Users\\user\\AppData\\Local");
    p.env["APPDATA"] = environmentValue(in, "C:\\Users\\user\\AppData\\Roaming");
    p.env["USERPROFILE"] = environmentValue(in, "C:\\Users\\user");
    if (in.ConsumeBool()) p.env["PATH"] = environmentValue(in, p.env["PATH"]);
    if (in.ConsumeBool()) p.cwd = environmentValue(in, "C:\\Users\\user\\Downloads");
    if (in.ConsumeBool()) p.exe = environmentValue(in, p.exe);

    const std::string dir = installDir(p);
    const std::string record = runningRecord(p);
    const std::string startLink = startMenuLink(p), deskLink = desktopLink(p);
    const std::string settings = settingsFile(p), window = windowDataFolder(p);

    // The machine before the run: the setup's own bytes, an earlier installation, user files.
    p.files[p.exe] = std::string(in.ConsumeIntegralInRange(0, 5000), 'S');
    const std::string appFiles[] = {"AIQuillsift.exe", "THIRD-PARTY-NOTICES.txt", "License Agreement.txt", "Read Me.txt",
                                    "Uninstall AI Quillsift.exe", "notes.txt"};
    if (in.ConsumeBool()) {
        p.folders.insert(parentFolder(dir));
        p.folders.insert(dir);
        for (const auto& name : appFiles)
            if (in.ConsumeBool()) p.files[pathJoin({dir, name})] = "old";
    }
    for (const auto& path : {startLink, deskLink, settings}) p.files[path] = "user";
    p.folders.insert(window);
    p.files[pathJoin({window, "state.bin"})] = "w";
    p.files[pathJoin({parentFolder(settings), "other.json"})] = "keep";
    if (in.ConsumeBool()) p.files[record] = in.ConsumeRandomLengthString(256);

    // Answers and failures.
    const int answerSet[] = {0, 1, 2, 6, 7};
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 8); i < n; ++i) p.answers.push_back(in.PickValueInArray(answerSet));
    const int statusSet[] = {0, 200, 404};
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 4); i < n; ++i) p.httpStatuses.push_back(in.PickValueInArray(statusSet));
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 3); i < n; ++i) p.exitCodes.push_back(in.ConsumeIntegralInRange(-1, 2));
    std::vector<std::string> targets = {dir, parentFolder(dir), record, startLink, deskLink, settings, window};
    for (const auto& name : appFiles) {
        targets.push_back(pathJoin({dir, name}));
        targets.push_back(pathJoin({dir, name}) + ".new");
    }
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 4); i < n; ++i) {
        const std::string& t = targets[in.ConsumeIntegralInRange<std::size_t>(0, targets.size() - 1)];
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0: p.writeFailures[t] = "write " + t + ": There is not enough space on the disk."; break;
            case 1: p.renameFailures[t] = "rename " + t + ": Access is denied."; break;
            case 2: p.undeletable.insert(t); break;
            default: p.files[t] = "in the way"; break;
        }
    }
    // Another process at work on the folder: a delayed removal renaming it away before it is
    // held, or something removing or cutting a file once the nth rename into it is done.
    p.holdsTakenAway = in.ConsumeIntegralInRange(0, 3);
    const int harmAfter = in.ConsumeIntegralInRange(0, 8);
    const int harm = in.ConsumeIntegralInRange(0, 2);
    const std::string harmed = targets[in.ConsumeIntegralInRange<std::size_t>(0, targets.size() - 1)];
    int renames = 0;
    p.afterRename = [&](test::FakePlatform& f) {
        if (++renames != harmAfter) return;
        const auto inside = [&](const std::string& path) { return under(path, harmed); };
        switch (harm) {
            case 0: std::erase_if(f.files, [&](const auto& kv) { return inside(kv.first); });
                    std::erase_if(f.folders, inside);
                    break;
            case 1: if (f.files.count(harmed) && !f.files[harmed].empty()) f.files[harmed].pop_back(); break;
            default: break;
        }
    };
    const bool earlierUninstaller = p.files.count(uninstallerPath(dir)) > 0;
    if (in.ConsumeBool()) p.unstartable.insert("C:\\Windows\\system32\\cmd.exe");
    if (in.ConsumeBool()) p.unstartable.insert("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    for (const auto& w : entryWrites(dir, 0))
        if (in.ConsumeIntegralInRange(0, 7) == 0) p.regCreateStatus[w.key] = 5;

    const ExitCode code = installing ? install(p, silent) : uninstall(p, silent);
    FUZZ_CHECK(code == ExitCode::ok || (installing && code == ExitCode::installFailed),
               std::to_string(static_cast<int>(code)));

    if (installing && code == ExitCode::installFailed) {
        FUZZ_CHECK(!p.boxes.empty() && (p.boxes.back().style & 0x10) && p.log.back().starts_with("box "),
                   "exit 1 without a box");
    }
    if (installing && code == ExitCode::ok && std::find(p.log.begin(), p.log.end(), "hold " + dir) != p.log.end()) {
        FUZZ_CHECK(p.folders.count(dir), dir);
        for (const PayloadFile& f : payloadSet().files) {
            const std::string path = pathJoin({dir, f.name});
            FUZZ_CHECK(p.files.count(path) && p.files[path].size() == f.size, path);
        }
        const std::string uninstaller = uninstallerPath(dir);
        FUZZ_CHECK(p.files.count(uninstaller), uninstaller);
        if (!earlierUninstaller) FUZZ_CHECK(p.files[uninstaller] == p.files[p.exe], uninstaller);
        // held before anything was written into it
        const auto hold = std::find(p.log.begin(), p.log.end(), "hold " + dir);
        for (auto it = p.log.begin(); it != hold; ++it) FUZZ_CHECK(!it->starts_with("write "), *it);
    }
    const std::string where = "LOCALAPPDATA " + shown(p.env["LOCALAPPDATA"]) + ", APPDATA " + shown(p.env["APPDATA"]) +
                              ", USERPROFILE " + shown(p.env["USERPROFILE"]);
    std::set<std::string> ownKeys;
    for (const auto& k : entryRemovals()) ownKeys.insert(k);
    std::set<std::string> writtenKeys;
    for (const auto& w : entryWrites(dir, 0)) writtenKeys.insert(w.key);

    for (const auto& line : p.log) {
        for (std::string_view verb : {"remove", "removeTree"}) {
            if (const auto path = effect(line, verb)) {
                const bool allowed = under(*path, dir) ||
                                     (!installing && (*path == startLink || *path == deskLink || *path == settings ||
                                                      *path == window));
                FUZZ_CHECK(allowed, line + "; " + where);
                FUZZ_CHECK(verb == "remove" || *path == window, line + "; " + where);
            }
        }
        if (const auto key = effect(line, "regDelete")) {
            FUZZ_CHECK(!installing && !key->empty() && ownKeys.count(*key), line);
        }
        if (const auto key = effect(line, "regWrite")) {
            FUZZ_CHECK(installing && writtenKeys.count(*key), line);
        }
        if (installing) {
            if (const auto path = effect(line, "write")) FUZZ_CHECK(under(*path, dir), line + "; " + where);
            if (const auto path = effect(line, "mkdir")) FUZZ_CHECK(holds(*path, dir), line + "; " + where);
        } else {
            FUZZ_CHECK(!line.starts_with("write ") && !line.starts_with("mkdir ") && !line.starts_with("rename "), line);
        }
    }
    // What lies outside the setup's places is still there.
    FUZZ_CHECK(p.files.count(pathJoin({parentFolder(settings), "other.json"})) ||
                   under(pathJoin({parentFolder(settings), "other.json"}), dir),
               where);
    return 0;
}
