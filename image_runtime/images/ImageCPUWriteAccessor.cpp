/*
 * Answers size and offset queries straight from the borrowed image, and writes a pixel by checking
 * the format, then locating it, then storing it.
 */
#include "image_runtime/images/ImageCPUWriteAccessor.h"

#include "image_runtime/internal/images/ImageCPUUtils.h"

namespace VLK {

std::size_t ImageCPUWriteAccessor::height()
{
    return pImage_->height();
}
std::size_t ImageCPUWriteAccessor::width()
{
    return pImage_->width();
}
int ImageCPUWriteAccessor::offsetX()
{
    return pImage_->offsetX();
}
int ImageCPUWriteAccessor::offsetY()
{
    return pImage_->offsetY();
}
std::size_t ImageCPUWriteAccessor::physicalWidth()
{
    return pImage_->physicalWidth();
}

void ImageCPUWriteAccessor::writeRGBAFloatPixel4At(float4 value, int x, int y)
{
    // Goes first, so a bad format combined with a bad position is reported as InternalException.
    requireAccessorFormat(*pImage_);
    // The index is an argument, so its range check finishes before the store begins.
    writeRGBAFloat4Pixel(
        *pImage_, pixelIndexInBuffer(*pImage_, x, y, "ImageCPUWriteAccessor::writeRGBAFloatPixel4At"), value);
}

} // namespace VLK
