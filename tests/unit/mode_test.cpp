/*
 * Checks how the setup program decides what to do: selectMode turns the switches and the
 * executable's file name into the silent and uninstall flags, fileNameOf supplies the last path
 * element, and run starts the matching flow. The first three groups call plain functions with
 * tables of inputs. The last one goes through run on the fake platform and recognises the chosen
 * flow by what it shows or changes, since the exit code is the same for all four.
 */
#include <gtest/gtest.h>

#include "entry/mode.h"
#include "entry/run.h"
#include "flow_fixture.h"
#include "text/path_join.h"
#include "ui/boxes.h"
#include "ui/msg.h"

namespace aiq::test {
namespace {

// The file name holds no "uninstall", so in the tables that use this path the arguments alone
// decide the mode.
constexpr const char* kSetup = "C:\\Users\\user\\Downloads\\AIQuillsift-Setup.exe";

struct ModeCase {
    std::vector<std::string> switches;  // the arguments after the program's own name
    std::string exe;
    bool silent, uninstall;
};

// PrintToString quotes the strings and escapes unprintable bytes, so a failure shows a trailing
// space or an embedded null that plain output would hide.
std::string describe(const ModeCase& c) {
    return "switches " + ::testing::PrintToString(c.switches) + ", exe " + ::testing::PrintToString(c.exe);
}

// Switches are compared whole and without regard to letter case. A slash goes with the letter s
// and with both words, but a single dash only with the letter and a double dash only with the
// words, so -quiet and --s are ignored. Unknown arguments are skipped without an error, and
// repeating a switch changes nothing.
TEST(SelectMode, Switches) {
    // The null case gives its length explicitly, as the literal would otherwise end at the null
    // and become a plain /s. The literal in the dotted-I quiet case is split because a hex escape
    // takes in every hex digit that follows: unsplit, the E of ET would become part of the escape.
    const ModeCase cases[] = {
        {{}, kSetup, false, false},
        {{"/S"}, kSetup, true, false},
        {{"/s"}, kSetup, true, false},
        {{"-s"}, kSetup, true, false},
        {{"-S"}, kSetup, true, false},
        {{"/quiet"}, kSetup, true, false},
        {{"/QuIeT"}, kSetup, true, false},
        {{"--quiet"}, kSetup, true, false},
        {{"--QUIET"}, kSetup, true, false},
        {{"/uninstall"}, kSetup, false, true},
        {{"--uninstall"}, kSetup, false, true},
        {{"--UnInstall"}, kSetup, false, true},
        // combined, in either order, and repeated
        {{"--uninstall", "--quiet"}, kSetup, true, true},
        {{"--quiet", "--uninstall"}, kSetup, true, true},
        {{"-s", "/UNINSTALL"}, kSetup, true, true},
        {{"/uninstall", "-s"}, kSetup, true, true},
        {{"/s", "/S", "-s"}, kSetup, true, false},
        {{"--uninstall", "/uninstall"}, kSetup, false, true},
        {{"bogus", "/S", "bogus"}, kSetup, true, false},
        // near misses change nothing
        {{"-quiet"}, kSetup, false, false},
        {{"-uninstall"}, kSetup, false, false},
        {{"--s"}, kSetup, false, false},
        {{"/s=1"}, kSetup, false, false},
        {{"/silent"}, kSetup, false, false},
        {{"/q"}, kSetup, false, false},
        // what other installers take for silent, which a deployment might pass
        {{"--silent"}, kSetup, false, false},
        {{"/VERYSILENT"}, kSetup, false, false},
        {{"/qn"}, kSetup, false, false},
        {{"/uninst"}, kSetup, false, false},
        {{"/uninstalls"}, kSetup, false, false},
        {{"//s"}, kSetup, false, false},
        {{"/s "}, kSetup, false, false},
        {{" /s"}, kSetup, false, false},
        {{"s"}, kSetup, false, false},
        {{"uninstall"}, kSetup, false, false},  // a switch, not a file name: needs its slash
        {{""}, kSetup, false, false},
        {{std::string("/s\0", 3)}, kSetup, false, false},
        {{"/s\xFF"}, kSetup, false, false},  // invalid UTF-8 turns into U+FFFD, not nothing
        // Unicode simple lower case: capital I with dot above lowers to "i"...
        {{"/UN\xC4\xB0NSTALL"}, kSetup, false, true},
        {{"/QU\xC4\xB0" "ET"}, kSetup, true, false},
        // ...but dotless i and long s only look alike (long s folds to "s", it does not lower)
        {{"/un\xC4\xB1nstall"}, kSetup, false, false},
        {{"/\xC5\xBF"}, kSetup, false, false},
        {{"-\xC5\xBF"}, kSetup, false, false},
        {{"\xEF\xBC\x8F" "s"}, kSetup, false, false},  // fullwidth solidus
    };
    for (const auto& c : cases) {
        // The first element is the program's own name, which selectMode skips; the switches under
        // test have to start at index 1.
        std::vector<std::string> args{"AIQuillsift-Setup.exe"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const Mode m = selectMode(args, c.exe);
        EXPECT_EQ(m.silent, c.silent) << describe(c);
        EXPECT_EQ(m.uninstallMode, c.uninstall) << describe(c);
    }
}

TEST(SelectMode, FileName) {
    const ModeCase cases[] = {
        {{}, "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift\\Uninstall AI Quillsift.exe", false, true},
        {{"/S"}, "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift\\Uninstall AI Quillsift.exe", true, true},
        {{}, "C:\\x\\UNINSTALL.EXE", false, true},
        {{}, "C:\\x\\MyUnInStAlLer.exe", false, true},
        {{}, "C:\\x\\setup-uninstall", false, true},
        {{}, "uninstall.exe", false, true},                   // no folder at all
        {{}, "C:/Users/user/Tools/uninstall-aiq.exe", false, true},
        {{}, "C:\\x/y\\z/UnInstall.exe", false, true},       // mixed separators
        {{}, "C:\\x\\UN\xC4\xB0NSTALL.exe", false, true},      // İ lowers to i
        {{}, "\\\\server\\share\\Uninstall.exe", false, true},
        // the marker in a folder, or only near, is not the file name's
        {{}, "C:\\Uninstall\\setup.exe", false, false},
        {{}, "C:/Uninstall/setup.exe", false, false},
        {{}, "C:\\Users\\user\\Downloads\\Uninstall AI Quillsift\\", false, false},  // trailing separator
        {{}, "C:\\x\\Un install.exe", false, false},
        {{}, "C:\\x\\Uninstal.exe", false, false},
        {{}, "C:\\x\\un\xC4\xB1nstall.exe", false, false},    // dotless i
        {{}, "C:\\x\\\xEF\xBC\xB5ninstall.exe", false, false},  // fullwidth U stays fullwidth
        {{}, "", false, false},                                 // path unknown
        {{"--quiet"}, "", true, false},
        {{"/uninstall"}, "", false, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"setup"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const Mode m = selectMode(args, c.exe);
        EXPECT_EQ(m.silent, c.silent) << describe(c);
        EXPECT_EQ(m.uninstallMode, c.uninstall) << describe(c);
    }
}

// A switch or an uninstaller's path in first place must have no effect: the file name is taken
// from the separate path argument, not from the command line. The empty list checks that a missing
// first element is tolerated.
TEST(SelectMode, TheProgramsOwnNameIsNeverExamined) {
    const std::vector<std::vector<std::string>> argLists = {
        {},
        {"/S"},
        {"--uninstall"},
        {"C:\\Tools\\Uninstall AI Quillsift.exe"},
    };
    for (const auto& args : argLists) {
        const Mode m = selectMode(args, kSetup);
        EXPECT_FALSE(m.silent) << ::testing::PrintToString(args);
        EXPECT_FALSE(m.uninstallMode) << ::testing::PrintToString(args);
    }
}

// Slash and backslash both separate, and whichever comes last wins: C:\a/b\c.exe gives c.exe.
// Without a separator the whole text is the name, and after a trailing one the name is empty.
TEST(FileNameOf, LastElement) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\a\\b.exe", "b.exe"},
        {"C:/a/b.exe", "b.exe"},
        {"C:\\a/b\\c.exe", "c.exe"},
        {"C:/a\\b/c.exe", "c.exe"},
        {"b.exe", "b.exe"},
        {"", ""},
        {"C:\\a\\", ""},
        {"\\", ""},
        {"\\\\server\\share\\x y.exe", "x y.exe"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(fileNameOf(path), name) << path;
}

// run picks the flow: an interactive flow shows its first box (answered Cancel, so it
// returns at once); a silent one shows none and goes to work.
enum class Flow { install, uninstall, silentInstall, silentUninstall };

// exe is the path the platform reports for the running program, kept apart from args[0] so that
// the two can disagree.
struct RunCase {
    std::vector<std::string> args;
    std::string exe;
    Flow flow;
};
// Without it GoogleTest prints the case's bytes, padding included.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.args) << " run as " << ::testing::PrintToString(c.exe);
}

// Covers what the tables above cannot: that both flags reach the right flow together. A lone "/S"
// is the program's name and so leaves the install interactive, and an empty exe falls back to
// installing.
const RunCase kRunCases[] = {
    {{"setup.exe"}, kSetup, Flow::install},
    {{}, kSetup, Flow::install},
    {{"setup.exe", "/S"}, kSetup, Flow::silentInstall},
    {{"setup.exe", "--quiet", "-quiet"}, kSetup, Flow::silentInstall},
    {{"setup.exe", "-uninstall", "--s", "/silent"}, kSetup, Flow::install},
    {{"setup.exe", "/UNINSTALL"}, kSetup, Flow::uninstall},
    {{"setup.exe", "/UN\xC4\xB0NSTALL"}, kSetup, Flow::uninstall},
    {{"setup.exe", "--uninstall", "-s"}, kSetup, Flow::silentUninstall},
    {{"setup.exe", "-s", "--uninstall"}, kSetup, Flow::silentUninstall},
    {{"/S"}, kSetup, Flow::install},  // only the program's own name
    {{kUninstaller}, kUninstaller, Flow::uninstall},
    {{kUninstaller, "/S"}, kUninstaller, Flow::silentUninstall},
    {{"setup.exe"}, "C:\\Uninstall\\setup.exe", Flow::install},
    {{"setup.exe"}, "", Flow::install},
};

class RunEntry : public FlowTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunEntry, ChoosesTheFlowAndExitsZero) {
    const RunCase& c = GetParam();
    SCOPED_TRACE("args " + ::testing::PrintToString(c.args) + ", exe " + c.exe);
    p.exe = c.exe;
    // A silent install checks its own setup file before it makes anything, so the file has to
    // exist under the path being tested. With an unknown path there is nothing to place, and that
    // case is cancelled at its first box.
    if (!c.exe.empty()) p.files[c.exe] = hostSetupFile();
    // Stops an interactive flow at its confirmation. Silent flows show no box here and leave the
    // answer unused.
    p.answers = {IDCANCEL_};

    EXPECT_EQ(run(p, c.args), ExitCode::ok);

    // An interactive flow is told by the text of its single box, a silent one by its effects: the
    // application's file appears for an install, registry deletions for a removal, and each must
    // lack the marks of the other.
    switch (c.flow) {
        case Flow::install:
            ASSERT_EQ(p.boxes.size(), 1u);
            // Compared by its start only, because the confirmation goes on with details of this
            // install after the fixed text; the removal question below is compared whole.
            EXPECT_TRUE(p.boxes[0].text.starts_with(boxes::box(boxes::BoxId::confirmInstall).text)) << p.boxes[0].text;
            EXPECT_FALSE(changedAnything());
            break;
        case Flow::uninstall:
            ASSERT_EQ(p.boxes.size(), 1u);
            EXPECT_EQ(p.boxes[0].text, boxes::box(boxes::BoxId::confirmRemove).text);
            EXPECT_FALSE(changedAnything());
            break;
        case Flow::silentInstall:
            EXPECT_TRUE(p.boxes.empty());
            EXPECT_TRUE(p.files.count(kAppExe));
            EXPECT_TRUE(effects({"regDelete"}).empty());
            break;
        case Flow::silentUninstall:
            EXPECT_TRUE(p.boxes.empty());
            EXPECT_FALSE(effects({"regDelete"}).empty());
            // A removal must create nothing, so a flow that installed first and then deleted would
            // fail here even though it has registry deletions.
            EXPECT_TRUE(effects({"mkdir", "write", "regWrite"}).empty());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Args, RunEntry, ::testing::ValuesIn(kRunCases));

}  // namespace
}  // namespace aiq::test
