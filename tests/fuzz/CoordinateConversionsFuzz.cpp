// Arbitrary floats and ints through the pixel/world conversions: no crash, no
// undefined behaviour, and every result consistent with the conversion rules.
#include "core/Exceptions.h"
#include "image_runtime/ConversionsWithPixelExtent.h"
#include "tests/fuzz/FuzzInput.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace VLK;
    using VLKFuzz::require;
    VLKFuzz::Input in { data, size };
    const float minX = in.take<float>();
    const float minY = in.take<float>();
    const float maxX = in.take<float>();
    const float maxY = in.take<float>();
    const float px = in.take<float>();
    const float py = in.take<float>();
    const int ox = in.take<int>();
    const int oy = in.take<int>();
    const std::uint32_t w = in.take<std::uint32_t>();
    const std::uint32_t h = in.take<std::uint32_t>();

    const PixelExtentInWorldSpace extent(px, py);
    const BoundingRect world(float2(minX, minY), float2(maxX, maxY));
    try {
        const IntegerRect pixels = worldToPixelSpace(world, extent);
        if (world.isEmpty()) {
            // An empty world rectangle takes precedence over a bad pixel extent: it gives the
            // default rectangle even when px or py is zero, negative or NaN. The handler below
            // checks the same rule from the other side.
            require(pixels == IntegerRect());
        } else {
            require(px > 0.0f && py > 0.0f && !(world == BoundingRect::infinitePlane()));
            // Minima go down and maxima go up: the pixel rectangle covers the world one.
            const double endX = double(pixels.offset().i) + double(pixels.size().i);
            // Offset and size are added as doubles because their sum may exceed the int range,
            // while a double holds it exactly.
            const double endY = double(pixels.offset().j) + double(pixels.size().j);
            // The bounds are tested only for finite quotients below 2e9 in magnitude, where the
            // rounded value fits an int. A minimum of -2.5 must give offset -3, and a maximum of
            // 4.2 must give end 5: the nearest whole pixel outwards, not one further.
            const float qMinX = minX / px, qMinY = minY / py, qMaxX = maxX / px, qMaxY = maxY / py;
            if (std::isfinite(qMinX) && std::fabs(qMinX) < 2e9f)
                require(double(pixels.offset().i) <= qMinX && double(pixels.offset().i) + 1.0 > qMinX);
            if (std::isfinite(qMinY) && std::fabs(qMinY) < 2e9f)
                require(double(pixels.offset().j) <= qMinY && double(pixels.offset().j) + 1.0 > qMinY);
            if (std::isfinite(qMaxX) && std::fabs(qMaxX) < 2e9f)
                require(endX >= qMaxX && endX - 1.0 < qMaxX);
            if (std::isfinite(qMaxY) && std::fabs(qMaxY) < 2e9f)
                require(endY >= qMaxY && endY - 1.0 < qMaxY);
        }
    } catch (const ParameterException&) {
        require(!world.isEmpty());
        // Writing !(px > 0.0f) also catches NaN, which px <= 0.0f would let through.
        require(world == BoundingRect::infinitePlane() || !(px > 0.0f) || !(py > 0.0f));
    }

    const IntegerRect rect(int2(ox, oy), size2(w, h));
    const BoundingRect back = pixelToWorldSpace(rect, extent);
    // NaN is left out because it has no order. px is unrestricted here, so the minimum must not
    // exceed the maximum even for a negative pixel extent.
    if (!std::isnan(back.minimum().x) && !std::isnan(back.maximum().x))
        require(back.minimum().x <= back.maximum().x);
    if (!std::isnan(back.minimum().y) && !std::isnan(back.maximum().y))
        require(back.minimum().y <= back.maximum().y);

    const BoundingRegion region = convertToBoundingRegion(
        PositionExtentInImageSpace(PositionInImageSpace(ox, oy), ExtentInImageSpace(int(w), int(h))));
    // Only the minimum is checked, since w and h may turn negative when they are converted to int.
    require(region.minimum() == float2(float(ox), float(oy)));
    return 0;
}
