#pragma once

#include "image_runtime/ImageRuntimeCPUExport.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ImageWriteAccessor.h"

namespace VLK {

// Writes pixels of an ImageCPU of the same eight formats as ImageCPUReadAccessor.
// Every component, alpha included, is first clamped to [0, 1] (NaN passes the
// clamp); 8-bit channels then store component x 255 truncated toward zero, and
// NaN as 0. Three-channel formats drop alpha. Any other format throws
// InternalException and writes nothing. The accessor borrows the image, which
// must outlive it. A position outside the image's physical buffer (spare
// pixels are inside) throws ParameterException before anything is written.
class VLK_IMAGE_RUNTIME_CPU_API ImageCPUWriteAccessor : public ImageWriteAccessor {
public:
    explicit ImageCPUWriteAccessor(ImageCPU& image)
        : pImage_(&image)
    {
    }

    std::size_t height() override;
    std::size_t width() override;
    int offsetX() override;
    int offsetY() override;
    std::size_t physicalWidth() override;

    void writeRGBAFloatPixel4At(float4 value, int x, int y) override;

private:
    ImageCPU* pImage_;
};

} // namespace VLK
