/*
 * Runs the uninstall flow, silently or with scripted answers to its boxes, and checks what it did
 * to the files, folders, registry and processes held in p. Most checks compare an ordered list of
 * effect lines, so the order of the steps is tested as well as their presence. The flow removes
 * the links, registry keys and payload files itself and leaves the install folder to a command it
 * starts last without waiting. Further cases vary the current folder, PATH and LOCALAPPDATA to pin
 * down which cmd.exe is started, in which folder, and when none is.
 */
#include <algorithm>
#include "flow_fixture.h"
#include "packaging/payload_set.h"
#include "ui/boxes.h"

namespace aiq::test {
namespace {

using boxes::BoxId;

const std::string kCmd = "C:\\Windows\\system32\\cmd.exe";
// The same for every install folder: it names the folder relative to its current folder.
const std::string kDelayed =
    "cmd.exe /d /c ping -n 3 127.0.0.1 >nul & rmdir /s /q \"AI Quillsift.removed\" 2>nul & "
    "ren \"AI Quillsift\" \"AI Quillsift.removed\" && if exist \"AI Quillsift.removed\\AIQuillsift.exe\" "
    "(ren \"AI Quillsift.removed\" \"AI Quillsift\") else rmdir /s /q \"AI Quillsift.removed\"";
// Windows' cmd looks in its current folder for ping unless this is set.
const std::vector<std::pair<std::string, std::string>> kDelayedEnvironment = {{"NoDefaultCurrentDirectoryInExePath", "1"}};
// Together with the uninstall key these six make the seven registry deletions that the last test
// counts.
const char* const kTargets[] = {"image", "text", ".docx", ".md", ".html", ".webp"};

class UninstallFlow : public FlowTest {
protected:
    void SetUp() override {
        // An override replaces the base SetUp, so it has to be called here, before the
        // installation is added.
        FlowTest::SetUp();
        // an installation to remove
        p.folders.insert("C:\\Users\\user\\AppData\\Local\\Programs");
        p.folders.insert(kInstall);
        // Four of these names are payload; the uninstaller and the .new leftover must still be
        // there when the flow returns, so payloadRemovals() leaves them out.
        for (const char* name : {"AIQuillsift.exe", "THIRD-PARTY-NOTICES.txt", "License Agreement.txt", "Read Me.txt",
                                 "Uninstall AI Quillsift.exe", "AIQuillsift.exe.new"})
            p.files[std::string(kInstall) + "\\" + name] = "x";
        p.files[kStartLink] = "lnk";
        p.files[kDesktopLink] = "lnk";
        p.files[kSettings] = "{}";
        // Belongs to neither the settings file nor the window data; it has to outlive even a yes
        // to deleting the settings.
        p.files["C:\\Users\\user\\AppData\\Roaming\\Venmoor\\AI Quillsift\\other.json"] = "{}";
        p.folders.insert(kWindowData);
        p.files[std::string(kWindowData) + "\\state.bin"] = "w";
        p.registry[kUninstallKey]["DisplayName"] = {};
        for (const char* t : kTargets) {
            const std::string verb = std::string("Software\\Classes\\SystemFileAssociations\\") + t + "\\shell\\AIQuillsift";
            // Each verb gets a command subkey, but the expected steps name only the verb key. A
            // registry that is empty afterwards therefore shows that the subkeys went with it.
            p.registry[verb][""] = {};
            p.registry[verb + "\\command"][""] = {};
        }
    }

    // The steps common to interactive and silent runs, in the order they must happen. The list is
    // compared element by element, so a new target must be added to kTargets in the place where
    // the flow deletes it.
    std::vector<std::string> expectedRemovalSteps() const {
        std::vector<std::string> s = {std::string("remove ") + kStartLink, std::string("remove ") + kDesktopLink,
                                      std::string("regDelete ") + kUninstallKey};
        for (const char* t : kTargets)
            s.push_back(std::string("regDelete Software\\Classes\\SystemFileAssociations\\") + t + "\\shell\\AIQuillsift");
        // One notification for the whole batch, after the last verb is gone; an extra one between
        // the keys would break the comparison.
        s.push_back("notify");
        return s;
    }
    std::vector<std::string> payloadRemovals() const {
        std::vector<std::string> s;
        for (const char* name : {"AIQuillsift.exe", "THIRD-PARTY-NOTICES.txt", "License Agreement.txt", "Read Me.txt"})
            s.push_back(std::string("remove ") + kInstall + "\\" + name);
        return s;
    }
};

// The removal names exactly the payload's files, each once.
TEST_F(UninstallFlow, RemovesEveryPayloadFileAndNothingElseOfTheSet) {
    EXPECT_EQ(runUninstall(true), 0);
    std::vector<std::string> removed;
    // The trailing backslash limits the lines to files inside the install folder, so the link
    // removals don't count.
    for (const std::string& line : effects({std::string("remove ") + kInstall + "\\"}))
        removed.push_back(line.substr(std::string("remove ").size() + std::string(kInstall).size() + 1));
    std::vector<std::string> set;
    for (const PayloadFile& f : payloadSet().files) set.emplace_back(f.name);
    // Only the removed names are sorted, so payloadSet() must list its files in ascending byte
    // order already. As vectors are compared, a file removed twice fails too.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, set);
}

struct CancelCase {
    const char* name;
    // Handed to the boxes in order; 0 is what an escaped or failed box gives.
    std::vector<int> answers;
    std::size_t posts;
};
class UninstallCancelled : public UninstallFlow, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(UninstallCancelled, BeforeAnyRemovalChangesNothing) {
    const CancelCase& c = GetParam();
    // The application is open in all the cases, so zero posts means that the flow stopped before
    // probing, not that there was nothing to find.
    appOpen(1);
    p.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(runUninstall(false), 0);
    EXPECT_FALSE(changedAnything());
    EXPECT_EQ(p.posts.size(), c.posts);
    ASSERT_FALSE(p.boxes.empty());
    EXPECT_EQ(p.boxes[0].text, boxes::box(BoxId::confirmRemove).text);
    EXPECT_EQ(p.boxes[0].style, shownStyle(BoxId::confirmRemove));
}

// In the last case OK passes the confirmation, the open application is probed once, and the cancel
// at the next box still comes before the first removal.
INSTANTIATE_TEST_SUITE_P(
    UninstallFlow, UninstallCancelled,
    ::testing::Values(CancelCase{"cancel at the confirmation: the application is not even probed", {IDCANCEL_}, 0},
                      CancelCase{"escape or a box that failed", {0}, 0},
                      CancelCase{"cancel while the application is open", {IDOK_, IDCANCEL_}, 1}),
    CaseName());

TEST_F(UninstallFlow, InteractiveKeepsSettingsOnNoAndStartsRemovalAfterTheNotice) {
    // OK to the confirmation, No (7) to deleting the settings, OK to the closing notice.
    p.answers = {1, 7, 1};
    EXPECT_EQ(runUninstall(false), 0);

    std::vector<std::string> want = {boxEffect(BoxId::confirmRemove) +
                                     std::string(boxes::box(BoxId::confirmRemove).text)};
    for (const auto& s : expectedRemovalSteps()) want.push_back(s);
    want.push_back(boxEffect(BoxId::deleteSettings) + std::string(boxes::box(BoxId::deleteSettings).text));
    for (const auto& s : payloadRemovals()) want.push_back(s);
    want.push_back(boxEffect(BoxId::removed) + std::string(boxes::box(BoxId::removed).text));
    // The command must come after the notice: its ping sends three echoes about a second apart, a
    // delay of some two seconds, which could run out while the box still keeps the uninstaller
    // running.
    want.push_back("start " + kDelayed);
    EXPECT_EQ(effects({"box", "remove", "regDelete", "notify", "start"}), want);

    EXPECT_TRUE(p.files.count(kSettings));
    EXPECT_TRUE(p.folders.count(kWindowData));
    // the uninstaller and leftovers are the delayed command's
    EXPECT_TRUE(p.files.count(std::string(kInstall) + "\\Uninstall AI Quillsift.exe"));
    EXPECT_TRUE(p.files.count(std::string(kInstall) + "\\AIQuillsift.exe.new"));
    // Covers the command subkeys as well, which no expected step names.
    EXPECT_TRUE(p.registry.empty());
}

TEST_F(UninstallFlow, YesRemovesOnlyTheSettingsFileAndTheWindowData) {
    p.files[kRecord] = "{}";
    // The same three boxes as above, with Yes (6) to deleting the settings.
    p.answers = {1, 6, 1};
    EXPECT_EQ(runUninstall(false), 0);
    EXPECT_FALSE(p.files.count(kSettings));
    EXPECT_FALSE(p.folders.count(kWindowData));
    EXPECT_FALSE(p.files.count(std::string(kWindowData) + "\\state.bin"));
    EXPECT_TRUE(p.files.count("C:\\Users\\user\\AppData\\Roaming\\Venmoor\\AI Quillsift\\other.json"));
    EXPECT_TRUE(p.files.count(kRecord));
}

TEST_F(UninstallFlow, SilentAsksNothingProbesNothingKeepsSettings) {
    appOpen(3);
    // The deletion fails but is still expected among the effects, so those lines record attempts,
    // not successes. One failure must neither stop the later steps nor change the exit code.
    p.undeletable.insert(std::string(kInstall) + "\\AIQuillsift.exe");  // held by the open application
    EXPECT_EQ(runUninstall(true), 0);
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_TRUE(p.posts.empty());
    std::vector<std::string> want = expectedRemovalSteps();
    for (const auto& s : payloadRemovals()) want.push_back(s);
    want.push_back("start " + kDelayed);
    EXPECT_EQ(effects({"box", "remove", "regDelete", "notify", "start"}), want);
    EXPECT_TRUE(p.files.count(kSettings));
    // With the program still in the folder, the delayed command renames the folder, finds the exe
    // under the new name and renames it back instead of deleting it.
    EXPECT_TRUE(p.files.count(std::string(kInstall) + "\\AIQuillsift.exe"));
}

TEST_F(UninstallFlow, DelayedCommandIsHiddenAndRunsOutsideTheInstallFolder) {
    // Windows won't remove a folder that is a running process's current folder, so the command
    // must not inherit this one.
    p.cwd = kInstall;  // started from Explorer inside the install folder
    EXPECT_EQ(runUninstall(true), 0);
    ASSERT_EQ(p.processes.size(), 1u);
    const auto& s = p.processes[0].start;
    EXPECT_EQ(s.program, kCmd);
    EXPECT_EQ(s.commandLine, kDelayed);
    EXPECT_EQ(s.extraEnvironment, kDelayedEnvironment);
    EXPECT_TRUE(s.hidden);
    // Waiting would keep the uninstaller alive inside the folder that the command is to remove.
    EXPECT_FALSE(p.processes[0].waited);
    // The parent of the install folder, since the command names that folder by a relative name.
    EXPECT_EQ(s.workFolder, "C:\\Users\\user\\AppData\\Local\\Programs");
}

struct PlantedCase {
    const char* name;
    // planted puts a cmd.exe in the current folder; same makes it compare as the very file at
    // kCmd, as when the current folder is the system folder.
    bool planted, same;
    bool started;
    enum Fault { none, lookFails, compareFails } fault = none;  // on the planted file
    // Null when the case expects no particular trace; then the traces are not checked.
    const char* trace = nullptr;  // the start of the line the fault leaves
};
class UninstallPlantedCmd : public UninstallFlow, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(UninstallPlantedCmd, InTheCurrentFolderIsNeverRun) {
    const PlantedCase& c = GetParam();
    p.cwd = "C:\\Users\\user\\Downloads";
    const std::string planted = p.cwd + "\\cmd.exe";
    if (c.planted) p.files[planted] = "evil";
    if (c.same) p.sameFiles[planted] = kCmd;
    if (c.fault == PlantedCase::lookFails) p.pathKindFailures[planted] = {"lstat " + planted + ": Access is denied.", 5};
    if (c.fault == PlantedCase::compareFails) p.sameFileFailures[planted] = {"lstat " + planted + ": Access is denied.", 5};
    p.answers = {IDOK_, IDNO_, IDOK_};
    EXPECT_EQ(runUninstall(false), 0);
    EXPECT_EQ(effects({"start"}).size(), c.started ? 1u : 0u);
    if (c.trace) {
        // Exactly one line may match; only its start is compared, as the error text follows.
        EXPECT_EQ(std::ranges::count_if(p.traces, [&](const std::string& l) { return l.starts_with(c.trace); }), 1)
            << ::testing::PrintToString(p.traces);
    }
    for (const auto& proc : p.processes) EXPECT_EQ(proc.start.program, kCmd);
    ASSERT_FALSE(p.boxes.empty());
    EXPECT_EQ(p.boxes.back().text, boxes::box(BoxId::removed).text);  // the notice is shown either way
}

// The two faults end differently. A failed look counts as no file there, so the command starts; a
// failed comparison counts as a different file, so it doesn't. The last case sets same to true, so
// only the failure can be what holds the start back.
INSTANTIATE_TEST_SUITE_P(UninstallFlow, UninstallPlantedCmd,
                         ::testing::Values(PlantedCase{"none planted", false, false, true},
                                           PlantedCase{"a different cmd.exe in the current folder", true, false, false},
                                           PlantedCase{"the current folder is the system folder", true, true, true},
                                           // As with none there: what the folder holds cannot be told.
                                           PlantedCase{"the current folder cannot be looked at", true, false, true,
                                                       PlantedCase::lookFails, "cmd.exe beside: passed over, code 5: "},
                                           PlantedCase{"a cmd.exe there that cannot be compared", true, true, false,
                                                       PlantedCase::compareFails,
                                                       "cmd.exe compared: passed over, code 5: "}),
                         CaseName());

TEST_F(UninstallFlow, NoCmdOnPathStillShowsTheNotice) {
    // No entry is an absolute path, so none may supply cmd.exe, although "." would lead to the one
    // planted below. The run still ends with 0 and the notice.
    p.env["PATH"] = ".;relative\\bin;";
    p.files["C:\\Users\\user\\cmd.exe"] = "planted";  // the current folder
    p.answers = {1, 7, 1};
    EXPECT_EQ(runUninstall(false), 0);
    EXPECT_TRUE(p.processes.empty());
    EXPECT_EQ(p.boxes.back().text, boxes::box(boxes::BoxId::removed).text);
}

struct ParentCase {
    const char* name;
    std::string localAppData, cwd;
    std::string parent;  // where it runs; empty: that parent is missing and nothing starts
};
const ParentCase kParentCases[] = {
    {"per cent signs", "C:\\t\\p%X%q\\Local", "C:\\Users\\user", "C:\\t\\p%X%q\\Local\\Programs"},
    {"quotes, parent missing", "C:\\t\\docs\" \"C:\\t\\L2", "C:\\Users\\user", ""},
    {"quotes, parent there", "C:\\t\\docs\" \"C:\\t\\L2", "C:\\Users\\user", "C:\\t\\docs\" \"C:\\t\\L2\\Programs"},
    {"carets and bangs", "C:\\u\\a^b!c!\\Local", "C:\\Users\\user", "C:\\u\\a^b!c!\\Local\\Programs"},
    {"relative", "rel\\Local", "C:\\Users\\user\\Downloads", "C:\\Users\\user\\Downloads\\rel\\Local\\Programs"},
    {"relative going up", "..\\Local", "C:\\Users\\user\\Downloads", "C:\\Users\\user\\Local\\Programs"},
    {"unset", "", "D:\\work", "D:\\work\\Programs"},
    {"rooted without a drive", "\\Data\\Local", "D:\\work", "D:\\Data\\Local\\Programs"},
    {"drive-relative, same drive", "c:Local", "C:\\Users\\user", "C:\\Users\\user\\Local\\Programs"},
    {"drive-relative, other drive", "E:Local", "C:\\Users\\user", "E:\\Local\\Programs"},
    {"network share", "\\\\srv\\share\\Local", "C:\\Users\\user", "\\\\srv\\share\\Local\\Programs"},
    {"nothing installed, no Programs folder", "C:\\Users\\nobody\\Local", "C:\\Users\\user", ""},
};

// Nothing installed under these places: the flow runs on the bare profile.
class DelayedCommandPlace : public FlowTest, public ::testing::WithParamInterface<std::tuple<ParentCase, bool>> {};

TEST_P(DelayedCommandPlace, RunsInTheParentAsResolvedAndNamesNoOutsideText) {
    const auto& [c, silent] = GetParam();
    p.env["LOCALAPPDATA"] = c.localAppData;
    // If the folder's name ever reached cmd as text, p%X%q would turn into pvictimq. The unchanged
    // command line and work folder show that it doesn't.
    p.env["X"] = "victim";
    p.cwd = c.cwd;
    // Whether this folder exists decides whether anything starts; the two cases with quotes differ
    // in nothing else.
    if (!c.parent.empty()) p.folders.insert(c.parent);
    // Used by the interactive runs only; a silent run shows no box.
    p.answers = {IDOK_, IDNO_, IDOK_};
    EXPECT_EQ(runUninstall(silent), 0);
    if (c.parent.empty()) {
        EXPECT_TRUE(p.processes.empty());
    } else {
        ASSERT_EQ(p.processes.size(), 1u);
        EXPECT_EQ(p.processes[0].start.commandLine, kDelayed);
        EXPECT_EQ(p.processes[0].start.extraEnvironment, kDelayedEnvironment);
        EXPECT_EQ(p.processes[0].start.workFolder, c.parent);
        EXPECT_EQ(p.processes[0].start.program, kCmd);
    }
    if (!silent) {
        ASSERT_FALSE(p.boxes.empty());
        EXPECT_EQ(p.boxes.back().text, boxes::box(BoxId::removed).text);  // shown either way
    }
}

std::string placeName(const ::testing::TestParamInfo<std::tuple<ParentCase, bool>>& info) {
    const ParentCase& c = std::get<0>(info.param);
    // CaseName takes a plain ParentCase, so the tuple's first half is wrapped again under the same
    // index; the suffix tells the two runs of a place apart.
    return CaseName()(::testing::TestParamInfo<ParentCase>(c, info.index)) +
           (std::get<1>(info.param) ? "_silent" : "_interactive");
}

INSTANTIATE_TEST_SUITE_P(UninstallFlow, DelayedCommandPlace,
                         ::testing::Combine(::testing::ValuesIn(kParentCases), ::testing::Bool()), placeName);

// Nothing installed, but the folder that held it is there.
using UninstallAgain = FlowTest;

TEST_F(UninstallAgain, FailsSilentlyAndStillStartsTheCommand) {
    // The command needs this folder to run in; without it nothing would start.
    p.folders.insert("C:\\Users\\user\\AppData\\Local\\Programs");
    p.answers = {1, 7, 1};
    EXPECT_EQ(runUninstall(false), 0);
    // The uninstall key and the six verbs: each deletion is tried although no key is there, and
    // the misses don't change the exit code.
    EXPECT_EQ(effects({"regDelete"}).size(), 7u);
    EXPECT_EQ(p.notifications, 1);
    EXPECT_EQ(effects({"start"}), std::vector<std::string>{"start " + kDelayed});
    EXPECT_EQ(p.boxes.back().text, boxes::box(boxes::BoxId::removed).text);
}

}  // namespace
}  // namespace aiq::test
