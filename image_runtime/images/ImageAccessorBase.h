#pragma once

#include "image_runtime/ImageRuntimeCPUExport.h"

#include <cstddef>

namespace VLK {

// Geometry shared by the read and the write side of a pixel accessor. The
// read and write interfaces derive from it virtually, so an accessor that
// implements both carries one copy of it.
class VLK_IMAGE_RUNTIME_CPU_API ImageAccessorBase {
public:
    ImageAccessorBase() = default;

    virtual std::size_t height() = 0;
    virtual std::size_t width() = 0;
    virtual int offsetX() = 0;
    virtual int offsetY() = 0;
    // Pixels per buffer row, spare pixels included.
    virtual std::size_t physicalWidth() = 0;

    virtual ~ImageAccessorBase() = default;
};

} // namespace VLK
