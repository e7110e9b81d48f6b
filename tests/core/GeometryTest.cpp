/*
 * Tests the small value types for vectors and rectangles, and the helpers that round up to a
 * multiple, mostly at their edge cases: NaN, zero extent, infinity and negative numbers.
 */
#include "core/BoundingRect.h"
#include "core/IntegerRect.h"
#include "core/MathUtils.h"
#include "core/VectorTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace VLK {
namespace {

TEST(VectorTypes, ConstructionAndComponentAccess)
{
    const float4 colour(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(colour[0], 0.1f);
    EXPECT_EQ(colour[3], 0.4f);
    // A single argument fills both components.
    EXPECT_EQ(int2(5)[1], 5);
    EXPECT_TRUE(size2(3, 4) != size2(3, 5));
    EXPECT_FALSE(size2(3, 4) != size2(3, 4));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Equality follows the floating-point rule that NaN differs from itself, even with identical
    // arguments.
    EXPECT_FALSE(float2(nan, 1.0f) == float2(nan, 1.0f));
}

TEST(BoundingRect, EmptinessAndInfinitePlane)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(BoundingRect().isEmpty());
    // Zero width is enough to be empty, whatever the height.
    EXPECT_TRUE(BoundingRect(float2(0, 0), float2(0, 5)).isEmpty());
    EXPECT_TRUE(BoundingRect(float2(nan, 0), float2(1, 1)).isEmpty());
    EXPECT_FALSE(BoundingRect(float2(0, 0), float2(1, 1)).isEmpty());
    EXPECT_FALSE(BoundingRect::infinitePlane().isEmpty());
    EXPECT_TRUE(BoundingRect::infinitePlane() == BoundingRect::infinitePlane());
    EXPECT_FALSE(BoundingRect(float2(0, 0), float2(1, 1)) == BoundingRect::infinitePlane());
    EXPECT_TRUE(std::isinf(BoundingRect::infinitePlane().maximum().y));
}

TEST(IntegerRect, DefaultIsEmptyAndPrints)
{
    EXPECT_TRUE(IntegerRect().isEmpty());
    std::ostringstream text;
    text << IntegerRect(int2(-2, 3), size2(4, 5));
    EXPECT_EQ(text.str(), "[offset (-2, 3), size (4, 5)]");
}

TEST(MathUtils, IncrementToBoundaryKeepsValuesOnTheBoundary)
{
    // Rounding goes towards positive infinity, so -5 becomes -4 and not -8, while 4 is already a
    // multiple and stays. 180 lies between 2 * 64 = 128 and 3 * 64 = 192 and gives 192.
    const struct {
        int value, boundary, expected;
    } kCases[]
        = { { 0, 4, 0 }, { 1, 4, 4 }, { 4, 4, 4 }, { 5, 4, 8 }, { 17, 16, 32 }, { -5, 4, -4 }, { 180, 64, 192 } };
    for (const auto& c : kCases)
        EXPECT_EQ(incrementToBoundary(c.value, c.boundary), c.expected) << c.value << " to " << c.boundary;
    // One past the boundary moves to the next multiple: 2 * 262144 = 524288.
    EXPECT_EQ(roundUpToMultiple(std::size_t(262145), std::size_t(262144)), 524288u);
}

} // namespace
} // namespace VLK
