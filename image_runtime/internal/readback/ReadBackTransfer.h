#pragma once

#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ImageGPU.h"
#include "ogl/GL.h"

#include <cstddef>
#include <string>

namespace VLK {

// How the pixels of one GPU format reach one CPU format: the GL transfer
// format and type glReadPixels writes, and the bytes of one transferred pixel
// (the CPU format's pixel size).
struct PackTransfer {
    GLenum nFormat;
    GLenum nType;
    std::size_t nPixelBytes;
};

// The transfer of a format pair. Throws ParameterException naming both formats
// when the pair has none, so a refused call reads nothing.
PackTransfer packTransferOf(const char* unit, ImageGPU::tePixelFormat gpuFormat, ImageCPU::tePixelFormat cpuFormat);

// The same table read the other way, for uploads: GL unpacks client memory in
// the same transfer format and type as it packs it. False when the pair has none.
bool findTransfer(ImageGPU::tePixelFormat gpuFormat, ImageCPU::tePixelFormat cpuFormat, PackTransfer& transfer);

// The GPU format whose texels hold the pixels of a CPU format as they are
// (RGBA8 for BGRA8 as for RGBA8); false for a CPU format without one.
bool gpuFormatHolding(ImageCPU::tePixelFormat cpuFormat, ImageGPU::tePixelFormat& gpuFormat);

// Throws ParameterException unless the pixel-space region, already inside
// `image`'s own rectangle, also lies within its buffer of physicalWidth() x
// physicalHeight() pixels: an image wrapped with fewer physical rows or
// columns than its size (or no buffer at all) would be read (by an upload)
// or written (by a read-back) past the end.
// An empty region fits any buffer.
void requireRegionInBuffer(const char* unit, const ImageCPU& image, const int2& offset, const size2& size);

// Throws ParameterException unless the pixel-space region (offset, size) lies
// within `image`'s own rectangle; `what` names the image in the message.
void requireRegionInside(
    const char* unit, const char* what, const ImageBase& image, const int2& offset, const size2& size);

// Reads the width x height texels at (x, y) of level 0 of `texture` through a
// frame buffer of the current context: into client memory at `destination`, or,
// when `packBuffer` is not 0, into that pixel-pack buffer at the byte offset
// `destination`. Rows land rowLength pixels apart (0: packed). Every piece of
// state it sets (frame-buffer bindings, pack parameters and buffer binding,
// read-colour clamping) is put back afterwards, also on failure.
void readTexels(const OGL::Texture2D& texture, int x, int y, std::size_t width, std::size_t height,
    const PackTransfer& transfer, void* destination, std::size_t rowLength, GLuint packBuffer);

} // namespace VLK
