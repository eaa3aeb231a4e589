#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/outcome.h"

namespace aiq {
namespace {

// A value read before its failure was looked at is a fault of the call site, whatever the
// outcome: the process ends there instead of acting on a default.
TEST(ResultDeathTest, ValueBeforeTheErrorWasLookedAtEndsTheProcess) {
    EXPECT_DEATH((void)Result<int>({}, 7).value(), "");
    EXPECT_DEATH((void)Result<int>({"open x: denied", 5}, 0).value(), "");
    EXPECT_DEATH(
        {
            Result<std::string> r({}, "x");
            (void)std::move(r).value();
        },
        "");
}

TEST(Result, ValueOnceTheErrorWasLookedAt) {
    const Result<int> ok({}, 7);
    ASSERT_FALSE(ok.error());
    EXPECT_EQ(ok.value(), 7);

    Result<std::unique_ptr<int>> failed({"open x: denied", 5}, nullptr);
    ASSERT_TRUE(failed.error());
    EXPECT_EQ(failed.error().code(), 5u);
    EXPECT_EQ(failed.value(), nullptr);  // the value given with the failure

    Result<std::unique_ptr<int>> moved({}, std::make_unique<int>(3));
    ASSERT_FALSE(moved.error());
    const std::unique_ptr<int> taken = std::move(moved).value();
    EXPECT_EQ(*taken, 3);
}

// A failure means the fallback the site names, not whatever value came with it; reading so
// counts as looking, so nothing ends the process.
TEST(Result, ValueOrNamesWhatAFailureMeans) {
    const struct {
        const char* name;
        Result<int> result;
        int want;
        int carried;  // the value given with the outcome
    } cases[] = {
        {"success", Result<int>({}, 7), 7, 7},
        {"success with the fallback's value", Result<int>({}, -1), -1, -1},
        {"failure with a default value", Result<int>({"size x: denied", 5}, 0), -1, 0},
        {"failure with a value of its own", Result<int>({"size x: denied", 5}, 9), -1, 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.valueOr(-1), c.want) << c.name;
        EXPECT_EQ(c.result.value(), c.carried) << c.name;  // no longer ends the process
    }
    const Result<std::string> failed({"own path: denied", 5}, "half");
    EXPECT_EQ(failed.valueOr(""), "");
}

}  // namespace
}  // namespace aiq
