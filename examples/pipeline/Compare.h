#pragma once

#include "TestPicture.h"
#include "image_runtime/images/ImageCPU.h"

namespace VLK::Pipeline {

// How far two renderings of one picture are apart. Values are compared as
// fractions of full scale (255 for 8-bit, 32768 for the CPU 16-bit formats).
struct Comparison {
    double dMaxAbsDiff = 0.0; // largest per-sample difference, 0 to 1
    double dPsnr = 0.0; // peak signal-to-noise ratio in dB; infinity when equal
    ImageCPUPtr pDiff; // |a - b| amplified, see compareImages
};

// Amplification of the difference picture: one 8-bit step becomes 32.
constexpr int kDiffAmplification = 32;

// Compares two integer images of the same format and size. The difference
// picture is 8-bit grey for grey inputs and RGB8 otherwise (alpha differences
// go to all three channels when they are larger), each sample
// min(255, |a - b| x 255 x kDiffAmplification). Throws Cancelled when the
// interrupt flag is set before the last row is compared.
Comparison compareImages(const ImageCPU& a, const ImageCPU& b);

} // namespace VLK::Pipeline
