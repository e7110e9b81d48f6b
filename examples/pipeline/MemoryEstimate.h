#pragma once

#include <cstdint>

namespace VLK::Pipeline {

// The memory one run of the pipeline needs at its peak, estimated from the
// input's header before anything is decoded, in bytes. It adds up what is
// alive together at the fullest point of each stage (reading, the CPU blur,
// a GPU blur run, the swizzle, comparing and writing): the pictures, the
// float layout images, the driver's copies (a software driver such as
// llvmpipe keeps textures and pixel buffers in main memory: the two float
// textures, the upload's pixel buffers, the read-back's pack buffer, the
// swizzle's rectangle and target), the codecs' rows and state, and a fixed
// allowance for the program and the driver. It is an upper bound of the
// measured peak resident size on llvmpipe and softpipe.
std::uint64_t estimatedPeakBytes(std::uint64_t width, std::uint64_t height, int channels, int bitDepth);

// The same for a sequence (--frames, --input-dir) of such frames run `depth`
// at a time: the CPU blurs a window of `depth` frames in parallel, the GPU
// keeps as many in flight (each with its source and target texture and the
// pack buffer of its read-back), and the window's pictures stay until they
// are written. Frames are processed window after window, so the length of
// the sequence does not count.
std::uint64_t estimatedSequencePeakBytes(
    std::uint64_t width, std::uint64_t height, int channels, int bitDepth, std::uint64_t depth);

// The bytes of one RGBA float texture from the pool for a picture of `width` x
// `height` pixels (the pool rounds the sides up to its size classes).
std::uint64_t pooledFloatTextureBytes(std::uint64_t width, std::uint64_t height);

} // namespace VLK::Pipeline
