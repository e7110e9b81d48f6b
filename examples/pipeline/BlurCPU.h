#pragma once

#include "image_runtime/images/ImageCPU.h"

namespace VLK::Pipeline {

// Separable Gaussian blur of radius R on images in the SIMD-optimised float
// layout (1 to 4 channels): a horizontal pass into a scratch image, then a
// vertical pass into `output`; samples beyond the border repeat the edge
// pixel. Rows run in parallel on oneTBB. Progress (0 to 100 % over both
// passes) goes to the installed CPUProgressCallback, which is also asked
// between rows whether to stop.
//
// `output` must have the geometry and format of `input`. Returns false when
// the callback cancelled the run; `output` is then incomplete and must not
// be used.
bool blurCPU(const ImageCPU& input, ImageCPU& output, int radius);

} // namespace VLK::Pipeline
