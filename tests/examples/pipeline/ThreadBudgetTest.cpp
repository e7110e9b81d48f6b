/*
 * These tests pin down how ThreadBudget divides the threads left under a process limit between the
 * driver, oneTBB and the rasterizer. Each one builds a budget from an optional limit with its
 * current use and the hardware concurrency, then reads the shares through concurrency() and
 * rasterizerThreads(). Fixed cases give exact shares, a sweep checks that the shares add up to no
 * more than what is left, and the last test expects the constructor itself to throw
 * ThreadsUnavailable.
 */
#include "examples/pipeline/ThreadBudget.h"
#include "examples/pipeline/PipelineError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using VLK::Pipeline::ThreadBudget;
using VLK::Pipeline::ThreadsUnavailable;
using Limit = ThreadBudget::Limit;

TEST(PipelineThreadBudget, WithoutALimitNothingIsCapped)
{
    const ThreadBudget budget(std::nullopt, 15);
    EXPECT_FALSE(budget.isLimited());
}

TEST(PipelineThreadBudget, SharesWhatTheLimitLeaves)
{
    const struct {
        std::uint64_t limit, inUse;
        int hardware;
        int concurrency, rasterizer;
    } kCases[] = {
        // One thread left: the driver's own; oneTBB and the rasterizer get none.
        { 2, 1, 15, 1, 0 },
        // 15 left: the driver's 1, 3 rasterizer threads (6 with their
        // compute-shader pool threads) and 8 oneTBB workers.
        { 16, 1, 15, 9, 3 },
        { 24, 1, 15, 13, 5 },
        // Plenty: both at the hardware's concurrency.
        { 4096, 100, 15, 15, 15 },
        { 4096, 100, 1, 1, 1 },
    };
    for (const auto& c : kCases) {
        const ThreadBudget budget(Limit { c.limit, c.inUse }, c.hardware);
        EXPECT_TRUE(budget.isLimited());
        EXPECT_EQ(budget.concurrency(), c.concurrency) << c.limit << " " << c.inUse;
        EXPECT_EQ(budget.rasterizerThreads(), c.rasterizer) << c.limit << " " << c.inUse;
    }
}

TEST(PipelineThreadBudget, TheThreadsARunStartsNeverExceedWhatIsLeft)
{
    // The limit starts at inUse + kDriverThreads because anything lower makes the constructor
    // throw, which the last test covers.
    for (std::uint64_t inUse = 1; inUse <= 6; ++inUse)
        for (std::uint64_t limit = inUse + ThreadBudget::kDriverThreads; limit <= 80; ++limit)
            for (int hardware : { 1, 2, 4, 15, 64 }) {
                const ThreadBudget budget(Limit { limit, inUse }, hardware);
                // concurrency() counts the calling thread, which already runs, so one is taken
                // off. For limit 16, 1 in use and hardware 15 this gives 8 + 3 * 2 + 1 = 15,
                // exactly what is left.
                const std::uint64_t started = std::uint64_t(budget.concurrency() - 1)
                    + std::uint64_t(budget.rasterizerThreads()) * ThreadBudget::kThreadsPerRasterizerThread
                    + ThreadBudget::kDriverThreads;
                EXPECT_LE(started, limit - inUse) << limit << " " << inUse << " " << hardware;
                EXPECT_GE(budget.concurrency(), 1);
                EXPECT_LE(budget.concurrency(), hardware);
                EXPECT_LE(budget.rasterizerThreads(), hardware);
            }
}

TEST(PipelineThreadBudget, TooFewThreadsLeftIsRefused)
{
    const struct {
        std::uint64_t limit, inUse;
        std::string message;
    } kCases[] = {
        { 1, 1,
            "this user already runs 1 of the 1 threads the process limit (ulimit -u) allows; the run needs 1 more" },
        // Other processes of the user may hold more than the limit (it was
        // lowered after they started).
        { 5, 9,
            "this user already runs 9 of the 5 threads the process limit (ulimit -u) allows; the run needs 1 more" },
    };
    // In the second case 5 - 9 would wrap as unsigned, so a plain subtraction could not detect
    // that nothing is left.
    for (const auto& c : kCases) {
        try {
            const ThreadBudget budget(Limit { c.limit, c.inUse }, 15);
            ADD_FAILURE() << "not refused: " << c.message;
        } catch (const ThreadsUnavailable& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

} // namespace
