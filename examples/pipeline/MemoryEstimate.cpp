#include "MemoryEstimate.h"

#include <algorithm>
#include <initializer_list>

namespace VLK::Pipeline {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// The program, its libraries and the OpenGL driver with its code generator,
// measured at about 120 MiB resident for a tiny picture.
constexpr std::uint64_t kFixedAllowance = 192 * kMiB;
// The pixel buffers the chunked upload keeps queued (up to sixteen of 4 MiB).
constexpr std::uint64_t kPixelBufferQueue = 64 * kMiB;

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

std::uint64_t estimatedPeakBytes(std::uint64_t width, std::uint64_t height, int channels, int bitDepth)
{
    const std::uint64_t pixels = width * height;
    const std::uint64_t picture = pixels * std::uint64_t(channels) * std::uint64_t(bitDepth / 8);
    // Layout rows are padded to 64 bytes.
    const std::uint64_t layout = height * roundUp(width * std::uint64_t(channels) * 4, 64);
    const std::uint64_t readBack = height * roundUp(width * 16, 64);
    const std::uint64_t texture = pooledFloatTextureBytes(width, height);
    const std::uint64_t rgba8 = pixels * 4;
    const std::uint64_t smallTexture = texture / 4;

    // The CPU blur: the layout image, the blurred one and its scratch image.
    const std::uint64_t cpu = picture + 3 * layout;
    // The GPU blur: the picture, the layout image and the CPU result stay; the
    // two float textures stay pooled for the whole GPU stage; the read-back
    // image and, unless the picture is RGBA, the result with fewer channels.
    const std::uint64_t gpu
        = 2 * picture + layout + kPixelBufferQueue + 2 * texture + readBack + (channels != 4 ? layout : 0);
    // The swizzle route: the picture and both blurred ones, an RGBA8 copy, the
    // rectangle texture's client memory, the RGBA8 texture and the result.
    const std::uint64_t swizzle = 3 * picture + kPixelBufferQueue + 2 * texture + rgba8
        + roundUp(width, 64) * height * 4 + smallTexture + rgba8;
    return kFixedAllowance + std::max({ cpu, gpu, swizzle });
}

} // namespace VLK::Pipeline
