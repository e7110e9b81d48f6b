/*
 * Prints a pixel rectangle by offset and size, not by corners.
 */
#include "core/IntegerRect.h"

#include <ostream>

namespace VLK {

std::ostream& operator<<(std::ostream& os, const IntegerRect& rect)
{
    return os << "[offset " << rect.offset() << ", size " << rect.size() << ']';
}

} // namespace VLK
