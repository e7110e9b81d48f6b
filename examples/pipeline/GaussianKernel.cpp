/*
 * Computes a normalised Gaussian whose sigma is half the radius; radius 1 gives about 0.107,
 * 0.787, 0.107.
 */
#include "GaussianKernel.h"

#include <cmath>

namespace VLK::Pipeline {

FloatVector gaussianWeights(int radius)
{
    FloatVector weights(std::size_t(2 * radius + 1), 1.0f);
    // Radius 0 would make sigma 0 and the exponent 0/0.
    if (radius == 0)
        return weights;
    const double sigma = radius / 2.0;
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i)
        sum += std::exp(-(i * i) / (2.0 * sigma * sigma));
    for (int i = -radius; i <= radius; ++i)
        weights[std::size_t(i + radius)] = float(std::exp(-(i * i) / (2.0 * sigma * sigma)) / sum);
    return weights;
}

} // namespace VLK::Pipeline
