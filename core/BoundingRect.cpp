/*
 * Supplies the rectangle's unbounded value, emptiness test, exact corner comparison and printing.
 */
#include "core/BoundingRect.h"

#include <limits>
#include <ostream>

namespace VLK {

BoundingRect BoundingRect::infinitePlane()
{
    const float inf = std::numeric_limits<float>::infinity();
    return BoundingRect(float2(-inf, -inf), float2(inf, inf));
}

bool BoundingRect::isEmpty() const
{
    // Negating the whole test makes NaN, which fails every <, count as empty; so does (0, 0) to
    // (0, 5), since 0 < 0 fails.
    return !(oMinimum_.x < oMaximum_.x && oMinimum_.y < oMaximum_.y);
}

bool operator==(const BoundingRect& a, const BoundingRect& b)
{
    return a.minimum() == b.minimum() && a.maximum() == b.maximum();
}

std::ostream& operator<<(std::ostream& os, const BoundingRect& rect)
{
    return os << '[' << rect.minimum() << " - " << rect.maximum() << ']';
}

} // namespace VLK
