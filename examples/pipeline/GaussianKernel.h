#pragma once

#include "core/Memory.h"

#include <vector>

namespace VLK::Pipeline {

using FloatVector = std::vector<float, VLKAllocator<float>>;

// The 2R + 1 weights of a normalised one-dimensional Gaussian of radius R
// (sigma = R / 2, so the outermost tap still weighs e^-2 of the centre).
// Radius 0 gives the single weight 1. The CPU and the GPU blur use the same
// table, so their results differ only by float rounding.
FloatVector gaussianWeights(int radius);

} // namespace VLK::Pipeline
