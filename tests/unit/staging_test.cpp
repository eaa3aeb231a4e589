// A replace that another program blocks for a moment is tried again, briefly; one that
// stays blocked fails as it always did.
#include <gtest/gtest.h>

#include <numeric>

#include "fake_platform.h"
#include "packaging/install_files.h"
#include "packaging/payload_copy.h"
#include "payload_fixture.h"

namespace aiq {
namespace {

using test::FakePlatform;

// Paths as the code under test builds them. The log and trace counters below compare whole paths,
// so a different spelling would count nothing.
const std::string dir = "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift";
const std::string exeTarget = dir + "\\AIQuillsift.exe";
const std::string uninstaller = dir + "\\Uninstall AI Quillsift.exe";

// Used as a block count for a rename that is refused however often it is tried.
constexpr int never = -1;

// Shared by the program file and the uninstaller, so both must follow the same retry rule.
struct Case {
    const char* label;
    // Decides whether a retry happens at all: 5, 32 and 33 are tried again, 2 and 0 fail at once.
    std::uint32_t code;
    int blockedTimes;  // renames of the target that fail before one goes through
    bool replaced;
    // Also the number of pauses and of trace lines, since each retry has one of both. Renames
    // number one more, for the first try.
    std::size_t retries;
};

// Six retries are the limit. Blocked six times, the seventh rename goes through; blocked for good,
// the seventh fails and ends it. The last two rows are blocked only once, so a wrong retry would
// succeed and show up.
const Case cases[] = {
    {"sharing violation, let go after two tries", 32, 2, true, 2},
    {"access denied, let go just before the last try", 5, 6, true, 6},
    {"lock violation that never ends", 33, never, false, 6},
    {"access denied that never ends", 5, never, false, 6},
    {"no such file: no second try", 2, 1, false, 0},
    {"a failure without a Windows code: no second try", 0, 1, false, 0},
};

Error blockedBy(const Case& c, const std::string& target) {
    return {"rename " + target + ".new: The process cannot access the file.", c.code};
}

// Matches the start of the line only, so it counts blocked attempts whatever code follows.
std::size_t blockedLines(const FakePlatform& p, const std::string& target) {
    std::size_t n = 0;
    for (const std::string& line : p.traces)
        if (line.rfind("replace " + target + ": blocked, code ", 0) == 0) ++n;
    return n;
}

// Counts attempts, not successes: a refused rename is logged as well.
std::size_t renamesOf(const FakePlatform& p, const std::string& target) {
    std::size_t n = 0;
    for (const std::string& line : p.log)
        if (line == "rename " + target + ".new -> " + target) ++n;
    return n;
}

// The pauses grow and stay within about two seconds in all, however long the block lasts.
void expectBoundedPauses(const FakePlatform& p, const char* label) {
    // Starts at the second pause, so a run with one pause or none passes.
    for (std::size_t i = 1; i < p.pauses.size(); ++i) EXPECT_GT(p.pauses[i], p.pauses[i - 1]) << label;
    const int total = std::accumulate(p.pauses.begin(), p.pauses.end(), 0);
    EXPECT_LE(total, 2500) << label;
    // The lower bound holds only for a full series of six; a file let go earlier has waited less.
    if (p.pauses.size() == 6) {
        EXPECT_GE(total, 1500) << label;
    }
}

TEST(BlockedReplace, PayloadFileIsTriedAgainBrieflyThenFailsAsBefore) {
    for (const Case& c : cases) {
        FakePlatform p;
        p.files[p.exe] = test::hostSetupFile();
        p.folders.insert(dir);
        // Old content that differs from the payload, so a kept file can be told from a replaced
        // one.
        p.files[exeTarget] = "old";
        p.renameBlocked[exeTarget] = {c.blockedTimes, blockedBy(c, exeTarget)};

        const Error e = copyPayload(p, dir);
        EXPECT_EQ(!e, c.replaced) << c.label << ": " << e.text();
        EXPECT_EQ(p.pauses.size(), c.retries) << c.label;
        EXPECT_EQ(blockedLines(p, exeTarget), c.retries) << c.label;
        EXPECT_EQ(renamesOf(p, exeTarget), c.retries + 1) << c.label;
        expectBoundedPauses(p, c.label);
        if (c.replaced) {
            EXPECT_EQ(p.files.at(exeTarget), test::fixturePayload().at("AIQuillsift.exe")) << c.label;
            for (const auto& [name, bytes] : test::fixturePayload()) EXPECT_EQ(p.files.at(dir + "\\" + name), bytes);
        } else {
            // Today's text and the Windows code; the old file kept, no later file renamed.
            EXPECT_EQ(e.text(), "couldn't replace AIQuillsift.exe (is AI Quillsift still open?)") << c.label;
            EXPECT_EQ(e.code(), c.code) << c.label;
            EXPECT_EQ(p.files.at(exeTarget), "old") << c.label;
            // The program is renamed first, so when it fails the files after it must not have
            // appeared.
            EXPECT_FALSE(p.files.count(dir + "\\Read Me.txt")) << c.label;
        }
    }
}

// The blocked file is waited for before the next is renamed: the order stays.
TEST(BlockedReplace, LaterFilesWaitForTheBlockedOne) {
    FakePlatform p;
    p.files[p.exe] = test::hostSetupFile();
    p.folders.insert(dir);
    const std::string license = dir + "\\License Agreement.txt";
    // Three refusals mean four renames of the program, and one refusal means two of the license.
    // With one each for the last two files, that makes the eight names expected below.
    p.renameBlocked[exeTarget] = {3, {"rename: sharing violation", 32}};
    p.renameBlocked[license] = {1, {"rename: sharing violation", 32}};
    ASSERT_FALSE(copyPayload(p, dir));
    std::vector<std::string> renamed;
    for (const std::string& line : p.log)
        if (line.rfind("rename ", 0) == 0) renamed.push_back(line.substr(line.rfind("\\") + 1));
    const std::vector<std::string> want = {"AIQuillsift.exe",       "AIQuillsift.exe",        "AIQuillsift.exe",
                                           "AIQuillsift.exe",       "License Agreement.txt",  "License Agreement.txt",
                                           "Read Me.txt",           "THIRD-PARTY-NOTICES.txt"};
    EXPECT_EQ(renamed, want);
}

// There is no earlier uninstaller here, so after a failure the target must be absent, not merely
// unchanged.
TEST(BlockedReplace, UninstallerIsTriedAgainBrieflyThenItsCopyGoes) {
    for (const Case& c : cases) {
        FakePlatform p;
        p.files[p.exe] = test::hostSetupFile();
        p.folders.insert(dir);
        p.renameBlocked[uninstaller] = {c.blockedTimes, blockedBy(c, uninstaller)};

        const Error e = copySetupFile(p, uninstaller);
        EXPECT_EQ(!e, c.replaced) << c.label << ": " << e.text();
        EXPECT_EQ(p.pauses.size(), c.retries) << c.label;
        EXPECT_EQ(blockedLines(p, uninstaller), c.retries) << c.label;
        expectBoundedPauses(p, c.label);
        EXPECT_EQ(p.files.count(uninstaller), c.replaced ? 1u : 0u) << c.label;
        // Holds for both outcomes: success renames the .new copy away, and failure has to delete
        // it.
        EXPECT_FALSE(p.files.count(uninstaller + ".new")) << c.label;
        if (!c.replaced) {
            EXPECT_EQ(e.code(), c.code) << c.label;
        }
    }
}

}  // namespace
}  // namespace aiq
