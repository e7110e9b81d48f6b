#pragma once

#include "core/VectorTypes.h"
#include "image_runtime/ImageRuntimeCPUExport.h"
#include "image_runtime/images/ImageAccessorBase.h"

namespace VLK {

// Writes one pixel at a time from four floats (red, green, blue, alpha),
// whatever the pixel format behind it. Positions are in pixel space, the space
// of the image's offset.
class VLK_IMAGE_RUNTIME_CPU_API ImageWriteAccessor : public virtual ImageAccessorBase {
public:
    ImageWriteAccessor() = default;
    ImageWriteAccessor(const ImageWriteAccessor&) = default;
    ImageWriteAccessor& operator=(const ImageWriteAccessor&) = default;
    ~ImageWriteAccessor() override = default;

    virtual void writeRGBAFloatPixel4At(float4 value, int x, int y) = 0;
};

} // namespace VLK
