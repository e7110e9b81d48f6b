#pragma once

#include "image_runtime/ImageRuntimeCPUExport.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ImageReadAccessor.h"

namespace VLK {

// Reads pixels of an ImageCPU of the formats BGR8, BGRA8, RGB8, RGBA8, RGB32F,
// RGBA32F, RGB16F and RGBA16F; 8-bit channels read as byte / 255 and a missing
// alpha as 1. Any other format throws InternalException on the first read
// (construction always succeeds). The accessor borrows the image, which must
// outlive it. A position outside the image's physical buffer (spare pixels
// are inside) throws ParameterException before anything is read.
class VLK_IMAGE_RUNTIME_CPU_API ImageCPUReadAccessor : public ImageReadAccessor {
public:
    explicit ImageCPUReadAccessor(const ImageCPU& image)
        : pImage_(&image)
    {
    }

    std::size_t height() override;
    std::size_t width() override;
    int offsetX() override;
    int offsetY() override;
    std::size_t physicalWidth() override;

    float4 getRGBAFloat4PixelAt(int x, int y) override;

private:
    const ImageCPU* pImage_;
};

} // namespace VLK
