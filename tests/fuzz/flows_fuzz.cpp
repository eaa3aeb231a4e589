// Both flows on the recording fake with answers, failures, environment values and a
// running-instance record chosen by the fuzzer, and a setup file sealed as the build seals
// it (also signed, with one damaged byte, or filler). Whatever happens, the uninstall
// removes nothing but the install folder's content, the two shortcuts, the settings file
// and the window data folder; the install removes nothing outside its folder; the
// registry only ever sees the setup's own keys; every change lies inside the one-run
// lock; an install that ends with 0 leaves every file whole in its folder, whatever
// another process did to the folder meanwhile, and one that ends with 1 has said why in a
// box. The corpus must take the install past its check of the setup file through the
// payload copy, the uninstaller's write, the final check and the registry (and to a failure
// of each of the first three, and a folder made again after its hold failed), and the
// uninstall to the registry and the delayed removal.
#include <fuzzer/FuzzedDataProvider.h>

#include <set>

#include "check.h"
#include "fake_platform.h"
#include "flows/run_lock.h"
#include "payload_fixture.h"
#include "reach.h"
#include "flows/install.h"
#include "flows/uninstall.h"
#include "packaging/payload_copy.h"
#include "packaging/payload_set.h"
#include "text/path_join.h"
#include "shell/places.h"
#include "shell/registry_entries.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

aiq::fuzz::Reach reach{"install: setup file ok", "install: refused a damaged setup file", "install: payload copied",
                       "install: uninstaller written", "install: installed files checked", "install: registry written",
                       "install: exit 0", "install: waited for another run", "install: folder made again after its hold failed",
                       "install: payload copy failed", "install: uninstaller's write failed", "install: installed files found wanting",
                       "uninstall: registry removed",
                       "uninstall: delayed removal started"};

bool traced(const test::FakePlatform& p, std::string_view line) {
    return std::find(p.traces.begin(), p.traces.end(), line) != p.traces.end();
}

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
    reach.input(data, size);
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
    // The setup file as the build seals it, signed, with a damaged byte, or filler.
    const int setupKind = in.ConsumeIntegralInRange(0, 3);
    const std::size_t setupArg = in.ConsumeIntegralInRange<std::size_t>(0, 5000);
    switch (setupKind) {
        case 0: p.files[p.exe] = test::hostSetupFile(); break;
        case 1: p.files[p.exe] = test::signedSetupFile(setupArg); break;
        case 2: {
            std::string file = test::hostSetupFile();
            file[setupArg % file.size()] ^= static_cast<char>(1 + setupArg % 255);
            p.files[p.exe] = file;
            break;
        }
        default: p.files[p.exe] = std::string(setupArg, 'S'); break;
    }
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

    // Another setup run holding the lock until this one waits, or a lock that cannot be made.
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: p.lockFailure = {"lock " + std::string(setupRunLockName) + ": Access is denied.", 5}; break;
        case 1: p.lockHeldElsewhere = true; break;
        default: break;
    }

    const ExitCode code = installing ? install(p, silent) : uninstall(p, silent);
    FUZZ_CHECK(code == ExitCode::ok || p.lockFailure || (installing && code == ExitCode::installFailed),
               std::to_string(static_cast<int>(code)));
    // Every change made while this run held the lock: after it was taken (the last try) and
    // before it went; none at all when it could not be made.
    std::size_t lockedAt = p.log.size();
    for (std::size_t i = 0; i < p.log.size(); ++i)
        if (p.log[i].starts_with("lock ")) lockedAt = i;
    for (std::size_t i = 0; i < p.log.size(); ++i) {
        const std::string& l = p.log[i];
        const bool change = l.starts_with("mkdir ") || l.starts_with("write ") || l.starts_with("rename ") ||
                            l.starts_with("remove") || l.starts_with("reg") || l == "notify" || l.starts_with("start ") ||
                            l.starts_with("run ");
        if (!change) continue;
        FUZZ_CHECK(!p.lockFailure && lockedAt < i && p.unlockedAt && i < *p.unlockedAt, l);
    }

    if (installing) {
        if (traced(p, "setup file: ok")) reach("install: setup file ok");
        if (setupKind == 2 && code == ExitCode::installFailed && traced(p, "setup file: failed, code 0: " + std::string(kPayloadDamaged)))
            reach("install: refused a damaged setup file");
        if (traced(p, "payload: ok")) reach("install: payload copied");
        if (traced(p, "uninstaller: ok")) reach("install: uninstaller written");
        if (traced(p, "installed files: ok")) reach("install: installed files checked");
        if (std::ranges::any_of(p.log, [](const std::string& l) { return l.starts_with("regWrite "); }))
            reach("install: registry written");
        if (code == ExitCode::ok && traced(p, "install: done")) reach("install: exit 0");
        if (traced(p, "waiting for another setup run") && traced(p, "install: done")) reach("install: waited for another run");
        if (std::ranges::count(p.log, "hold " + dir) > 1 && traced(p, "install folder: ok"))
            reach("install: folder made again after its hold failed");
        // Each failure after the folder is made, ended with exit 1 (and its box, checked below).
        const auto failedAt = [&](std::string_view step) {
            return code == ExitCode::installFailed && std::ranges::any_of(p.traces, [&](const std::string& t) {
                       return t.starts_with(std::string(step) + ": failed");
                   });
        };
        // A failed step ends the install there: none of the later steps is taken.
        const auto after = [&](std::string_view step) {
            const auto failed = std::ranges::find_if(p.traces, [&](const std::string& t) {
                return t.starts_with(std::string(step) + ": failed");
            });
            return failed == p.traces.end() ? std::vector<std::string>{}
                                            : std::vector<std::string>(std::next(failed), p.traces.end());
        };
        for (const std::string& t : after("payload"))
            FUZZ_CHECK(!t.starts_with("uninstaller") && !t.starts_with("installed files"), "after the payload failed: " + t);
        for (const std::string& t : after("uninstaller"))
            FUZZ_CHECK(!t.starts_with("installed files"), "after the uninstaller failed: " + t);
        if (failedAt("payload")) reach("install: payload copy failed");
        if (failedAt("uninstaller")) reach("install: uninstaller's write failed");
        if (failedAt("installed files")) reach("install: installed files found wanting");
    } else {
        if (std::ranges::any_of(p.log, [](const std::string& l) { return l.starts_with("regDelete "); }))
            reach("uninstall: registry removed");
        if (!p.processes.empty() && p.processes.back().start.commandLine.starts_with("cmd.exe "))
            reach("uninstall: delayed removal started");
    }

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
