/*
 * Converts rectangles between whole pixels and world units by scaling with the size of one pixel,
 * and restates a pixel region as a float region without scaling. Each conversion works on begin
 * and end corners, so sizes are first turned into ends and, on the way back to pixels, ends into a
 * size. No state is kept between calls. The integer helpers give out-of-range sums and float casts
 * a defined result.
 */
#include "image_runtime/ConversionsWithPixelExtent.h"

#include "core/Exceptions.h"
#include "image_runtime/internal/FailureTexts.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace VLK {

namespace {

using namespace FailureTexts::ConversionsWithPixelExtentUnit;

// Two's-complement int addition: sums that leave the int range wrap, as they
// do in 32-bit hardware arithmetic, instead of being undefined.
int wrappingAdd(int a, int b)
{
    // Unsigned addition is modulo 2^32, so 2147483647 + 1 comes back as -2147483648.
    return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// float to int, saturated to the int range (the values reaching it are never NaN).
int saturatingToInt(float value)
{
    if (!(value > static_cast<float>(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    // The int maximum rounds up to 2^31 as a float, so the strict comparison keeps 2^31 itself
    // away from the cast, where it would be undefined.
    if (!(value < static_cast<float>(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

} // namespace

BoundingRect pixelToWorldSpace(const IntegerRect& rect, const PixelExtentInWorldSpace& pixelExtent)
{
    const int2& offset = rect.offset();
    const size2& size = rect.size();
    const float2& extent = pixelExtent.pixelExtent().extent();

    const int endX = wrappingAdd(offset.i, static_cast<int>(size.i));
    const int endY = wrappingAdd(offset.j, static_cast<int>(size.j));

    const float x0 = static_cast<float>(offset.i) * extent.x;
    const float y0 = static_cast<float>(offset.j) * extent.y;
    const float x1 = static_cast<float>(endX) * extent.x;
    const float y1 = static_cast<float>(endY) * extent.y;

    // A negative extent swaps the corners: offset 2, size 3 and extent -0.5 give -1 and -2.5,
    // reordered here to -2.5 .. -1.
    return BoundingRect(float2(std::fmin(x0, x1), std::fmin(y0, y1)), float2(std::fmax(x0, x1), std::fmax(y0, y1)));
}

IntegerRect worldToPixelSpace(const BoundingRect& rect, const PixelExtentInWorldSpace& pixelExtent)
{
    // Tested first, so an empty rectangle returns normally even when the pixel extent is invalid.
    if (rect.isEmpty())
        return IntegerRect();
    if (rect == BoundingRect::infinitePlane())
        raise<ParameterException>(kUnit, __LINE__, kInfinitePlane);

    const float2& extent = pixelExtent.pixelExtent().extent();
    // The negated form also rejects NaN, which a test for <= 0 would let through to the divisions.
    if (!(extent.x > 0.0f))
        raise<ParameterException>(kUnit, __LINE__, kNegativePixelExtent);
    if (!(extent.y > 0.0f))
        raise<ParameterException>(kUnit, __LINE__, kNegativePixelExtent);

    // With extent 0.5, a span of 0.3 .. 1.2 becomes floor(0.6) = 0 and ceil(2.4) = 3, hence three
    // pixels.
    const int offsetX = saturatingToInt(std::floor(rect.minimum().x / extent.x));
    const int offsetY = saturatingToInt(std::floor(rect.minimum().y / extent.y));
    const int endX = saturatingToInt(std::ceil(rect.maximum().x / extent.x));
    const int endY = saturatingToInt(std::ceil(rect.maximum().y / extent.y));

    // The differences are formed in 64 bits: saturated ends may lie further
    // apart than an int can say.
    const auto sizeX = static_cast<std::int64_t>(endX) - offsetX;
    const auto sizeY = static_cast<std::int64_t>(endY) - offsetY;
    return IntegerRect(int2(offsetX, offsetY), size2(static_cast<std::size_t>(sizeX), static_cast<std::size_t>(sizeY)));
}

BoundingRegion convertToBoundingRegion(PositionExtentInImageSpace region)
{
    const int2& position = region.position().position();
    const int2& extent = region.extent().extent();
    // The second corner is an end, not a size: position (2, 3) with extent (4, 5) gives (2, 3) to
    // (6, 8).
    return BoundingRegion(float2(static_cast<float>(position.i), static_cast<float>(position.j)),
        float2(static_cast<float>(wrappingAdd(position.i, extent.i)),
            static_cast<float>(wrappingAdd(position.j, extent.j))));
}

} // namespace VLK
