/*
 * Prints the vector types as parenthesised, comma-separated components. A field width set on the
 * stream is used up by the opening bracket, so it does not pad the numbers.
 */
#include "core/VectorTypes.h"

#include <ostream>

namespace VLK {

std::ostream& operator<<(std::ostream& os, const int2& v)
{
    return os << '(' << v.i << ", " << v.j << ')';
}

std::ostream& operator<<(std::ostream& os, const size2& v)
{
    return os << '(' << v.i << ", " << v.j << ')';
}

std::ostream& operator<<(std::ostream& os, const float2& v)
{
    return os << '(' << v.x << ", " << v.y << ')';
}

std::ostream& operator<<(std::ostream& os, const float4& v)
{
    return os << '(' << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ')';
}

} // namespace VLK
