#pragma once

#include "core/CoreExport.h"
#include "core/VectorTypes.h"

#include <iosfwd>

namespace VLK {

// A region of the plane given by its minimum and maximum corner; the pixel-unit
// counterpart of BoundingRect used by kernels to describe what they touch.
class VLK_CORE_API BoundingRegion {
public:
    BoundingRegion() = default;
    BoundingRegion(const float2& minimum, const float2& maximum)
        : oMinimum_(minimum)
        , oMaximum_(maximum)
    {
    }

    const float2& minimum() const { return oMinimum_; }
    const float2& maximum() const { return oMaximum_; }

private:
    float2 oMinimum_;
    float2 oMaximum_;
};

inline bool operator==(const BoundingRegion& a, const BoundingRegion& b)
{
    return a.minimum() == b.minimum() && a.maximum() == b.maximum();
}

VLK_CORE_API std::ostream& operator<<(std::ostream& os, const BoundingRegion& region);

} // namespace VLK
