/*
 * Tests that Clock reads a replaceable time source and that its steady default moves forward in
 * small steps.
 */
#include "core/Clock.h"

#include <gtest/gtest.h>

namespace VLK {
namespace {

double gSeconds = 0.0;
double testSeconds()
{
    return gSeconds;
}
// Negated so that the two sources can be told apart: 12.5 becomes -12.5.
double otherSeconds()
{
    return -gSeconds;
}

TEST(SecondsClock, ReadsTheInstalledSourceAndFallsBackToTheSteadyClock)
{
    EXPECT_EQ(Clock::setSource(&testSeconds), &Clock::SteadySeconds);
    gSeconds = 12.5;
    EXPECT_EQ(Clock::Seconds(), 12.5);
    EXPECT_EQ(Clock::setSource(&otherSeconds), &testSeconds);
    EXPECT_EQ(Clock::Seconds(), -12.5);
    // Null puts the steady clock back and says which source it replaced.
    EXPECT_EQ(Clock::setSource(nullptr), &otherSeconds);
    EXPECT_EQ(Clock::setSource(nullptr), &Clock::SteadySeconds);
}

TEST(SecondsClock, SteadyClockNeverGoesBackAndAdvancesInFineSteps)
{
    const double start = Clock::Seconds();
    double next = start;
    // Spins until the reading changes, so the difference checked below is one visible step.
    while (next == start) {
        next = Clock::Seconds();
        ASSERT_GE(next, start);
    }
    EXPECT_LT(next - start, 0.001);
}

} // namespace
} // namespace VLK
