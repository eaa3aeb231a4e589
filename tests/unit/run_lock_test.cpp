// One setup run at a time: where install and uninstall take the lock, what a run does when
// another holds it, and what a lock that cannot be made does to each.
#include <gtest/gtest.h>

#include <string>

#include "flow_fixture.h"
#include "flows/run_lock.h"
#include "shell/registry_entries.h"

namespace aiq::test {
namespace {

using boxes::BoxId;

const std::string kLockTry = "lock " + std::string(setupRunLockName) + " 0";
const std::string kLockWait = "lock " + std::string(setupRunLockName) + " -1";

struct LockedRun {
    const char* name;
    bool installing;
    bool silent;
    std::deque<int> answers;
};
const LockedRun kRuns[] = {
    {"install", true, false, {IDOK_, IDYES_, IDNO_}},
    {"install silent", true, true, {}},
    {"uninstall", false, false, {IDOK_, IDNO_, IDOK_}},
    {"uninstall silent", false, true, {}},
};

class RunLockOrder : public FlowTest, public ::testing::WithParamInterface<LockedRun> {
protected:
    int runFlow() {
        const LockedRun& c = GetParam();
        return c.installing ? runInstall(c.silent) : runUninstall(c.silent);
    }
    std::size_t indexOf(const std::string& line) const {
        return static_cast<std::size_t>(std::find(p.log.begin(), p.log.end(), line) - p.log.begin());
    }
};

// Taken before anything changes and held until every change is made; an interactive run
// asks first (so a second setup is never a silent wait behind an unanswered question) and
// looks for the open application only once it holds the lock.
TEST_P(RunLockOrder, EveryChangeLiesInsideTheLock) {
    const LockedRun& c = GetParam();
    if (!c.installing) {
        ASSERT_EQ(runInstall(true), 0);
        p.log.clear();
    }
    p.files[kRecord] = R"({"URL":"http://127.0.0.1:5000","Token":"t"})";  // probed, not answering
    p.answers = c.answers;
    ASSERT_EQ(runFlow(), 0);

    const std::size_t locked = indexOf(kLockTry);
    ASSERT_LT(locked, p.log.size());
    ASSERT_TRUE(p.unlockedAt);
    EXPECT_EQ(std::count_if(p.log.begin(), p.log.end(), [](const auto& l) { return l.starts_with("lock "); }), 1);
    for (std::size_t i = 0; i < p.log.size(); ++i) {
        const std::string& line = p.log[i];
        const bool change = std::string_view(line).starts_with("mkdir ") || line.starts_with("write ") ||
                            line.starts_with("rename ") || line.starts_with("remove") || line.starts_with("reg") ||
                            line == "notify" || line.starts_with("start ") || line.starts_with("run ");
        if (change || line.starts_with("post ")) {
            EXPECT_GT(i, locked) << line;
            EXPECT_LT(i, *p.unlockedAt) << line;
        }
    }
    if (!c.silent) {
        EXPECT_LT(indexOf(p.log.front()), locked);
        EXPECT_TRUE(p.log.front().starts_with("box ")) << p.log.front();  // the confirmation
        EXPECT_FALSE(p.posts.empty());
    }
    EXPECT_EQ(std::count(p.traces.begin(), p.traces.end(), "waiting for another setup run"), 0);
}

INSTANTIATE_TEST_SUITE_P(Flows, RunLockOrder, ::testing::ValuesIn(kRuns), CaseName());

// A run that finds the lock held says so, waits, and then does its whole flow over what the
// other run left: an uninstall removes the installation an install just finished, an
// install puts back what an uninstall just removed.
TEST_F(FlowTest, ARunWaitsForTheOtherAndThenDoesItsWholeFlow) {
    ASSERT_EQ(runInstall(true), 0);
    for (const bool installing : {false, true}) {
        SCOPED_TRACE(installing ? "install waits for an uninstall" : "uninstall waits for an install");
        p.log.clear();
        p.traces.clear();
        p.lockHeldElsewhere = true;
        std::size_t waitedAt = 0;
        p.whileWaiting = [&](FakePlatform& f) {
            waitedAt = f.log.size();
            if (installing)
                (void)uninstall(f, true);
            else
                (void)install(f, true);
        };
        EXPECT_EQ(static_cast<int>(installing ? install(p, true) : uninstall(p, true)), 0);

        ASSERT_GE(p.log.size(), 2u);
        EXPECT_EQ(p.log[0], kLockTry);
        EXPECT_EQ(p.log[1], kLockWait);
        EXPECT_EQ(waitedAt, 2u);  // nothing of its own before the wait
        EXPECT_EQ(std::count(p.traces.begin(), p.traces.end(), "waiting for another setup run"), 1);
        for (const PayloadFile& f : payloadSet().files)
            EXPECT_EQ(p.files.count(std::string(kInstall) + "\\" + std::string(f.name)), installing ? 1u : 0u) << f.name;
        EXPECT_EQ(p.registry.size(), installing ? 13u : 0u);
    }
}

// A lock that cannot be made is no pass: the install shows box 3 and exits 1, the
// uninstall exits 1; neither changes anything.
TEST_F(FlowTest, ALockThatCannotBeMadeFailsTheRunAndChangesNothing) {
    const Error refused{"lock " + std::string(setupRunLockName) + ": Access is denied.", 5};
    for (const bool installing : {true, false}) {
        for (const bool silent : {true, false}) {
            SCOPED_TRACE(std::string(installing ? "install" : "uninstall") + (silent ? ", silent" : ""));
            p = FakePlatform();
            SetUp();
            p.lockFailure = refused;
            p.answers = {IDOK_, IDOK_};
            EXPECT_EQ(installing ? runInstall(silent) : runUninstall(silent), 1);
            EXPECT_FALSE(changedAnything());
            EXPECT_TRUE(p.posts.empty());
            EXPECT_EQ(std::count(p.traces.begin(), p.traces.end(), "setup run: failed, code 5: " + refused.text()), 1);
            if (installing) {
                ASSERT_FALSE(p.boxes.empty());
                EXPECT_EQ(p.boxes.back().text, boxes::failureText(BoxId::copyFailed, refused.text()));
                EXPECT_EQ(p.boxes.back().style, shownStyle(BoxId::copyFailed));
            } else {
                EXPECT_EQ(p.boxes.size(), silent ? 0u : 1u);  // the confirmation only
            }
        }
    }
}

}  // namespace
}  // namespace aiq::test
