/*
 * Prints a region as its two corners, minimum first, in brackets.
 */
#include "core/BoundingRegion.h"

#include <ostream>

namespace VLK {

std::ostream& operator<<(std::ostream& os, const BoundingRegion& region)
{
    return os << '[' << region.minimum() << " - " << region.maximum() << ']';
}

} // namespace VLK
