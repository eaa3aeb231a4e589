// What an administrator deploying the setup relies on: the trace tells which box now waits
// and what follows it, and a shortcut that was never made; an install over another version
// leaves alone what it does not carry.
#include <functional>

#include "flow_fixture.h"
#include "shell/shortcut.h"

namespace aiq::test {
namespace {

using DeployTrace = FlowTest;

// The trace line expected just before a box. With box 3 and ", then exit code 1" it is "box 3: the
// run waits for an answer, then exit code 1"; without the second argument no exit code is
// announced.
std::string waits(int box, const char* then = "") {
    return "box " + std::to_string(box) + ": the run waits for an answer" + then;
}

// Chooses both the function a row calls and the silent flag it passes.
enum class Flow { install, silentInstall, uninstall, silentUninstall };

// Each row prepares a fake machine, runs one flow on it, and compares the exit code and the trace
// line that preceded each box. A silent install that fails still shows a box, so its trace has to
// say what the run is waiting for.
TEST_F(DeployTrace, EveryBoxIsAnnouncedWithTheExitCodeThatFollowsIt) {
    struct Case {
        const char* label;
        std::function<void(FakePlatform&)> arrange;
        Flow run;
        int exit;
        std::vector<std::string> announced;  // the trace's line just before each box
    };
    // The numbers follow the course of each run. In the interactive rows only box 9, the
    // uninstall's last, names an exit code; box 5 ends the install's list without one.
    const Case cases[] = {
        {"silent install, the application's file held open", [](FakePlatform& f) {
             f.answers = {IDOK_};
             f.renameBlocked[kAppExe] = {-1, {"rename: in use", 32}};
         }, Flow::silentInstall, 1, {waits(3, ", then exit code 1")}},
        {"silent install, no box could be shown", [](FakePlatform& f) { f.renameFailures[kAppExe] = "rename: denied"; },
         Flow::silentInstall, 1, {waits(3, ", then exit code 1")}},
        {"silent install, the folder cannot be made", [](FakePlatform& f) {
             // A file already stands at the path where the install folder has to go.
             f.answers = {IDOK_};
             f.files[kInstall] = "a file";
         }, Flow::silentInstall, 1, {waits(2, ", then exit code 1")}},
        {"interactive install, every question answered", [](FakePlatform& f) { f.answers = {IDOK_, IDYES_, IDNO_}; },
         Flow::install, 0, {waits(1), waits(4), waits(5)}},
        {"interactive install, the application open", [](FakePlatform& f) {
             // A record together with an HTTP status of 200 makes the application count as open.
             // Box 6 then comes in place of 4 and 5, and cancelling there still ends the run with
             // 0.
             f.files[kRecord] = R"({"URL":"http://127.0.0.1:5000","Token":"t"})";
             f.httpStatuses = {200};
             f.answers = {IDOK_, IDCANCEL_};
         }, Flow::install, 0, {waits(1), waits(6)}},
        {"interactive uninstall", [](FakePlatform& f) { f.answers = {IDOK_, IDNO_, IDOK_}; }, Flow::uninstall, 0,
         {waits(7), waits(8), waits(9, ", then exit code 0")}},
        {"silent uninstall shows nothing", [](FakePlatform&) {}, Flow::silentUninstall, 0, {}},
    };
    for (const Case& c : cases) {
        // GoogleTest calls SetUp once per test, not once per row. Without a new platform and a
        // second call, the files, answers and traces of one row would carry over into the next.
        p = FakePlatform();
        SetUp();
        c.arrange(p);
        const bool silent = c.run == Flow::silentInstall || c.run == Flow::silentUninstall;
        const bool installing = c.run == Flow::install || c.run == Flow::silentInstall;
        EXPECT_EQ(installing ? runInstall(silent) : runUninstall(silent), c.exit) << c.label;
        std::vector<std::string> announced;
        for (const Box& b : p.boxes) announced.push_back(b.lastTrace);
        // Comparing whole lists also checks the number and order of the boxes, so the silent
        // uninstall fails if it shows even one.
        EXPECT_EQ(announced, c.announced) << c.label << "\n" << ::testing::PrintToString(p.traces);
    }
}

// A missing shortcut does not fail the install: both rows expect exit code 0, and only the trace
// tells them apart.
TEST_F(DeployTrace, ShortcutThatPowershellDidNotMakeIsPassedOver) {
    struct Case {
        const char* label;
        bool saves;
        std::string startMenu, desktop;
    };
    // The exit code of PowerShell is 0 in this case, so the message has to say that the link
    // itself is missing.
    const std::string missing = "passed over, code 0: PowerShell exited 0 but made no shortcut";
    const Case cases[] = {
        {"PowerShell saves the links", true, "start-menu shortcut: ok", "desktop shortcut: ok"},
        {"PowerShell exits 0 and saves nothing", false, "start-menu shortcut: " + missing, "desktop shortcut: " + missing},
    };
    for (const Case& c : cases) {
        p = FakePlatform();
        SetUp();
        p.powershellSaves = c.saves;
        EXPECT_EQ(runInstall(true), 0) << c.label;
        // The whole line must match and appear exactly once, so a shortcut reported twice fails as
        // well.
        EXPECT_EQ(std::ranges::count(p.traces, c.startMenu), 1) << c.label << ::testing::PrintToString(p.traces);
        EXPECT_EQ(std::ranges::count(p.traces, c.desktop), 1) << c.label;
        EXPECT_EQ(p.files.count(kStartLink), c.saves ? 1u : 0u) << c.label;
    }
}

// An install over another version, older or newer: no version is compared, each file the
// setup carries is replaced, and one that only the earlier version shipped stays until the
// uninstall's delayed command takes the folder whole.
TEST_F(DeployTrace, FilesOnlyAnEarlierVersionShippedStayUntilTheFolderGoes) {
    const std::string plugin = std::string(kInstall) + "\\Old Plugin.dll";
    p.folders.insert("C:\\Users\\user\\AppData\\Local\\Programs");
    p.folders.insert(kInstall);
    // These contents differ from what the setup carries, so the checks after the install can tell
    // a replaced file from one left alone.
    p.files[kAppExe] = "MZ version 9";
    p.files[plugin] = "MZ plugin";
    p.files[kUninstaller] = "MZ uninstaller 9";
    // Stops the test on failure, because the uninstall below starts from what this install left
    // behind.
    ASSERT_EQ(runInstall(true), 0);
    EXPECT_EQ(p.files.at(kAppExe), fixturePayload().at("AIQuillsift.exe"));
    // The uninstaller is a copy of the setup that ran, not a file with contents of its own.
    EXPECT_EQ(p.files.at(kUninstaller), p.files.at(p.exe));
    EXPECT_EQ(p.files.at(plugin), "MZ plugin");

    // From here on the running program is the installed uninstaller, as when a user removes the
    // application.
    p.exe = kUninstaller;
    ASSERT_EQ(runUninstall(true), 0);
    EXPECT_EQ(p.files.at(plugin), "MZ plugin");  // not in the uninstaller's table
    EXPECT_FALSE(p.files.count(kAppExe));
    // Ends the test when no process was started, since back() on an empty list is undefined.
    ASSERT_FALSE(p.processes.empty());
    // The delayed command is the last process started, and it is checked by its text. The switch
    // /s takes the whole tree, which is how the plugin goes without being in any table.
    EXPECT_NE(p.processes.back().start.commandLine.find("rmdir /s /q \"AI Quillsift.removed\""), std::string::npos)
        << p.processes.back().start.commandLine;
}

// PowerShell can exit with 0 without having saved anything, so the exit code alone does not prove
// success; the link is looked for afterward.
TEST(MakeShortcut, SucceedsOnlyWhenTheLinkIsThereAfterward) {
    struct Case {
        const char* label;
        bool saves;
        std::function<void(FakePlatform&)> arrange;
        std::string want;  // the failure's text; empty: success
    };
    const std::string link = "C:\\Users\\user\\Desktop\\AI Quillsift.lnk";
    // The rows separate the ways to fail. A folder at the link's path does not count as a link, an
    // error while examining the path is passed on with its own text, and a nonzero exit code is
    // reported even though saving is switched on.
    const Case cases[] = {
        {"saved", true, [](FakePlatform&) {}, ""},
        {"an earlier link left, saved over", true, [&](FakePlatform& f) { f.files[link] = "old"; }, ""},
        {"nothing saved", false, [](FakePlatform&) {}, "PowerShell exited 0 but made no shortcut"},
        {"a folder where the link goes", false, [&](FakePlatform& f) { f.folders.insert(link); },
         "PowerShell exited 0 but made no shortcut"},
        {"the link cannot be examined", true,
         [&](FakePlatform& f) { f.pathKindFailures[link] = {"lstat " + link + ": Access is denied.", 5}; },
         "lstat " + link + ": Access is denied."},
        {"PowerShell fails", true, [](FakePlatform& f) { f.exitCodes = {1}; }, "powershell.exe exited with code 1"},
    };
    for (const Case& c : cases) {
        // Each row gets its own platform, so a link or a queued exit code from one row cannot
        // decide the next.
        FakePlatform f;
        f.useStandardProfile();
        f.powershellSaves = c.saves;
        c.arrange(f);
        const Error e = makeShortcut(f, link, "C:\\A\\app.exe", "C:\\A\\app.exe", "D");
        EXPECT_EQ(e.text(), c.want) << c.label;
        // Checked besides the text, so that an error with an empty text could not pass for
        // success.
        EXPECT_EQ(static_cast<bool>(e), !c.want.empty()) << c.label;
    }
}

}  // namespace
}  // namespace aiq::test
