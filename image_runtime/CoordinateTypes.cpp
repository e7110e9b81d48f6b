/*
 * Compares and prints the coordinate wrapper types by handing the work down to the vectors they
 * hold, with pixel extents going through the world extent operators.
 */
#include "image_runtime/CoordinateTypes.h"

#include <ostream>

namespace VLK {

bool operator==(const ExtentInWorldSpace& a, const ExtentInWorldSpace& b)
{
    return a.extent() == b.extent();
}

bool operator!=(const ExtentInWorldSpace& a, const ExtentInWorldSpace& b)
{
    // Derived from == so the two cannot disagree; an extent holding NaN is therefore != to itself.
    return !(a == b);
}

bool operator==(const PixelExtentInWorldSpace& a, const PixelExtentInWorldSpace& b)
{
    // Uses the world extent comparison above, which applies no tolerance.
    return a.pixelExtent() == b.pixelExtent();
}

bool operator!=(const PixelExtentInWorldSpace& a, const PixelExtentInWorldSpace& b)
{
    return !(a == b);
}

std::ostream& operator<<(std::ostream& os, const PositionInImageSpace& value)
{
    return os << value.position();
}

std::ostream& operator<<(std::ostream& os, const ExtentInImageSpace& value)
{
    return os << value.extent();
}

std::ostream& operator<<(std::ostream& os, const PositionExtentInImageSpace& value)
{
    return os << value.position() << ", " << value.extent();
}

std::ostream& operator<<(std::ostream& os, const ExtentInWorldSpace& value)
{
    return os << value.extent();
}

std::ostream& operator<<(std::ostream& os, const PixelExtentInWorldSpace& value)
{
    return os << value.pixelExtent();
}

} // namespace VLK
