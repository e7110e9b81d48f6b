/*
 * Builds an image's geometry from a rectangle or an offset and size, refusing a pixel extent that
 * is not positive, and derives the domain of definition from the stored offset and size. The text
 * dump mixes these stored values with the physical size, which the subclass supplies. Printing
 * with `<<` goes through the virtual doWrite, so a subclass that overrides it changes what the
 * operator prints.
 */
#include "image_runtime/images/ImageBase.h"

#include "core/Exceptions.h"
#include "image_runtime/internal/FailureTexts.h"

#include <ostream>

namespace VLK {

namespace {
using namespace FailureTexts::ImageBaseUnit;

// Both comparisons are false for NaN, so a NaN component is refused just as zero or a negative one
// is; (0.5, 0) fails on y alone.
bool isStrictlyPositive(const PixelExtentInWorldSpace& pixelExtent)
{
    const float2& e = pixelExtent.pixelExtent().extent();
    return e.x > 0.0f && e.y > 0.0f;
}
} // namespace

ImageBase::ImageBase()
    : oOffset_(0, 0)
    , oSize_(0, 0)
    , oPixelExtent_(1.0f, 1.0f)
{
}

ImageBase::ImageBase(const IntegerRect& rect, const PixelExtentInWorldSpace& pixelExtent)
    : oOffset_(rect.offset())
    , oSize_(rect.size())
    , oPixelExtent_(pixelExtent)
{
    if (!isStrictlyPositive(pixelExtent))
        raise<InternalException>(kUnit, __LINE__, kRectPixelExtentNotPositive);
}

ImageBase::ImageBase(const int2& offset, const size2& size, const PixelExtentInWorldSpace& pixelExtent)
    : oOffset_(offset)
    , oSize_(size)
    , oPixelExtent_(pixelExtent)
{
    if (!isStrictlyPositive(pixelExtent))
        raise<InternalException>(kUnit, __LINE__, kPixelExtentNotPositive);
}

IntegerRect ImageBase::domainOfDefinition() const
{
    return IntegerRect(offset(), size());
}

void ImageBase::doWrite(std::ostream& os) const
{
    os << "Image address : " << static_cast<const void*>(this) << "\n";
    os << "Image size : " << width() << " x " << height() << "\n";
    os << "Image offset : " << offsetX() << " , " << offsetY() << "\n";
    os << "Image # pixels : " << width() * height() << "\n";
    os << "Image physical size : " << physicalWidth() << " x " << physicalHeight() << "\n";
    os << "Image DOD : " << domainOfDefinition() << "\n";
    os << "Image pixel extent : " << oPixelExtent_.pixelExtent().extent() << "\n";
}

std::ostream& operator<<(std::ostream& os, const ImageBase& image)
{
    image.doWrite(os);
    return os;
}

} // namespace VLK
