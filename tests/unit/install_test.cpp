#include "flow_fixture.h"
#include "packaging/payload_copy.h"
#include "packaging/payload_set.h"
#include "payload_fixture.h"
#include "ui/boxes.h"

namespace aiq::test {
namespace {

constexpr std::uint32_t TOP = 0x40000;

std::string confirmation(bool replacing) {
    return std::string("Install AI Quillsift 1.0 for Windows?\n\nAI Quillsift finds and removes hidden code in text and "
                       "images copied from ChatGPT.\n\n") +
           (replacing ? "This replaces the AI Quillsift already installed.\n\n" : "") +
           "It installs just for you (no administrator needed) in:\n" + kInstall + "\n\n";
}

using InstallFlow = FlowTest;

TEST_F(InstallFlow, RefusedConfirmationOrWaitChangesNothing) {
    struct Case {
        const char* name;
        std::vector<int> answers;
        int pingsAnswered;
        std::vector<std::uint32_t> styles;
    };
    const Case cases[] = {
        {"cancel", {2}, 0, {65 | TOP}},
        {"box failed to show", {0}, 0, {65 | TOP}},
        {"app open, cancel", {1, 2}, 1, {65 | TOP, 49 | TOP}},
        {"app open, ok, still open, escape", {1, 1, 2}, 2, {65 | TOP, 49 | TOP, 49 | TOP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p = FakePlatform();
        SetUp();
        if (c.pingsAnswered) appOpen(c.pingsAnswered);
        p.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(runInstall(false), 0);
        EXPECT_EQ(boxStyles(), c.styles);
        EXPECT_FALSE(changedAnything());
    }
}

TEST_F(InstallFlow, InteractiveInstallRunsEveryStepInOrder) {
    p.answers = {1, 6, 6};  // OK, desktop Yes, open now Yes
    EXPECT_EQ(runInstall(false), 0);

    ASSERT_EQ(p.boxes.size(), 3u);
    EXPECT_EQ(p.boxes[0].text, confirmation(false));
    EXPECT_EQ(p.boxes[0].caption, "AI Quillsift Setup");
    EXPECT_EQ(boxStyles(), (std::vector<std::uint32_t>{65 | TOP, 36 | TOP, 68 | TOP}));
    EXPECT_EQ(p.boxes[1].text, boxes::box(boxes::BoxId::desktopQuestion).text);
    EXPECT_EQ(p.boxes[2].text, boxes::box(boxes::BoxId::installedOpenNow).text);

    // the order of the steps
    const auto steps = effects({"box", "mkdir", "write", "run", "regWrite", "notify", "start"});
    auto at = [&](std::string_view prefix) {
        auto it = std::find_if(steps.begin(), steps.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
        return it - steps.begin();
    };
    EXPECT_LT(at("box 262209"), at("mkdir"));
    EXPECT_LT(at("mkdir"), at("write"));
    EXPECT_LT(at(std::string("write ") + kUninstaller), at("run"));
    EXPECT_LT(at("run"), at("box 262180"));
    EXPECT_LT(at("box 262180"), at("regWrite"));
    EXPECT_LT(at("regWrite"), at("notify"));
    EXPECT_LT(at("notify"), at("box 262212"));
    EXPECT_LT(at("box 262212"), at("start"));

    // payload in place, no temporary left, the uninstaller a copy of the running setup
    for (const auto& [name, content] : fixturePayload()) {
        const std::string target = std::string(kInstall) + "\\" + name;
        ASSERT_TRUE(p.files.count(target)) << target;
        EXPECT_EQ(p.files[target], content);
        EXPECT_FALSE(p.files.count(target + ".new"));
    }
    EXPECT_EQ(p.files[kUninstaller], p.files[p.exe]);

    // two shortcuts, the application started detached with only its own path
    const auto runs = effects({"run"});
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(p.processes.size(), 3u);
    EXPECT_FALSE(p.processes[2].waited);
    EXPECT_EQ(p.processes[2].start.program, kAppExe);
    EXPECT_EQ(p.processes[2].start.commandLine, std::string("\"") + kAppExe + "\"");
    EXPECT_EQ(p.processes[2].start.workFolder, "");
    EXPECT_FALSE(p.processes[2].start.hidden);

    EXPECT_EQ(effects({"regWrite"}).size(), 13u);
    EXPECT_EQ(p.notifications, 1);
}

TEST_F(InstallFlow, AnswersDecideDesktopShortcutAndStart) {
    struct Case {
        int desktop, openNow;
        std::size_t shortcuts;
        bool started;
    };
    const Case cases[] = {{6, 6, 2, true}, {7, 7, 1, false}, {0, 0, 1, false}, {6, 7, 2, false}, {7, 6, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.desktop) + "/" + std::to_string(c.openNow));
        p = FakePlatform();
        SetUp();
        p.answers = {1, c.desktop, c.openNow};
        EXPECT_EQ(runInstall(false), 0);
        EXPECT_EQ(effects({"run"}).size(), c.shortcuts);
        EXPECT_EQ(effects({"start"}).size(), c.started ? 1u : 0u);
    }
}

TEST_F(InstallFlow, ReplacementParagraphDependsOnlyOnTheApplicationPath) {
    struct Case {
        const char* name;
        bool exeFile, exeFolder, uninstallerOnly;
        bool replacing;
    };
    const Case cases[] = {
        {"fresh", false, false, false, false},
        {"installed", true, false, false, true},
        {"a folder of that name", false, true, false, true},
        {"only an uninstaller and a registry entry", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p = FakePlatform();
        SetUp();
        if (c.exeFile) p.files[kAppExe] = "old";
        if (c.exeFolder) p.folders.insert(kAppExe);
        if (c.uninstallerOnly) {
            p.files[kUninstaller] = "old";
            p.registry[kUninstallKey];
        }
        p.answers = {2};
        runInstall(false);
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].text, confirmation(c.replacing));
    }
}

TEST_F(InstallFlow, SilentAsksNothingProbesNothingMakesDesktopStartsNothing) {
    appOpen(5);  // even an open application is not probed
    p.files.erase(kRecord);
    p.files[kRecord] = R"({"URL":"http://127.0.0.1:5000"})";
    EXPECT_EQ(runInstall(true), 0);
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_TRUE(p.posts.empty());
    EXPECT_EQ(effects({"run"}).size(), 2u);
    EXPECT_TRUE(effects({"start"}).empty());
    EXPECT_EQ(effects({"regWrite"}).size(), 13u);
}

TEST_F(InstallFlow, FatalFailuresShowTheirBoxAndExitOne) {
    struct Case {
        const char* name;
        bool silent;
        std::function<void(FakePlatform&)> fault;
        std::string text;
    };
    const Case cases[] = {
        {"file where the install folder should be", false,
         [](FakePlatform& f) { f.files[kInstall] = "x"; },
         std::string("Setup couldn't create the install folder:\nmkdir ") + kInstall + ": not a directory"},
        {"same, silent", true, [](FakePlatform& f) { f.files[kInstall] = "x"; },
         std::string("Setup couldn't create the install folder:\nmkdir ") + kInstall + ": not a directory"},
        {"file where a parent should be", true,
         [](FakePlatform& f) { f.files["C:\\Users\\user\\AppData\\Local\\Programs"] = "x"; },
         "Setup couldn't create the install folder:\nmkdir C:\\Users\\user\\AppData\\Local\\Programs: not a directory"},
        {"application in use, silent", true,
         [](FakePlatform& f) { f.renameFailures[kAppExe] = "rename: Access is denied."; },
         "Setup couldn't copy AI Quillsift:\ncouldn't replace AIQuillsift.exe (is AI Quillsift still open?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p = FakePlatform();
        SetUp();
        c.fault(p);
        p.answers = {1, 1};
        EXPECT_EQ(runInstall(c.silent), 1);
        ASSERT_FALSE(p.boxes.empty());
        EXPECT_EQ(p.boxes.back().text, c.text);
        EXPECT_EQ(p.boxes.back().style, 16u | TOP);
        EXPECT_EQ(p.log.back(), "box " + std::to_string(16u | TOP) + " " + c.text);  // the last effect
        // nothing after the failure: no uninstaller, shortcut or registry entry
        EXPECT_FALSE(p.files.count(kUninstaller));
        EXPECT_TRUE(effects({"run", "regWrite", "notify", "start"}).empty());
    }
}

// The setup file checked whole before anything is made: unreadable, damaged outside its
// packed blocks, cut short, or with anything but a signature after its sealed bytes.
TEST_F(InstallFlow, SetupFileThatFailsItsCheckStopsBeforeAnythingIsMade) {
    const std::string good = hostSetupFile();
    const std::uint64_t sealAt = payloadSet().seal.sealOffset;
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;  // nullptr: the file is missing
        const char* text;
    };
    const Case cases[] = {
        {"missing", nullptr, "open C:\\Downloads\\AIQuillsift-Setup.exe: The system cannot find the file specified."},
        {"header byte flipped", [](std::string& f) { f[2] ^= 1; }, nullptr},
        {"PE signature flipped", [](std::string& f) { f[65] ^= 0x40; }, nullptr},
        {"seal's blob offset flipped", [&](std::string& f) { f[sealAt + 16] ^= 1; }, nullptr},
        {"cut short by one byte", [](std::string& f) { f.pop_back(); }, nullptr},
        {"a byte appended", [](std::string& f) { f.push_back(0); }, nullptr},
        {"certificate entry past the file", [](std::string& f) { f = signedSetupFile(64); f.pop_back(); }, nullptr},
        {"bytes before the certificate table",
         [](std::string& f) {
             f = signedSetupFile(64);
             f.insert(hostSetupFile().size(), 8, '\0');
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p = FakePlatform();
        SetUp();
        p.files[kUninstaller] = "old";
        p.folders.insert(kInstall);
        if (c.damage) {
            std::string file = good;
            c.damage(file);
            p.files[p.exe] = file;
        } else {
            p.files.erase(p.exe);
        }
        const auto before = p.files;
        EXPECT_EQ(runInstall(true), 1);
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_NE(p.boxes[0].text.find(c.text ? c.text : kPayloadDamaged), std::string::npos) << p.boxes[0].text;
        EXPECT_EQ(p.files, before);
        EXPECT_EQ(effects({"write", "mkdir", "rename", "remove", "regWrite", "run"}), std::vector<std::string>{});
    }
    // The bytes a signature adds are no damage.
    p = FakePlatform();
    SetUp();
    p.files[p.exe] = signedSetupFile(4096);
    EXPECT_EQ(runInstall(true), 0);
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_EQ(p.files[kUninstaller], p.files[p.exe]);
}

TEST_F(InstallFlow, UninstallerIsCopiedInBoundedPartsThroughANewFile) {
    const std::size_t part = std::size_t{1} << 20;
    p.files[p.exe] = signedSetupFile(3 * part + 7);
    p.files[kUninstaller] = "old";
    EXPECT_EQ(runInstall(true), 0);
    EXPECT_EQ(p.files[kUninstaller], p.files[p.exe]);
    EXPECT_FALSE(p.files.count(std::string(kUninstaller) + ".new"));
    EXPECT_LE(p.largestWrite, part);
    EXPECT_EQ(effects({std::string("rename ") + kUninstaller}),
              std::vector<std::string>{std::string("rename ") + kUninstaller + ".new -> " + kUninstaller});
}

TEST_F(InstallFlow, FailedUninstallerWriteKeepsTheEarlierOneAndLeavesNoNewFile) {
    const std::size_t part = std::size_t{1} << 20;
    const std::string fresh = std::string(kUninstaller) + ".new";
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> fault;
    };
    const Case cases[] = {
        {"setup file unreadable halfway", [&](FakePlatform& f) { f.readFailAfter[f.exe] = part + 100 + f.files[f.exe].size() - part * 2; }},
        {"disk full halfway", [&](FakePlatform& f) { f.diskRoom[fresh] = part + 100; }},
        {"every write refused", [&](FakePlatform& f) { f.writeFailures[fresh] = "write: Access is denied."; }},
        {"close fails", [&](FakePlatform& f) { f.finishFailures[fresh] = "close: The disk is full."; }},
        {"uninstaller in use", [&](FakePlatform& f) { f.renameFailures[kUninstaller] = "rename: Access is denied."; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p = FakePlatform();
        SetUp();
        p.files[p.exe] = signedSetupFile(2 * part);
        p.folders.insert(kInstall);
        p.files[kUninstaller] = "old";
        c.fault(p);
        EXPECT_EQ(runInstall(true), 0);
        EXPECT_EQ(p.files[kUninstaller], "old");
        EXPECT_FALSE(p.files.count(fresh));
        // passed over: the flow went on to the shortcuts and the entry
        EXPECT_EQ(effects({"run"}).size(), 2u);
        EXPECT_EQ(effects({"regWrite"}).size(), 13u);
        EXPECT_TRUE(p.boxes.empty());
    }
}

TEST_F(InstallFlow, FolderWhereTheNewUninstallerGoesIsLeftAlone) {
    const std::string fresh = std::string(kUninstaller) + ".new";
    p.folders.insert(kInstall);
    p.folders.insert(fresh);
    p.files[kUninstaller] = "old";
    EXPECT_EQ(runInstall(true), 0);
    EXPECT_EQ(p.files[kUninstaller], "old");
    EXPECT_TRUE(p.folders.count(fresh));
    EXPECT_TRUE(effects({std::string("remove ") + fresh}).empty());
    EXPECT_EQ(effects({"regWrite"}).size(), 13u);
}

TEST_F(InstallFlow, EstimatedSizeCountsEverythingInTheFolder) {
    p.folders.insert(kInstall);
    p.files[std::string(kInstall) + "\\extra.bin"] = std::string(5000, 'x');
    EXPECT_EQ(runInstall(true), 0);
    std::int64_t total = 0;
    for (const auto& [path, content] : p.files)
        if (path.rfind(std::string(kInstall) + "\\", 0) == 0) total += static_cast<std::int64_t>(content.size());
    const auto& v = p.registry[kUninstallKey].at("EstimatedSize");
    ASSERT_TRUE(std::holds_alternative<std::uint32_t>(v.data));
    const std::uint32_t kb = std::get<std::uint32_t>(v.data);
    EXPECT_EQ(kb, static_cast<std::uint32_t>(total / 1024));
    EXPECT_GE(total, static_cast<std::int64_t>(5000 + p.files[p.exe].size()));  // the uninstaller and the extra file
}

TEST_F(InstallFlow, DroppedFailuresDoNotStopTheFlow) {
    p.unstartable.insert("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    p.unstartable.insert(kAppExe);
    p.regCreateStatus[kUninstallKey] = 5;
    p.answers = {1, 6, 6};
    EXPECT_EQ(runInstall(false), 0);
    EXPECT_EQ(boxStyles(), (std::vector<std::uint32_t>{65 | TOP, 36 | TOP, 68 | TOP}));
    EXPECT_EQ(effects({"regWrite"}).size(), 13u);
    EXPECT_EQ(p.notifications, 1);
}

}  // namespace
}  // namespace aiq::test
