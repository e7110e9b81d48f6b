#include "MemoryEstimate.h"

#include <algorithm>
#include <initializer_list>

namespace VLK::Pipeline {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// The program, its libraries and the OpenGL driver with its code generator
// and tile caches, whatever the picture: measured at 95 MiB peak resident
// on llvmpipe and at up to 374 MiB on softpipe (whose start-up alone takes
// about 300 MiB) for pictures up to 700 x 700.
constexpr std::uint64_t kFixedAllowance = 400 * kMiB;
// The pixel buffers the chunked upload keeps queued (up to sixteen of 4 MiB),
// in the driver's memory.
constexpr std::uint64_t kPixelBufferQueue = 64 * kMiB;
// libpng's row buffers and zlib's state while a file is read or written, and
// the encoder's 16-bit row, beyond the rows counted below.
constexpr std::uint64_t kCodecState = 4 * kMiB;

std::uint64_t roundUp(std::uint64_t value, std::uint64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// A side of a pooled texture: the next power of two below 1024, the next
// multiple of 512 from 1024 on.
std::uint64_t pooledSide(std::uint64_t side)
{
    if (side >= 1024)
        return roundUp(side, 512);
    std::uint64_t power = 1;
    while (power < side)
        power *= 2;
    return power;
}

} // namespace

std::uint64_t pooledFloatTextureBytes(std::uint64_t width, std::uint64_t height)
{
    return pooledSide(width) * pooledSide(height) * 16;
}

std::uint64_t estimatedSequencePeakBytes(
    std::uint64_t width, std::uint64_t height, int channels, int bitDepth, std::uint64_t depth)
{
    const std::uint64_t pixels = width * height;
    const std::uint64_t picture = height * width * std::uint64_t(channels) * std::uint64_t(bitDepth / 8);
    const std::uint64_t layout = height * roundUp(width * std::uint64_t(channels) * 4, 64);
    const std::uint64_t rgbaLayout = height * roundUp(width * 16, 64);
    const std::uint64_t floatTexture = pooledFloatTextureBytes(width, height);

    // The CPU blurs of a window: each frame's picture, layout image, blurred
    // image with its scratch image, and its result.
    const std::uint64_t cpu = depth * (2 * picture + 3 * layout);
    // The GPU loops: each frame's picture, layout, RGBA frame (unless the
    // layout is RGBA), CPU result and RGBA image read back, and the serial
    // loop's read-back image; in the driver, the stream's two textures and
    // pack buffer per frame, the kernel's scratch texture and the serial
    // loop's three, and the upload's pixel buffers.
    const std::uint64_t frameGpu = 2 * picture + layout + (channels != 4 ? rgbaLayout : 0) + rgbaLayout;
    const std::uint64_t driver
        = (2 * depth + 4) * floatTexture + depth * roundUp(rgbaLayout, 256 * 1024) + kPixelBufferQueue;
    const std::uint64_t gpu = depth * frameGpu + rgbaLayout + driver;
    // Writing: each frame's picture and both results, the driver's memory
    // still held, and for the frame being written its swizzle route (as for
    // one picture, textures included) and difference picture.
    const std::uint64_t rgba8 = pixels * 4;
    const std::uint64_t swizzle = 2 * rgba8 + 2 * roundUp(width, 64) * roundUp(height, 64) * 4 + floatTexture / 4;
    const std::uint64_t write = depth * 3 * picture + swizzle + pixels * (channels <= 2 ? 1 : 3) + kCodecState + driver;
    const std::uint64_t read = depth * picture + 2 * width * std::uint64_t(channels) * 2 + kCodecState;
    return kFixedAllowance + std::max({ read, cpu, gpu, write });
}

std::uint64_t estimatedPeakBytes(std::uint64_t width, std::uint64_t height, int channels, int bitDepth)
{
    const std::uint64_t pixels = width * height;
    const std::uint64_t rowBytes = width * std::uint64_t(channels) * std::uint64_t(bitDepth / 8);
    // The decoded picture, and the CPU and GPU blurs converted back to its
    // format: each as large as the picture.
    const std::uint64_t picture = height * rowBytes;
    // Float layout images: rows padded to 64 bytes.
    const std::uint64_t layout = height * roundUp(width * std::uint64_t(channels) * 4, 64);
    const std::uint64_t rgbaLayout = height * roundUp(width * 16, 64);
    // The driver's copies: the two pooled float textures (a software driver
    // keeps textures in main memory), and the pixel-pack buffer of the fenced
    // read-back, which the pool keeps for reuse until the GPU stages end.
    const std::uint64_t textures = 2 * pooledFloatTextureBytes(width, height);
    const std::uint64_t packBuffer = roundUp(rgbaLayout, 256 * 1024);
    const std::uint64_t driver = kPixelBufferQueue + textures + packBuffer;
    // The swizzle route: an RGBA8 copy of the picture, the rectangle's client
    // memory (sides rounded up to 64) and the driver's copy of it, the pooled
    // RGBA8 target texture and the result read back.
    const std::uint64_t rgba8 = pixels * 4;
    const std::uint64_t rectangle = roundUp(width, 64) * roundUp(height, 64) * 4;
    const std::uint64_t targetTexture = pooledFloatTextureBytes(width, height) / 4;
    // The difference picture: grey for grey input, RGB otherwise.
    const std::uint64_t diff = pixels * (channels <= 2 ? 1 : 3);

    // Reading: the picture and the decoder's two rows.
    const std::uint64_t read = picture + 2 * rowBytes + kCodecState;
    // The CPU blur: the layout image, the blurred one and its scratch image.
    const std::uint64_t cpu = picture + 3 * layout;
    // One GPU blur run: the picture, the layout image and the CPU result
    // stay; the driver's memory; the read-back RGBA image and, unless the
    // picture is RGBA, the result with the picture's channels.
    const std::uint64_t gpu = 2 * picture + layout + driver + rgbaLayout + (channels != 4 ? layout : 0);
    // The swizzle: the picture and both blurs, the driver's memory still held,
    // and the route's own images and textures.
    const std::uint64_t swizzle
        = 3 * picture + driver + (channels != 4 || bitDepth != 8 ? rgba8 : 0) + 2 * rectangle + targetTexture + rgba8;
    // Comparing and writing, with the GPU stages gone: the picture, the three
    // results, the difference and the encoder.
    const std::uint64_t write = 3 * picture + rgba8 + diff + kCodecState;
    return kFixedAllowance + std::max({ read, cpu, gpu, swizzle, write });
}

} // namespace VLK::Pipeline
