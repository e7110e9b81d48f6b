#pragma once

#include "core/VectorTypes.h"
#include "image_runtime/images/ImageCPU.h"

#include <cstdint>

namespace VLK {

// Per-format conversion of one pixel between an ImageCPU buffer and four floats
// (red, green, blue, alpha), shared by the CPU pixel accessors. Handled formats:
// BGR8, BGRA8, RGB8, RGBA8, RGB32F, RGBA32F, RGB16F, RGBA16F; every other
// format throws InternalException "Invalid input image type" before touching
// the buffer. `index` is the pixel's element in the buffer, counted in pixels
// from pixels(); it is not checked.
float4 readRGBAFloat4Pixel(const ImageCPU& image, std::int64_t index);

// Clamps every component to [0, 1] (NaN passes), then stores it in the image's
// format: 8-bit channels take component x 255 truncated toward zero (NaN stores
// 0), float channels the clamped value, half channels its half conversion.
// Three-channel formats drop alpha.
void writeRGBAFloat4Pixel(ImageCPU& image, std::int64_t index, float4 value);

// Throws InternalException "Invalid input image type" unless the image's
// format is one of the handled formats above. The accessors call it before
// the position check, so a refused format is reported as such wherever the
// position lies (also for an image without buffer).
void requireAccessorFormat(const ImageCPU& image);

// Buffer element of the pixel at pixel-space (x, y), computed in 64 bits so
// that buffers of more than 2^31 pixels are addressed correctly. A position
// outside the physical buffer (column x - offsetX() in [0, physicalWidth()),
// row y - offsetY() in [0, physicalHeight()); spare pixels count as inside)
// throws ParameterException naming `operation`, the position and the buffer.
std::int64_t pixelIndexInBuffer(const ImageCPU& image, int x, int y, const char* operation);

} // namespace VLK
