#pragma once

#include "core/CoreExport.h"
#include "core/VectorTypes.h"

#include <iosfwd>

namespace VLK {

// A rectangle of whole pixels: an offset (the first pixel) and a size.
// The default rectangle is empty: offset (0, 0), size 0 x 0.
class VLK_CORE_API IntegerRect {
public:
    IntegerRect() = default;
    IntegerRect(const int2& offset, const size2& size)
        : oOffset_(offset)
        , oSize_(size)
    {
    }

    const int2& offset() const { return oOffset_; }
    const size2& size() const { return oSize_; }
    bool isEmpty() const { return oSize_.i == 0 || oSize_.j == 0; }

private:
    int2 oOffset_;
    size2 oSize_;
};

inline bool operator==(const IntegerRect& a, const IntegerRect& b)
{
    return a.offset() == b.offset() && a.size() == b.size();
}
inline bool operator!=(const IntegerRect& a, const IntegerRect& b)
{
    return !(a == b);
}

// Writes "[offset (x, y), size (w, h)]".
VLK_CORE_API std::ostream& operator<<(std::ostream& os, const IntegerRect& rect);

} // namespace VLK
