/*
 * Checks that VLK_ASSERT ends the process with a full message when debug checks are on, and skips
 * its condition when they are off.
 */
#include "core/Assert.h"

#include <gtest/gtest.h>

#include <string>

namespace VLK {
namespace {

TEST(InvariantAssertion, StopsWithConditionFileLineAndFunctionOnlyWithDebugChecks)
{
    int evaluated = 0;
    auto countingCheck = [&evaluated](bool result) {
        ++evaluated;
        return result;
    };
    VLK_ASSERT(countingCheck(true));
    if constexpr (kDebugChecks) {
        EXPECT_EQ(evaluated, 1);
        // Holds the number of the line below, so the two statements must stay adjacent.
        const int line = __LINE__ + 1;
        EXPECT_DEATH(VLK_ASSERT(countingCheck(1 + 1 == 3)),
            "AssertTest\\.cpp:" + std::to_string(line)
                + ": .*TestBody.*: assertion failed: countingCheck\\(1 \\+ 1 == 3\\)");
    } else {
        // Without debug checks the condition is not even evaluated.
        VLK_ASSERT(countingCheck(false));
        EXPECT_EQ(evaluated, 0);
    }
}

} // namespace
} // namespace VLK
