#pragma once

#include "image_runtime/CoordinateTypes.h"
#include "image_runtime/ImageRuntimeCPUExport.h"
#include "image_runtime/images/ImageCPU.h"

namespace VLK {
namespace ImageRuntime {

// Conversions between CPU images of any supported format and the
// SIMD-optimised 32F layout that CPU kernels work on: a 32-bit float image
// whose pixels start on a 64-byte boundary and whose rows are a multiple of
// 64 bytes long, so every row can be walked with aligned vector access.
//
// Values: 8-bit channels map to v / 255 and back with rounding to nearest
// (ties to even) and saturation; 16-bit channels map to v / 32768 (so 1.0 is
// 0x8000) and back clamped to 0..32768; 32-bit floats are copied bit for bit.
// NaN converted into an integer channel gives 0. Channels are never reordered.
//
// Every check happens before the first element is written, so a rejected
// conversion leaves both images as they were; failures throw InternalException,
// except for geometry that the int regions cannot express (a negative size,
// or an image whose columns or rows end beyond the int range), which throws
// ParameterException naming the values.
// Large regions are converted in bands of rows on the caller's oneTBB arena;
// the result is the same bytes as a serial conversion.
//
// Images returned by pointer are new heap objects owned by the caller: plain
// `delete` releases them, and so does a std::unique_ptr with its default
// deleter (VLK::deleteTagged and VLKDeleter are right too).

// A new image in the layout, pixels not initialised: LUMINANCE32F,
// LUMINANCE_ALPHA32F, RGB32F or RGBA32F for 1 to 4 channels, rows padded to a
// multiple of 64 bytes (192 for three channels).
VLK_IMAGE_RUNTIME_CPU_API ImageCPU* getBlankSIMDOptimized32FFormat(
    int nChannels, int width, int height, const PixelExtentInWorldSpace& pixelExtent, int offsetX, int offsetY);
VLK_IMAGE_RUNTIME_CPU_API ImageCPU* getBlankSIMDOptimized32FFormat(ImageCPU::tePixelFormat pixelFormat, int width,
    int height, const PixelExtentInWorldSpace& pixelExtent, int offsetX, int offsetY);
// With the channel count, size, pixel extent and offset of `image`.
VLK_IMAGE_RUNTIME_CPU_API ImageCPU* getBlankSIMDOptimized32FFormat(const ImageCPU& image);

// Converts [beginX, endX) x [beginY, endY) of inputImage into the same region
// of *pOutputImage, a 32-bit float image with the same channel count whose
// pixels are 16-byte aligned and whose rows hold the width rounded up to four.
VLK_IMAGE_RUNTIME_CPU_API void convertImageToSIMDOptimized32FFormat(
    const ImageCPU& inputImage, ImageCPU* pOutputImage, int beginX, int endX, int beginY, int endY);
// The whole domain of *pOutputImage.
VLK_IMAGE_RUNTIME_CPU_API void convertImageToSIMDOptimized32FFormat(const ImageCPU& inputImage, ImageCPU* pOutputImage);
// Into a new blank image of the layout.
VLK_IMAGE_RUNTIME_CPU_API ImageCPU* convertImageToSIMDOptimized32FFormat(const ImageCPU& inputImage);

// Converts the region of the 32-bit float image inputImage (in the layout or
// not) into the format of *pOutputImage, which has the same channel count.
VLK_IMAGE_RUNTIME_CPU_API void convertImageFromSIMDOptimized32FFormat(
    const ImageCPU& inputImage, ImageCPU* pOutputImage, int beginX, int endX, int beginY, int endY);
VLK_IMAGE_RUNTIME_CPU_API void convertImageFromSIMDOptimized32FFormat(
    const ImageCPU& inputImage, ImageCPU* pOutputImage);
// Into a new image of pixelFormat with packed rows and the geometry of inputImage.
VLK_IMAGE_RUNTIME_CPU_API ImageCPU* convertImageFromSIMDOptimized32FFormat(
    const ImageCPU& inputImage, ImageCPU::tePixelFormat pixelFormat);

} // namespace ImageRuntime
} // namespace VLK
