#pragma once

#include "core/VectorTypes.h"
#include "image_runtime/ImageRuntimeCPUExport.h"
#include "image_runtime/images/ImageAccessorBase.h"

namespace VLK {

// Reads one pixel at a time as four floats (red, green, blue, alpha), whatever
// the pixel format behind it. Positions are in pixel space, the space of the
// image's offset.
class VLK_IMAGE_RUNTIME_CPU_API ImageReadAccessor : public virtual ImageAccessorBase {
public:
    ImageReadAccessor() = default;
    ImageReadAccessor(const ImageReadAccessor&) = default;
    ImageReadAccessor& operator=(const ImageReadAccessor&) = default;
    ~ImageReadAccessor() override = default;

    virtual float4 getRGBAFloat4PixelAt(int x, int y) = 0;
};

} // namespace VLK
