/*
 * Checks the conversions between pixel rectangles and world-space rectangles, and the small
 * coordinate types they take. Going to world space multiplies the corners by the pixel extent;
 * going back divides by it and rounds outwards, so that the whole pixels cover the rectangle. The
 * tests are independent of each other, and refusals are compared by their exact text.
 */
#include "image_runtime/ConversionsWithPixelExtent.h"
#include "core/Exceptions.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

namespace VLK {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The converted rectangle is dropped: what counts is the text of the ParameterException the
// conversion throws.
std::string parameterMessage(const BoundingRect& rect, const PixelExtentInWorldSpace& extent)
{
    return VLKTest::thrownMessage<ParameterException>(
        [&] { worldToPixelSpace(rect, extent); }, "image_runtime/ConversionsWithPixelExtent");
}

TEST(PixelToWorldSpace, ScalesTheCornersAndRoundTrips)
{
    // Powers of two keep the products exact, so floats can be compared with EXPECT_EQ and the way
    // back gains no pixel by rounding: pixel (2, 3) becomes (1, 0.75), and the end (6, 8) becomes
    // (3, 2).
    const PixelExtentInWorldSpace extent(0.5f, 0.25f);
    const BoundingRect world = pixelToWorldSpace(IntegerRect(int2(2, 3), size2(4, 5)), extent);
    EXPECT_EQ(world.minimum(), float2(1.0f, 0.75f));
    EXPECT_EQ(world.maximum(), float2(3.0f, 2.0f));
    EXPECT_EQ(worldToPixelSpace(world, extent), IntegerRect(int2(2, 3), size2(4, 5)));

    // A negative extent swaps the corners; the result is still minimum to maximum.
    const BoundingRect flipped
        = pixelToWorldSpace(IntegerRect(int2(1, 1), size2(2, 2)), PixelExtentInWorldSpace(-1, 1));
    // Columns 1 and 3 times -1 give -1 and -3, so the end column supplies the minimum.
    EXPECT_EQ(flipped.minimum(), float2(-3.0f, 1.0f));
    EXPECT_EQ(flipped.maximum(), float2(-1.0f, 3.0f));
}

TEST(WorldToPixelSpace, CoversTheRectangleWithWholePixels)
{
    // The minimum rounds down and the maximum up: x from -1.5 to 1 becomes -2 to 1, three pixels.
    // An infinite minimum stops at INT_MIN, and 1 - INT_MIN = 2^31 + 1 needs a size wider than
    // int.
    const struct {
        float2 minimum, maximum, extent;
        IntegerRect expected;
    } kCases[] = {
        { { 0.5f, 0.5f }, { 2.5f, 3.0f }, { 1, 1 }, IntegerRect(int2(0, 0), size2(3, 3)) },
        { { -1.5f, -0.5f }, { 1.0f, 1.0f }, { 1, 1 }, IntegerRect(int2(-2, -1), size2(3, 2)) },
        { { 0.0f, 0.0f }, { 4.0f, 2.0f }, { 2, 2 }, IntegerRect(int2(0, 0), size2(2, 1)) },
        { { -kInf, 0.0f }, { 1.0f, 1.0f }, { 1, 1 },
            IntegerRect(int2(std::numeric_limits<int>::min(), 0), size2(std::size_t(1) << 31 | 1, 1)) },
    };
    for (const auto& c : kCases)
        EXPECT_EQ(
            worldToPixelSpace(BoundingRect(c.minimum, c.maximum), PixelExtentInWorldSpace(c.extent.x, c.extent.y)),
            c.expected);
}

TEST(WorldToPixelSpace, RefusesTheInfinitePlaneAndNonPositiveExtents)
{
    const std::string negative = "Can't convert to IntegerRect with negative PixelExtent";
    const BoundingRect unit(float2(0, 0), float2(1, 1));
    EXPECT_EQ(parameterMessage(unit, PixelExtentInWorldSpace(0, 1)), negative);
    EXPECT_EQ(parameterMessage(unit, PixelExtentInWorldSpace(1, -2)), negative);
    // NaN gets the same refusal as zero and negative extents, so the test for a positive extent
    // has to fail on unordered values too.
    EXPECT_EQ(parameterMessage(unit, PixelExtentInWorldSpace(kNaN, 1)), negative);
    // The extent is bad here as well; the message shows that the infinite plane is looked for
    // first.
    EXPECT_EQ(parameterMessage(BoundingRect::infinitePlane(), PixelExtentInWorldSpace(0, 0)),
        "Can't convert infinitePlane to IntegerRect.");
    // An empty rectangle is never refused, whatever the extent.
    EXPECT_EQ(
        worldToPixelSpace(BoundingRect(float2(1, 1), float2(1, 5)), PixelExtentInWorldSpace(0, 0)), IntegerRect());
}

TEST(ConvertToBoundingRegion, SpansPositionToPositionPlusExtent)
{
    const BoundingRegion region
        = convertToBoundingRegion(PositionExtentInImageSpace(PositionInImageSpace(-3, 4), ExtentInImageSpace(10, 2)));
    EXPECT_EQ(region.minimum(), float2(-3.0f, 4.0f));
    EXPECT_EQ(region.maximum(), float2(7.0f, 6.0f));
}

TEST(CoordinateTypes, EqualityFollowsFloatComparison)
{
    // Comparison goes by float value, not by bytes, so an extent holding NaN differs from an
    // identical one, and != agrees with that.
    EXPECT_FALSE(PixelExtentInWorldSpace(kNaN, 1) == PixelExtentInWorldSpace(kNaN, 1));
    EXPECT_TRUE(PixelExtentInWorldSpace(kNaN, 1) != PixelExtentInWorldSpace(kNaN, 1));
    EXPECT_TRUE(ExtentInWorldSpace(1, 2) == ExtentInWorldSpace(float2(1, 2)));
    EXPECT_TRUE(PixelExtentInWorldSpace() == PixelExtentInWorldSpace(0, 0));

    std::ostringstream text;
    text << PositionExtentInImageSpace(PositionInImageSpace(1, 2), ExtentInImageSpace(3, 4));
    EXPECT_EQ(text.str(), "(1, 2), (3, 4)");
}

} // namespace
} // namespace VLK
