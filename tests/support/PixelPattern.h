#pragma once

#include "core/VectorTypes.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ImageGPU.h"
#include "ogl/GL.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VLKTest {

// A GPU and a CPU format whose pixels move between them unchanged, with the
// GL transfer format and type that moves them.
struct TransferPair {
    const char* name;
    VLK::ImageGPU::tePixelFormat gpu;
    VLK::ImageCPU::tePixelFormat cpu;
    GLenum format;
    GLenum type;
    std::size_t channels;
    std::size_t pixelBytes;
};

// Every such pair: each CPU format with a GPU twin once, in the order of the
// GPU formats.
extern const TransferPair kTransferPairs[14];

// Bytes of `components` channel values of the GL transfer `type` that differ
// from component to component; float and half values are exactly
// representable, so a round trip through a texture keeps every bit.
std::vector<std::uint8_t> pixelPattern(GLenum type, std::size_t components, unsigned seed);

// The bytes of the size.i x size.j pixels at pixel-space `at` of a CPU image,
// row after row, read at the image's own stride.
std::vector<std::uint8_t> cpuRegion(const VLK::ImageCPU& image, VLK::int2 at, VLK::size2 size);

} // namespace VLKTest
