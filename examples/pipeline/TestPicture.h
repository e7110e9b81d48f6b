#pragma once

#include "core/Memory.h"
#include "image_runtime/images/ImageCPU.h"

#include <cstddef>
#include <memory>

namespace VLK::Pipeline {

using ImageCPUPtr = std::unique_ptr<ImageCPU, VLKDeleter<ImageCPU>>;

// The built-in input of the pipeline: an opaque RGBA8 picture with sharp and
// smooth content so that filtering shows. Top band: eight colour bars and
// red, green and blue ramps; middle band: a checkerboard and a radial
// gradient; bottom band: concentric rings, filled circles and a grey ramp.
// The layout scales with the size; every size from 1 x 1 up works, and the
// same size always gives the same pixels.
//
// `frame` animates it for a sequence: frame i is frame 0 moved left by i
// steps of a 32nd of the width (at least one pixel), what leaves on the left
// coming back on the right. Frame 0 is the single picture.
ImageCPUPtr makeTestPicture(std::size_t width, std::size_t height, std::size_t frame = 0);

} // namespace VLK::Pipeline
