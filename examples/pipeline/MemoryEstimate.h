#pragma once

#include <cstdint>

namespace VLK::Pipeline {

// The memory one run of the pipeline needs at its peak, estimated from the
// input's header before anything is decoded, in bytes. It adds up what is
// alive together at the fullest point of each stage: the decoded picture
// (kept for the whole run), the float layout images of the CPU blur and its
// scratch image, the RGBA float textures of the GPU blur (a software driver
// such as llvmpipe keeps them in main memory, so they count), the chunked
// upload's pixel buffers, the result pictures and a fixed allowance for the program and the driver. It is
// meant to be an upper bound of the measured peak resident size.
std::uint64_t estimatedPeakBytes(std::uint64_t width, std::uint64_t height, int channels, int bitDepth);

// The bytes of one RGBA float texture from the pool for a picture of `width` x
// `height` pixels (the pool rounds the sides up to its size classes).
std::uint64_t pooledFloatTextureBytes(std::uint64_t width, std::uint64_t height);

} // namespace VLK::Pipeline
