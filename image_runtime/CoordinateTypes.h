#pragma once

#include "core/VectorTypes.h"
#include "image_runtime/ImageRuntimeCPUExport.h"

#include <iosfwd>

namespace VLK {

// Small value types that say in which space a position or an extent lives.
// Pixel space counts whole pixels; world space is pixel space scaled by the
// world-space size of one pixel (PixelExtentInWorldSpace).

class VLK_IMAGE_RUNTIME_CPU_API PositionInImageSpace {
public:
    PositionInImageSpace(int x, int y)
        : oPosition_(x, y)
    {
    }
    explicit PositionInImageSpace(const int2& position)
        : oPosition_(position)
    {
    }

    const int2& position() const { return oPosition_; }

private:
    int2 oPosition_;
};

class VLK_IMAGE_RUNTIME_CPU_API ExtentInImageSpace {
public:
    ExtentInImageSpace(int x, int y)
        : oExtent_(x, y)
    {
    }
    explicit ExtentInImageSpace(const int2& extent)
        : oExtent_(extent)
    {
    }

    const int2& extent() const { return oExtent_; }

private:
    int2 oExtent_;
};

// A pixel rectangle: its first pixel and its extent.
class VLK_IMAGE_RUNTIME_CPU_API PositionExtentInImageSpace {
public:
    PositionExtentInImageSpace()
        : oPosition_(0, 0)
        , oExtent_(0, 0)
    {
    }
    PositionExtentInImageSpace(const PositionInImageSpace& position, const ExtentInImageSpace& extent)
        : oPosition_(position)
        , oExtent_(extent)
    {
    }

    const PositionInImageSpace& position() const { return oPosition_; }
    const ExtentInImageSpace& extent() const { return oExtent_; }

private:
    PositionInImageSpace oPosition_;
    ExtentInImageSpace oExtent_;
};

class VLK_IMAGE_RUNTIME_CPU_API ExtentInWorldSpace {
public:
    ExtentInWorldSpace(float x, float y)
        : oExtent_(x, y)
    {
    }
    explicit ExtentInWorldSpace(const float2& extent)
        : oExtent_(extent)
    {
    }

    const float2& extent() const { return oExtent_; }

private:
    float2 oExtent_;
};

// The world-space size of one pixel. The default (0, 0) is a placeholder that
// no image constructor accepts: images need both components greater than 0.
class VLK_IMAGE_RUNTIME_CPU_API PixelExtentInWorldSpace {
public:
    PixelExtentInWorldSpace()
        : oPixelExtent_(0.0f, 0.0f)
    {
    }
    PixelExtentInWorldSpace(float x, float y)
        : oPixelExtent_(x, y)
    {
    }
    explicit PixelExtentInWorldSpace(const ExtentInWorldSpace& extent)
        : oPixelExtent_(extent)
    {
    }

    const ExtentInWorldSpace& pixelExtent() const { return oPixelExtent_; }

private:
    ExtentInWorldSpace oPixelExtent_;
};

// Equal when both components compare equal as floats; NaN is unequal to itself.
VLK_IMAGE_RUNTIME_CPU_API bool operator==(const ExtentInWorldSpace& a, const ExtentInWorldSpace& b);
VLK_IMAGE_RUNTIME_CPU_API bool operator!=(const ExtentInWorldSpace& a, const ExtentInWorldSpace& b);
VLK_IMAGE_RUNTIME_CPU_API bool operator==(const PixelExtentInWorldSpace& a, const PixelExtentInWorldSpace& b);
VLK_IMAGE_RUNTIME_CPU_API bool operator!=(const PixelExtentInWorldSpace& a, const PixelExtentInWorldSpace& b);

VLK_IMAGE_RUNTIME_CPU_API std::ostream& operator<<(std::ostream& os, const PositionInImageSpace& value);
VLK_IMAGE_RUNTIME_CPU_API std::ostream& operator<<(std::ostream& os, const ExtentInImageSpace& value);
VLK_IMAGE_RUNTIME_CPU_API std::ostream& operator<<(
    std::ostream& os, const PositionExtentInImageSpace& value); // "position, extent"
VLK_IMAGE_RUNTIME_CPU_API std::ostream& operator<<(std::ostream& os, const ExtentInWorldSpace& value);
VLK_IMAGE_RUNTIME_CPU_API std::ostream& operator<<(std::ostream& os, const PixelExtentInWorldSpace& value);

} // namespace VLK
