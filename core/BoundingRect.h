#pragma once

#include "core/CoreExport.h"
#include "core/VectorTypes.h"

#include <iosfwd>

namespace VLK {

// An axis-aligned rectangle of world space between a minimum and a maximum
// corner. It is empty unless minimum < maximum holds in both components, so a
// NaN corner makes it empty too. infinitePlane() spans everything.
class VLK_CORE_API BoundingRect {
public:
    BoundingRect() = default;
    BoundingRect(const float2& minimum, const float2& maximum)
        : oMinimum_(minimum)
        , oMaximum_(maximum)
    {
    }
    virtual ~BoundingRect() = default;
    BoundingRect(const BoundingRect&) = default;
    BoundingRect& operator=(const BoundingRect&) = default;

    static BoundingRect infinitePlane();

    const float2& minimum() const { return oMinimum_; }
    const float2& maximum() const { return oMaximum_; }

    virtual bool isEmpty() const;

private:
    float2 oMinimum_;
    float2 oMaximum_;
};

VLK_CORE_API bool operator==(const BoundingRect& a, const BoundingRect& b);
inline bool operator!=(const BoundingRect& a, const BoundingRect& b)
{
    return !(a == b);
}

VLK_CORE_API std::ostream& operator<<(std::ostream& os, const BoundingRect& rect);

} // namespace VLK
