/*
 * Forwards geometry queries to the borrowed image, and reads a pixel by turning its position into
 * a checked buffer index and converting what is stored there to float RGBA.
 */
#include "image_runtime/images/ImageCPUReadAccessor.h"

#include "image_runtime/internal/images/ImageCPUUtils.h"

namespace VLK {

std::size_t ImageCPUReadAccessor::height()
{
    return pImage_->height();
}
std::size_t ImageCPUReadAccessor::width()
{
    return pImage_->width();
}
int ImageCPUReadAccessor::offsetX()
{
    return pImage_->offsetX();
}
int ImageCPUReadAccessor::offsetY()
{
    return pImage_->offsetY();
}
std::size_t ImageCPUReadAccessor::physicalWidth()
{
    return pImage_->physicalWidth();
}

float4 ImageCPUReadAccessor::getRGBAFloat4PixelAt(int x, int y)
{
    // Comes first, so an unsupported format is reported even when the position is outside as well.
    requireAccessorFormat(*pImage_);
    return readRGBAFloat4Pixel(
        *pImage_, pixelIndexInBuffer(*pImage_, x, y, "ImageCPUReadAccessor::getRGBAFloat4PixelAt"));
}

} // namespace VLK
