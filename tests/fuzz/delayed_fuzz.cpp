// The delayed removal as the uninstall flow starts it: for every install folder,
// current folder and environment the command line is the same fixed text, with AutoRun
// off and cmd kept from looking for programs in its current folder, and the process
// starts in the install folder's parent, which exists.
#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "reach.h"
#include "fake_platform.h"
#include "flows/uninstall.h"
#include "text/path_join.h"
#include "shell/places.h"
#include "shell/registry_entries.h"
#include "shell/program_search.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

aiq::fuzz::Reach reach{"the delayed removal started", "the delayed removal withheld after the removal went through"};


// Every folder name here is relative, so the work folder decides what gets deleted. The ping only
// passes about two seconds. A leftover renamed folder goes first, then the install folder is
// renamed; if AIQuillsift.exe is inside, it gets its name back, otherwise it is deleted. A failed
// rename stops at the &&, leaving the install folder alone.
constexpr std::string_view command =
    "cmd.exe /d /c ping -n 3 127.0.0.1 >nul & rmdir /s /q \"AI Quillsift.removed\" 2>nul & "
    "ren \"AI Quillsift\" \"AI Quillsift.removed\" && if exist \"AI Quillsift.removed\\AIQuillsift.exe\" "
    "(ren \"AI Quillsift.removed\" \"AI Quillsift\") else rmdir /s /q \"AI Quillsift.removed\"";

// A two-character volume needs a separator after it: "C:\x" passes, while "C:x" depends on the
// drive's current folder and does not. A longer volume passes by itself, and a path without one
// fails.
bool fullyAbsolute(std::string_view p) {
    const std::size_t v = volumeLength(p);
    if (v == 2) return p.size() > 2 && (p[2] == '\\' || p[2] == '/');
    return v > 2;
}

// Leaves out "\x" too: it has no volume but starts at a root, so joining it to the current folder
// would be wrong.
bool plainRelative(std::string_view p) { return volumeLength(p) == 0 && !p.empty() && p[0] != '\\' && p[0] != '/'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    FuzzedDataProvider in(data, size);
    test::FakePlatform p;
    p.useStandardProfile();
    p.env["LOCALAPPDATA"] = in.ConsumeRandomLengthString(160);
    p.env["APPDATA"] = in.ConsumeRandomLengthString(64);
    p.env["USERPROFILE"] = in.ConsumeRandomLengthString(64);
    const std::string cwdTail = in.ConsumeRandomLengthString(64);
    const std::string extraPath = in.ConsumeRandomLengthString(64);
    const int where = in.ConsumeIntegralInRange(0, 3);
    const bool parentExists = in.ConsumeBool();
    const bool planted = in.ConsumeBool();
    const bool plantedIsSame = in.ConsumeBool();
    const bool silent = in.ConsumeBool();
    const int answers[] = {1, 2, 6, 7};
    for (int i = 0; i < 4; ++i) p.answers.push_back(in.PickValueInArray(answers));

    // With where at 1 the fuzzed text goes ahead of the usual PATH, with 2 it replaces it; 0 and 3
    // leave PATH alone.
    if (where == 1) p.env["PATH"] = extraPath + ";" + p.env["PATH"];
    if (where == 2) p.env["PATH"] = extraPath;
    // The uninstaller is often started from inside the install folder.
    p.cwd = where == 3 && fullyAbsolute(installDir(p)) ? installDir(p) : pathJoin({"C:\\", cwdTail});
    if (planted) {
        p.files[pathJoin({p.cwd, "cmd.exe"})] = "MZ";
        if (plantedIsSame) p.sameFiles[pathJoin({p.cwd, "cmd.exe"})] = "C:\\Windows\\system32\\cmd.exe";
    }

    const std::string dir = installDir(p);
    // Stays empty for forms such as "C:x" or "\x"; the checks on the exact work folder and on a
    // required start are then skipped.
    const std::string absolute = fullyAbsolute(dir) ? dir : plainRelative(dir) ? pathJoin({p.cwd, dir}) : "";
    const std::string parent = absolute.empty() ? "" : parentFolder(absolute);
    if (parentExists && !parent.empty()) p.folders.insert(parent);

    FUZZ_CHECK(uninstall(p, silent) == ExitCode::ok, "the uninstall flow always ends with 0");

    const std::optional<std::string> cmd = findOnPath(p, "cmd.exe");
    std::size_t started = 0;
    for (const auto& proc : p.processes) {
        // Only processes the flow did not wait for count as the delayed removal.
        if (proc.waited) continue;
        ++started;
        const ProcessStart& s = proc.start;
        const std::string detail = "LOCALAPPDATA " + shown(p.env["LOCALAPPDATA"]) + ", cwd " + shown(p.cwd) +
                                   ", work folder " + shown(s.workFolder);
        FUZZ_CHECK(s.commandLine == command, shown(s.commandLine));
        FUZZ_CHECK(cmd && s.program == *cmd, shown(s.program));
        const std::vector<std::pair<std::string, std::string>> environment = {{"NoDefaultCurrentDirectoryInExePath", "1"}};
        FUZZ_CHECK(s.extraEnvironment == environment, detail);
        FUZZ_CHECK(s.hidden, detail);
        FUZZ_CHECK(p.folders.count(s.workFolder), detail);
        if (!absolute.empty()) FUZZ_CHECK(s.workFolder == parent, detail);
        reach("the delayed removal started");
    }
    FUZZ_CHECK(started <= 1, std::to_string(started));
    // Whenever it may run, it does: cmd.exe found, none other beside the setup, the parent there,
    // and the user went through with it.
    const bool wentThrough = std::find(p.log.begin(), p.log.end(), "regDelete " + std::string(uninstallKey)) != p.log.end();
    // A planted cmd.exe does not count as another one if it is recorded as the same file, or if
    // its path is the very one found on the PATH.
    const bool plantedOther = cmd && planted && !plantedIsSame && pathJoin({p.cwd, "cmd.exe"}) != *cmd;
    // This demands a start when all conditions hold, but does not forbid one when some fail.
    if (wentThrough && cmd && !plantedOther && !absolute.empty() && parentExists)
        FUZZ_CHECK(started == 1, "LOCALAPPDATA " + shown(p.env["LOCALAPPDATA"]) + ", cwd " + shown(p.cwd));
    else if (wentThrough && started == 0)
        reach("the delayed removal withheld after the removal went through");
    return 0;
}
