/*
 * Drives the install flow from end to end on the fake platform p and compares what it leaves
 * behind: boxes shown, files, registry, started processes, the effect log and the trace lines. A
 * test first scripts the box answers and plants its faults in p, then calls runInstall, where true
 * means silent, and only then reads p again. Tests that loop over cases replace p with a new
 * FakePlatform and call SetUp by hand, so no fault or log line carries over. Expected texts are
 * built from the same box table the flow uses, so a wording change does not break them.
 */
#include <algorithm>
#include "flow_fixture.h"
#include "packaging/payload_copy.h"
#include "packaging/payload_set.h"
#include "payload_fixture.h"
#include "ui/boxes.h"

namespace aiq::test {
namespace {

using boxes::BoxId;

const std::uint32_t kConfirm = shownStyle(BoxId::confirmInstall), kStillOpen = shownStyle(BoxId::stillOpen),
                    kDesktop = shownStyle(BoxId::desktopQuestion), kDone = shownStyle(BoxId::installedOpenNow);

// The wording is pinned in msg_test; here, which box the flow shows, and for what.
const std::string kFolderHead(boxes::box(BoxId::folderFailed).text), kCopyHead(boxes::box(BoxId::copyFailed).text);
// The expected text comes from the production builder with the install path the fixture expects,
// so a test that compares with it checks which variant was chosen and for which folder, not the
// words.
std::string confirmation(bool replacing) { return boxes::confirmInstallText(replacing, kInstall); }

using InstallFlow = FlowTest;

// One way of saying no to an interactive install. The answers are handed out one per box, in
// order. pingsAnswered is how many probes the running application still replies to, with 0 leaving
// it closed. The styles identify the boxes that must appear, in order.
struct RefusalCase {
    const char* name;
    std::vector<int> answers;
    int pingsAnswered;
    std::vector<std::uint32_t> styles;
};
class InstallRefused : public InstallFlow, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal is an ordinary end, not a failure: exit code 0, and no lasting effect. The style list
// also proves that no further box follows the one that was refused.
TEST_P(InstallRefused, ChangesNothing) {
    const RefusalCase& c = GetParam();
    if (c.pingsAnswered) appOpen(c.pingsAnswered);
    p.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(runInstall(false), 0);
    EXPECT_EQ(boxStyles(), c.styles);
    EXPECT_FALSE(changedAnything());
}

// An answer of 0 stands for a box that could not be shown and must count as Cancel, never as
// consent. In the last case OK passes the confirmation, the first answered ping brings up the
// still-open box, OK there probes again, the second answered ping shows the box once more, and
// Cancel ends it: three boxes for two pings.
INSTANTIATE_TEST_SUITE_P(InstallFlow, InstallRefused,
                         ::testing::Values(RefusalCase{"cancel", {IDCANCEL_}, 0, {kConfirm}},
                                           RefusalCase{"box failed to show", {0}, 0, {kConfirm}},
                                           RefusalCase{
                                               "app open, cancel", {IDOK_, IDCANCEL_}, 1, {kConfirm, kStillOpen}},
                                           RefusalCase{"app open, ok, still open, escape",
                                                       {IDOK_, IDOK_, IDCANCEL_},
                                                       2,
                                                       {kConfirm, kStillOpen, kStillOpen}}),
                         CaseName());

TEST_F(InstallFlow, InteractiveInstallRunsEveryStepInOrder) {
    p.answers = {1, 6, 6};  // OK, desktop Yes, open now Yes
    EXPECT_EQ(runInstall(false), 0);

    // An ASSERT, because the lines below index boxes 0 to 2 and would read past the end if one
    // were missing.
    ASSERT_EQ(p.boxes.size(), 3u);
    EXPECT_EQ(p.boxes[0].text, confirmation(false));
    EXPECT_EQ(p.boxes[0].caption, "AI Quillsift Setup");
    EXPECT_EQ(boxStyles(), (std::vector<std::uint32_t>{kConfirm, kDesktop, kDone}));
    EXPECT_EQ(p.boxes[1].text, boxes::box(boxes::BoxId::desktopQuestion).text);
    EXPECT_EQ(p.boxes[2].text, boxes::box(boxes::BoxId::installedOpenNow).text);

    // the order of the steps
    const auto steps = effects({"box", "mkdir", "write", "run", "regWrite", "notify", "start"});
    // Gives the index of the first step that starts with the prefix, or steps.size() when there is
    // none. A missing step on the left of a comparison therefore fails it, but a missing one on
    // the right passes, so the presence of the last step, the start, is proved by the process
    // count further down.
    auto at = [&](std::string_view prefix) {
        auto it = std::find_if(steps.begin(), steps.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
        return it - steps.begin();
    };
    EXPECT_LT(at(boxEffect(BoxId::confirmInstall)), at("mkdir"));
    EXPECT_LT(at("mkdir"), at("write"));
    // The shortcuts and the registry entry refer to files in the install folder, so the
    // uninstaller has to be written before the first process runs. That first run is the
    // start-menu shortcut, which needs no answer; the desktop one waits for its question.
    EXPECT_LT(at(std::string("write ") + kUninstaller), at("run"));
    EXPECT_LT(at("run"), at(boxEffect(BoxId::desktopQuestion)));
    EXPECT_LT(at(boxEffect(BoxId::desktopQuestion)), at("regWrite"));
    EXPECT_LT(at("regWrite"), at("notify"));
    EXPECT_LT(at("notify"), at(boxEffect(BoxId::installedOpenNow)));
    EXPECT_LT(at(boxEffect(BoxId::installedOpenNow)), at("start"));

    // payload in place, no temporary left, the uninstaller a copy of the running setup
    for (const auto& [name, content] : fixturePayload()) {
        const std::string target = std::string(kInstall) + "\\" + name;
        ASSERT_TRUE(p.files.count(target)) << target;
        EXPECT_EQ(p.files[target], content);
        // Files are written under a ".new" name and renamed into place, so a leftover with that
        // ending would mean an unfinished replacement.
        EXPECT_FALSE(p.files.count(target + ".new"));
    }
    EXPECT_EQ(p.files[kUninstaller], p.files[p.exe]);

    // two shortcuts, the application started detached with only its own path
    const auto runs = effects({"run"});
    ASSERT_EQ(runs.size(), 2u);
    // Processes 0 and 1 are the two shortcut runs and process 2 is the application. The ASSERT
    // protects the index 2 used below.
    ASSERT_EQ(p.processes.size(), 3u);
    EXPECT_FALSE(p.processes[2].waited);
    EXPECT_EQ(p.processes[2].start.program, kAppExe);
    EXPECT_EQ(p.processes[2].start.commandLine, std::string("\"") + kAppExe + "\"");
    EXPECT_EQ(p.processes[2].start.workFolder, "");
    EXPECT_FALSE(p.processes[2].start.hidden);

    // One write per registry key, and the count does not depend on the answers: the silent test
    // expects the same 13. Adding or dropping a key means changing this number throughout the
    // file, including the trace count in the last test.
    EXPECT_EQ(effects({"regWrite"}).size(), 13u);
    EXPECT_EQ(p.notifications, 1);
}

// Answers to the two questions asked after the files are in place. shortcuts counts the PowerShell
// runs: 1 is the start-menu shortcut alone, 2 adds the desktop one.
struct AnswersCase {
    const char* name;
    int desktop, openNow;
    std::size_t shortcuts;
    bool started;
};
class InstallAnswers : public InstallFlow, public ::testing::WithParamInterface<AnswersCase> {};

// The two answers must act independently, so both mixed pairs are covered as well as the equal
// ones. An answer of 0, a box that failed to show, counts as No to both questions, yet the install
// still ends with exit code 0 since the files are already in place.
TEST_P(InstallAnswers, DecideDesktopShortcutAndStart) {
    const AnswersCase& c = GetParam();
    p.answers = {IDOK_, c.desktop, c.openNow};
    EXPECT_EQ(runInstall(false), 0);
    EXPECT_EQ(effects({"run"}).size(), c.shortcuts);
    EXPECT_EQ(effects({"start"}).size(), c.started ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(InstallFlow, InstallAnswers,
                         ::testing::Values(AnswersCase{"yes yes", IDYES_, IDYES_, 2, true},
                                           AnswersCase{"no no", IDNO_, IDNO_, 1, false},
                                           AnswersCase{"no box shown", 0, 0, 1, false},
                                           AnswersCase{"yes no", IDYES_, IDNO_, 2, false},
                                           AnswersCase{"no yes", IDNO_, IDYES_, 1, true}),
                         CaseName());

// What lies on the disk before the install, and whether the confirmation must then speak of
// replacing.
struct ReplacementCase {
    const char* name;
    bool exeFile, exeFolder, uninstallerOnly;
    bool replacing;
};
class InstallReplacement : public InstallFlow, public ::testing::WithParamInterface<ReplacementCase> {};

// Only something at the application's own path counts as an earlier install, be it a file or a
// folder. An uninstaller and a registry key left over without the application do not. Cancel ends
// the run at the first box, since its text is all that matters here.
TEST_P(InstallReplacement, ParagraphDependsOnlyOnTheApplicationPath) {
    const ReplacementCase& c = GetParam();
    if (c.exeFile) p.files[kAppExe] = "old";
    if (c.exeFolder) p.folders.insert(kAppExe);
    if (c.uninstallerOnly) {
        p.files[kUninstaller] = "old";
        // Subscripting alone creates the key, with no values in it.
        p.registry[kUninstallKey];
    }
    p.answers = {IDCANCEL_};
    runInstall(false);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].text, confirmation(c.replacing));
}

INSTANTIATE_TEST_SUITE_P(InstallFlow, InstallReplacement,
                         ::testing::Values(ReplacementCase{"fresh", false, false, false, false},
                                           ReplacementCase{"installed", true, false, false, true},
                                           ReplacementCase{"a folder of that name", false, true, false, true},
                                           ReplacementCase{"only an uninstaller and a registry entry", false, false,
                                                           true, false}),
                         CaseName());

TEST_F(InstallFlow, SilentAsksNothingProbesNothingMakesDesktopStartsNothing) {
    appOpen(5);  // even an open application is not probed
    p.files.erase(kRecord);
    p.files[kRecord] = R"({"URL":"http://127.0.0.1:5000"})";
    EXPECT_EQ(runInstall(true), 0);
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_TRUE(p.posts.empty());
    // Two runs: with nobody to ask, the silent install makes the desktop shortcut as if the answer
    // were Yes, but it does not start the application.
    EXPECT_EQ(effects({"run"}).size(), 2u);
    EXPECT_TRUE(effects({"start"}).empty());
    EXPECT_EQ(effects({"regWrite"}).size(), 13u);
}

// A fault that must end the install. It is planted in p before the run; box gives the expected
// style and text the whole expected message, heading and detail together.
struct FatalCase {
    const char* name;
    bool silent;
    std::function<void(FakePlatform&)> fault;
    BoxId box;
    std::string text;
};
class InstallFatal : public InstallFlow, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(InstallFatal, ShowsItsBoxAndExitsOne) {
    const FatalCase& c = GetParam();
    c.fault(p);
    // An interactive run spends the first answer on the confirmation and the second on the failure
    // box. A silent run shows just the failure box, so one answer stays unused.
    p.answers = {IDOK_, IDOK_};
    EXPECT_EQ(runInstall(c.silent), 1);
    ASSERT_FALSE(p.boxes.empty());
    EXPECT_EQ(p.boxes.back().text, c.text);
    EXPECT_EQ(p.boxes.back().style, shownStyle(c.box));
    // The log line of a box is its prefix followed by its text. Being last in the log shows that
    // the run did nothing more once the failure had been reported.
    EXPECT_EQ(p.log.back(), boxEffect(c.box) + c.text);  // the last effect
    // nothing after the failure: no uninstaller, shortcut or registry entry
    EXPECT_FALSE(p.files.count(kUninstaller));
    EXPECT_TRUE(effects({"run", "regWrite", "notify", "start"}).empty());
}

// A failed folder is named by the path that could not be made, so a file at a parent yields the
// parent's path, not the install folder's. A refused rename onto the application is reworded into
// the question whether it is still open, and the raw "Access is denied." does not appear. Silent
// runs show these boxes too: silence covers questions, not fatal failures.
INSTANTIATE_TEST_SUITE_P(
    InstallFlow, InstallFatal,
    ::testing::Values(
        FatalCase{"file where the install folder should be", false, [](FakePlatform& f) { f.files[kInstall] = "x"; },
                  BoxId::folderFailed,
                  kFolderHead + "mkdir " + kInstall + ": not a directory"},
        FatalCase{"same, silent", true, [](FakePlatform& f) { f.files[kInstall] = "x"; }, BoxId::folderFailed,
                  kFolderHead + "mkdir " + kInstall + ": not a directory"},
        FatalCase{"file where a parent should be", true,
                  [](FakePlatform& f) { f.files["C:\\Users\\user\\AppData\\Local\\Programs"] = "x"; },
                  BoxId::folderFailed,
                  kFolderHead + "mkdir C:\\Users\\user\\AppData\\Local\\Programs: not a "
                  "directory"},
        FatalCase{"application in use, silent", true,
                  [](FakePlatform& f) { f.renameFailures[kAppExe] = "rename: Access is denied."; }, BoxId::copyFailed,
                  kCopyHead + "couldn't replace AIQuillsift.exe (is AI Quillsift still open?)"}),
    CaseName());

// An uninstall entry that points at nothing could not be removed: without an earlier
// uninstaller, its failed write ends the install; with one, that one still serves.
TEST_F(InstallFlow, UninstallerWriteFailureIsFatalOnlyWithoutAnEarlierOne) {
    // The copy is written to this path and then renamed over the uninstaller. Faults keyed by this
    // path therefore strike during writing, and faults keyed by kUninstaller strike at the rename.
    const std::string fresh = std::string(kUninstaller) + ".new";
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> fault;
    };
    const Case cases[] = {
        {"every write refused", [&](FakePlatform& f) { f.writeFailures[fresh] = "write: Access is denied."; }},
        {"disk full halfway", [&](FakePlatform& f) { f.diskRoom[fresh] = 10; }},
        {"rename refused", [](FakePlatform& f) { f.renameFailures[kUninstaller] = "rename: Access is denied."; }},
    };
    for (const auto& c : cases) {
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (earlier ? ", earlier uninstaller" : ", fresh install"));
            // A new fake drops the previous case's files, faults and logs. SetUp has to follow, as
            // the assignment also discards what it had prepared, and the fault comes last so that
            // neither step wipes it out.
            p = FakePlatform();
            SetUp();
            if (earlier) {
                p.folders.insert(kInstall);
                p.files[kUninstaller] = "old";
            }
            c.fault(p);
            if (!earlier) {
                EXPECT_EQ(runInstall(true), 1);
                ASSERT_EQ(p.boxes.size(), 1u);
                EXPECT_TRUE(p.boxes[0].text.starts_with(kCopyHead + "couldn't write the uninstaller"))
                    << p.boxes[0].text;
                EXPECT_EQ(p.boxes[0].style, shownStyle(BoxId::copyFailed));
                EXPECT_FALSE(p.files.count(kUninstaller));
                EXPECT_TRUE(effects({"run", "regWrite", "notify", "start"}).empty());
                EXPECT_TRUE(p.files.count(kAppExe));  // the payload went in before
                continue;
            }
            // With an old uninstaller on the disk the same fault is passed over: no box, exit code
            // 0, the old bytes untouched, and the registry entry still written to point at them.
            // The path in UninstallString is quoted because it contains spaces.
            EXPECT_EQ(runInstall(true), 0);
            EXPECT_TRUE(p.boxes.empty());
            EXPECT_EQ(p.files[kUninstaller], "old");
            const auto& entry = p.registry[kUninstallKey];
            ASSERT_TRUE(entry.count("UninstallString"));
            EXPECT_EQ(std::get<std::string>(entry.at("UninstallString").data), std::string("\"") + kUninstaller + "\"");
        }
    }
}

// Whatever another process does to the folder once the files are renamed into it, exit 0
// means every file is there whole.
TEST_F(InstallFlow, FilesCheckedAfterTheRenamesNameWhatIsMissing) {
    const std::string head = kCopyHead;
    const std::string in = std::string("missing or incomplete in ") + kInstall + ": ";
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> harm;  // once the uninstaller is in place
        std::string text;
    };
    // The check looks at more than presence: losing a single byte is enough to be reported, and a
    // folder under a file's name does not count as the file. Several losses are joined with commas
    // into one message, while a missing install folder gets a message of its own instead of a list
    // of its files.
    const Case cases[] = {
        {"the folder removed", [](FakePlatform& f) { (void)f.removeTree(kInstall); },
         head + "the install folder " + kInstall + " is gone"},
        {"two files removed",
         [](FakePlatform& f) {
             f.files.erase(kAppExe);
             f.files.erase(std::string(kInstall) + "\\License Agreement.txt");
         },
         head + in + "AIQuillsift.exe, License Agreement.txt"},
        {"a file cut short", [](FakePlatform& f) { f.files[std::string(kInstall) + "\\Read Me.txt"].pop_back(); },
         head + in + "Read Me.txt"},
        {"a folder in a file's place",
         [](FakePlatform& f) {
             f.files.erase(kAppExe);
             f.folders.insert(kAppExe);
         },
         head + in + "AIQuillsift.exe"},
        {"the uninstaller cut short", [](FakePlatform& f) { f.files[kUninstaller].resize(10); },
         head + in + "Uninstall AI Quillsift.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p = FakePlatform();
        SetUp();
        // The hook runs after each rename, and the last log line tells which one it was. Waiting
        // for the rename onto the uninstaller puts the harm after the last file is in place but
        // before the final check; striking sooner would test the copying instead.
        p.afterRename = [&](FakePlatform& f) {
            if (f.log.back().ends_with(std::string("-> ") + kUninstaller)) c.harm(f);
        };
        EXPECT_EQ(runInstall(true), 1);
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].text, c.text);
        EXPECT_TRUE(effects({"run", "regWrite", "notify", "start"}).empty());
    }
}

// The folder is held before anything is written into it; a removal that takes it away
// before the hold is met by making it again, up to three times.
TEST_F(InstallFlow, FolderIsHeldBeforeItIsFilledAndMadeAgainWhenTakenAway) {
    // 0 is the undisturbed run, 2 the most losses that can still be recovered from, and 3 uses up
    // the attempts.
    for (const int takenAway : {0, 2, 3}) {
        SCOPED_TRACE(takenAway);
        p = FakePlatform();
        SetUp();
        p.holdsTakenAway = takenAway;
        // Reduces each log line to its verb by cutting at the first space. Matching mkdir with the
        // install path leaves out the making of parent folders. The cap of 3 * 3 + 1 = 10 entries
        // has room for three rounds of mkdir, hold and pause plus one write, and keeps the later
        // writes out of a failure message.
        const auto steps = [&] {
            std::vector<std::string> s;
            for (const auto& line : effects({"mkdir " + std::string(kInstall), "hold", "pause", "write"}))
                s.push_back(line.substr(0, line.find(' ')));
            s.resize(std::min<std::size_t>(s.size(), 3u * 3u + 1u));
            return s;
        };
        if (takenAway == 3) {
            EXPECT_EQ(runInstall(true), 1);
            // The third failed hold is final, so no pause follows it: 3 + 3 + 2 = 8 entries, with
            // no write among them. The box carries the folder heading and the error from opening
            // the folder, which is how the hold is taken.
            EXPECT_EQ(steps(), (std::vector<std::string>{"mkdir", "hold", "pause", "mkdir", "hold", "pause", "mkdir", "hold"}));
            ASSERT_EQ(p.boxes.size(), 1u);
            EXPECT_TRUE(p.boxes[0].text.starts_with(kFolderHead + "open ")) << p.boxes[0].text;
            continue;
        }
        EXPECT_EQ(runInstall(true), 0);
        // For 2 losses this builds two rounds of mkdir, hold, pause and then mkdir, hold, write: 9
        // entries. The actual list is cut to the same length because more writes follow the first.
        std::vector<std::string> want;
        for (int i = 0; i < takenAway; ++i) want.insert(want.end(), {"mkdir", "hold", "pause"});
        want.insert(want.end(), {"mkdir", "hold", "write"});
        std::vector<std::string> got = steps();
        got.resize(std::min(got.size(), want.size()));
        EXPECT_EQ(got, want);
        EXPECT_TRUE(p.files.count(kAppExe));
        EXPECT_TRUE(p.files.count(kUninstaller));
    }
}

// The setup file checked whole before anything is made: unreadable, damaged outside its
// packed blocks, cut short, or with anything but a signature after its sealed bytes.
TEST_F(InstallFlow, SetupFileThatFailsItsCheckStopsBeforeAnythingIsMade) {
    const std::string good = hostSetupFile();
    const std::uint64_t sealAt = payloadSet().seal.sealOffset;
    // When text is null, the box must contain the general message for a damaged payload; only the
    // missing file has a message of its own.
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
             // Eight extra bytes move the table by a whole alignment step, so a check of the
             // alignment alone would let this file through.
             f = signedSetupFile(64);
             f.insert(hostSetupFile().size(), 8, '\0');
         },
         nullptr},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A signing tool writes the table only at the 8-aligned offset after the sealed bytes.
    const int aligned = static_cast<int>((8 - good.size() % 8) % 8);
    // The names are stored before any case is built, because the cases keep c_str() pointers into
    // them. Adding to this vector later could move the strings and leave those pointers dangling.
    std::vector<std::string> paddings;
    for (int padding = 0; padding <= 8; ++padding)
        if (padding != aligned) paddings.push_back("certificate table after " + std::to_string(padding) + " zeros");
    for (std::size_t i = 0, padding = 0; i < paddings.size(); ++i, ++padding) {
        // Steps over the one padding that is valid. With aligned at 3, i = 2 gives padding 2, i =
        // 3 starts at 3 and moves to 4, and from then on padding stays one ahead of i, in line
        // with the names collected above. The lambda captures padding by value since it changes on
        // each turn.
        if (static_cast<int>(padding) == aligned) ++padding;
        all.push_back({paddings[i].c_str(), [padding](std::string& f) { f = signedSetupFile(64, 'S', static_cast<int>(padding)); },
                       nullptr});
    }
    // The zeros that align it are zeros: a byte of them set is damage, not padding.
    ASSERT_GT(aligned, 0) << "the fixture's setup file ends 8-aligned: no padding to damage";
    all.push_back({"a padding byte before the aligned certificate table not zero",
                   [aligned](std::string& f) {
                       f = signedSetupFile(64);
                       // This is the last padding byte, directly before the table. With aligned at
                       // 0 the index would fall on the last sealed byte and test something else,
                       // hence the assertion above.
                       f[hostSetupFile().size() + static_cast<std::size_t>(aligned) - 1] = '\x01';
                   },
                   nullptr});
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        p = FakePlatform();
        SetUp();
        // An earlier install is put in place so that the comparison with the snapshot also shows
        // that a rejected setup file leaves the old files alone.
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
    // A correctly signed file passes the check, and the signature is carried into the uninstaller,
    // which must equal the running file byte for byte and not just its sealed part.
    p.files[p.exe] = signedSetupFile(4096);
    EXPECT_EQ(runInstall(true), 0);
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_EQ(p.files[kUninstaller], p.files[p.exe]);
}

TEST_F(InstallFlow, UninstallerIsCopiedInBoundedPartsThroughANewFile) {
    const std::size_t part = std::size_t{1} << 20;
    // The signature makes the file longer than three parts of 1 MiB, so copying it in a single
    // write would exceed the limit checked below. The extra 7 bytes are meant to avoid a size
    // built from whole parts alone.
    p.files[p.exe] = signedSetupFile(3 * part + 7);
    p.files[kUninstaller] = "old";
    EXPECT_EQ(runInstall(true), 0);
    EXPECT_EQ(p.files[kUninstaller], p.files[p.exe]);
    EXPECT_FALSE(p.files.count(std::string(kUninstaller) + ".new"));
    EXPECT_LE(p.largestWrite, part);
    // Exactly one rename may start from a path beginning with the uninstaller's, and it goes from
    // the new file to the final name. The old uninstaller is thus replaced in one step and is not
    // opened for writing.
    EXPECT_EQ(effects({std::string("rename ") + kUninstaller}),
              std::vector<std::string>{std::string("rename ") + kUninstaller + ".new -> " + kUninstaller});
}

constexpr std::size_t kPart = std::size_t{1} << 20;
const std::string kFreshUninstaller = std::string(kUninstaller) + ".new";

struct UninstallerFaultCase {
    const char* name;
    std::function<void(FakePlatform&)> fault;
};
class InstallUninstallerFault : public InstallFlow, public ::testing::WithParamInterface<UninstallerFaultCase> {};

// Wherever the copying breaks off, in reading, writing, closing or renaming, the old uninstaller
// must survive, the partial new file must be gone and the install must go on to its end.
TEST_P(InstallUninstallerFault, KeepsTheEarlierOneAndLeavesNoNewFile) {
    p.files[p.exe] = signedSetupFile(2 * kPart);
    p.folders.insert(kInstall);
    p.files[kUninstaller] = "old";
    // Planted after the setup file is set, because the first case works out its limit from that
    // file's size.
    GetParam().fault(p);
    EXPECT_EQ(runInstall(true), 0);
    EXPECT_EQ(p.files[kUninstaller], "old");
    EXPECT_FALSE(p.files.count(kFreshUninstaller));
    // passed over: the flow went on to the shortcuts and the entry
    EXPECT_EQ(effects({"run"}).size(), 2u);
    EXPECT_EQ(effects({"regWrite"}).size(), 13u);
    EXPECT_TRUE(p.boxes.empty());
}

// The halfway faults let more than one part through: the disk takes 1 MiB + 100 bytes, so the
// first part fits and the second does not. The read limit lies 100 bytes into the last 1 MiB of
// the file, among the signature's bytes, so that the earlier check of the sealed bytes still
// passes and the failure meets the copy.
INSTANTIATE_TEST_SUITE_P(
    InstallFlow, InstallUninstallerFault,
    ::testing::Values(
        UninstallerFaultCase{"setup file unreadable halfway",
                             [](FakePlatform& f) { f.readFailAfter[f.exe] = f.files[f.exe].size() - kPart + 100; }},
        UninstallerFaultCase{"disk full halfway", [](FakePlatform& f) { f.diskRoom[kFreshUninstaller] = kPart + 100; }},
        UninstallerFaultCase{"every write refused",
                             [](FakePlatform& f) { f.writeFailures[kFreshUninstaller] = "write: Access is denied."; }},
        UninstallerFaultCase{"close fails",
                             [](FakePlatform& f) { f.finishFailures[kFreshUninstaller] = "close: The disk is full."; }},
        UninstallerFaultCase{"uninstaller in use",
                             [](FakePlatform& f) { f.renameFailures[kUninstaller] = "rename: Access is denied."; }}),
    CaseName());

// Cleaning up after a failed copy may remove only a file the copy made itself. A folder already
// sitting at that path blocks the new uninstaller, but it must stay, with no removal even
// attempted, while the old uninstaller goes on serving.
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
    // Summed after the run from the fake's own files, so the payload, the uninstaller and the
    // stray file are all included. The registry value is in whole KiB, rounded down: 10000 bytes
    // would give 9.
    std::int64_t total = 0;
    for (const auto& [path, content] : p.files)
        if (path.rfind(std::string(kInstall) + "\\", 0) == 0) total += static_cast<std::int64_t>(content.size());
    const auto& v = p.registry[kUninstallKey].at("EstimatedSize");
    ASSERT_TRUE(std::holds_alternative<std::uint32_t>(v.data));
    const std::uint32_t kb = std::get<std::uint32_t>(v.data);
    EXPECT_EQ(kb, static_cast<std::uint32_t>(total / 1024));
    // A lower bound that does not rest on the path filter of the loop above: if that matched too
    // little, the comparison with the registry value might still agree by chance.
    EXPECT_GE(total, static_cast<std::int64_t>(5000 + p.files[p.exe].size()));  // the uninstaller and the extra file
}

// Once the files are in place, a shortcut, a registry key or the application's start may fail
// without changing the exit code, the boxes or the later steps. The refused key still counts among
// the 13 writes, as the log records attempts.
TEST_F(InstallFlow, DroppedFailuresDoNotStopTheFlow) {
    p.unstartable.insert("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    p.unstartable.insert(kAppExe);
    p.regCreateStatus[kUninstallKey] = 5;
    p.answers = {1, 6, 6};
    EXPECT_EQ(runInstall(false), 0);
    EXPECT_EQ(boxStyles(), (std::vector<std::uint32_t>{kConfirm, kDesktop, kDone}));
    EXPECT_EQ(effects({"regWrite"}).size(), 13u);
    EXPECT_EQ(p.notifications, 1);
}

// Where the platform fails rather than answers: what each failure means to the install.
TEST_F(InstallFlow, SeamFailuresAtItsDecisions) {
    const Error denied{"lstat: Access is denied.", 5};
    // The exit code and the box say whether a failure was fatal; the trace line must be there
    // either way, so that a failure passed over still leaves a record.
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> fault;
        int exit;
        std::string box;    // the only box of a silent install; empty: none
        std::string trace;  // the start of a line the failure leaves
    };
    const std::string fresh = std::string(kUninstaller) + ".new";
    const Case cases[] = {
        // Every job still runs, on the calling thread: slower, never skipped.
        {"no thread for the unpacking", [](FakePlatform& f) { f.threadFailure = {"thread for job 1: Not enough memory resources are available to process this command.", 8}; },
         0, "", "unpacking threads: passed over, code 8: thread for job 1"},
        // The check cannot tell what is there: the install is not taken as whole.
        {"the install folder cannot be examined at the end",
         [&](FakePlatform& f) {
             // Set from the hook, after the uninstaller's rename, so that the folder can be
             // examined normally until then and the failure meets the final check.
             f.afterRename = [&](FakePlatform& g) {
                 if (g.log.back().ends_with(std::string("-> ") + kUninstaller)) g.pathKindFailures[kInstall] = denied;
             };
         },
         1, kCopyHead + "lstat: Access is denied.", "installed files: failed, code 5: "},
        // An earlier uninstaller that cannot be seen does not serve: a failed write is fatal.
        {"the earlier uninstaller cannot be examined",
         [&](FakePlatform& f) {
             f.folders.insert(kInstall);
             f.files[kUninstaller] = "old";
             f.pathKindFailures[kUninstaller] = denied;
             // Both faults are needed: the failed write alone would be forgiven thanks to the old
             // uninstaller, and the failed look at it takes that excuse away.
             f.writeFailures[fresh] = "write: Access is denied.";
         },
         1, kCopyHead + "couldn't write the uninstaller: write: Access is denied.",
         "earlier uninstaller: passed over, code 5: "},
        // Left out of the estimate, which is all it is.
        {"a folder below cannot be listed for the size",
         [&](FakePlatform& f) {
             f.folders.insert(kInstall);
             f.folders.insert(std::string(kInstall) + "\\locked");
             f.walkFailures[std::string(kInstall) + "\\locked"] = {"list locked: Access is denied.", 5};
         },
         0, "", "install size: passed over, code 5: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p = FakePlatform();
        SetUp();
        c.fault(p);
        p.answers = {1};  // the failure's box, if any
        EXPECT_EQ(runInstall(true), c.exit);
        if (c.box.empty()) {
            EXPECT_TRUE(p.boxes.empty());
            for (const auto& [name, content] : fixturePayload()) EXPECT_EQ(p.files[std::string(kInstall) + "\\" + name], content) << name;
            EXPECT_EQ(effects({"regWrite"}).size(), 13u);
        } else {
            ASSERT_EQ(p.boxes.size(), 1u);
            EXPECT_EQ(p.boxes[0].text, c.box);
            EXPECT_EQ(p.boxes[0].style, shownStyle(BoxId::copyFailed));
            EXPECT_TRUE(effects({"regWrite"}).empty());
        }
        // Exactly one matching line: none would hide the failure, and two would mean it was
        // reported twice.
        EXPECT_EQ(std::ranges::count_if(p.traces, [&](const std::string& l) { return l.starts_with(c.trace); }), 1)
            << ::testing::PrintToString(p.traces);
    }
}

TEST_F(InstallFlow, TraceHasALinePerStepAndPerPassedOverFailure) {
    // Applies to the first process alone; the desktop shortcut that follows is expected to report
    // ok.
    p.exitCodes = {1};  // the start-menu shortcut's PowerShell fails
    p.regCreateStatus[kUninstallKey] = 5;
    EXPECT_EQ(runInstall(true), 0);

    // 23 lines in total. The first nine are compared in full: the eight steps and the first
    // registry key, which is the uninstall key made to fail above. A nonzero exit of PowerShell is
    // traced with code 0, as it is no system error, while the registry failure carries its status
    // 5.
    ASSERT_EQ(p.traces.size(), 8u + 13u + 2u);  // the steps, the registry keys, the shell told, the end
    EXPECT_EQ(std::vector<std::string>(p.traces.begin(), p.traces.begin() + 9),
              (std::vector<std::string>{
                  std::string("install, silent: ") + kInstall,
                  "setup file: ok",
                  "install folder: ok",
                  "payload: ok",
                  "uninstaller: ok",
                  "installed files: ok",
                  "start-menu shortcut: passed over, code 0: powershell.exe exited with code 1",
                  "desktop shortcut: ok",
                  std::string("registry key ") + kUninstallKey + ": passed over, code 5: regwrite " + kUninstallKey +
                      ": status 5",
              }));
    EXPECT_EQ(p.traces.end()[-2], "shell told of the changed verbs");
    EXPECT_EQ(p.traces.back(), "install: done");
    // A fatal step says so too, and nothing after it runs.
    p = FakePlatform();
    SetUp();
    p.files[kInstall] = "a file where the folder goes";
    p.answers = {1};  // the failure's box
    EXPECT_EQ(runInstall(true), 1);
    // The opening line, the setup file's check, the failed folder and the box. The folder's line
    // is matched by its start alone, leaving the rest of the error text open.
    ASSERT_EQ(p.traces.size(), 4u);
    EXPECT_EQ(p.traces[2].rfind("install folder: failed, code 0: mkdir ", 0), 0u) << p.traces[2];
    EXPECT_EQ(p.traces[3], "box 2: the run waits for an answer, then exit code 1");
}

}  // namespace
}  // namespace aiq::test
