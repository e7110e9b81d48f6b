/*
 * Supplies texture transfer tests with format pairs, predictable channel data and a way to read
 * back part of a CPU image. A test can fill an image from pixelPattern, move it with a pair's
 * format and type, and compare the bytes from cpuRegion. Both functions return tightly packed
 * bytes, so the results compare directly.
 */
#include "tests/support/PixelPattern.h"

#include "core/Half.h"

namespace VLKTest {

using VLK::ImageCPU;
using VLK::ImageGPU;

// In each row pixelBytes is channels times the size of one value of type, such as 3 x 2 = 6 for
// RGB16F. The BGRA8 and BGR8 rows reuse a GPU format with the channels swapped in transfer.
const TransferPair kTransferPairs[14] = {
    { "RGBA8", ImageGPU::GPU_PIXEL_FORMAT_RGBA8, ImageCPU::PIXEL_FORMAT_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4 },
    { "RGBA8 as BGRA8", ImageGPU::GPU_PIXEL_FORMAT_RGBA8, ImageCPU::PIXEL_FORMAT_BGRA8, GL_BGRA, GL_UNSIGNED_BYTE, 4,
        4 },
    { "RGB8", ImageGPU::GPU_PIXEL_FORMAT_RGB8, ImageCPU::PIXEL_FORMAT_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, 3 },
    { "RGB8 as BGR8", ImageGPU::GPU_PIXEL_FORMAT_RGB8, ImageCPU::PIXEL_FORMAT_BGR8, GL_BGR, GL_UNSIGNED_BYTE, 3, 3 },
    { "RGBA16", ImageGPU::GPU_PIXEL_FORMAT_RGBA16, ImageCPU::PIXEL_FORMAT_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 4, 8 },
    { "RGB16", ImageGPU::GPU_PIXEL_FORMAT_RGB16, ImageCPU::PIXEL_FORMAT_RGB16, GL_RGB, GL_UNSIGNED_SHORT, 3, 6 },
    { "RGBA16F", ImageGPU::GPU_PIXEL_FORMAT_RGBA16F, ImageCPU::PIXEL_FORMAT_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 4, 8 },
    { "RGB16F", ImageGPU::GPU_PIXEL_FORMAT_RGB16F, ImageCPU::PIXEL_FORMAT_RGB16F, GL_RGB, GL_HALF_FLOAT, 3, 6 },
    { "RGBA32F", ImageGPU::GPU_PIXEL_FORMAT_RGBA32F, ImageCPU::PIXEL_FORMAT_RGBA32F, GL_RGBA, GL_FLOAT, 4, 16 },
    { "RGB32F", ImageGPU::GPU_PIXEL_FORMAT_RGB32F, ImageCPU::PIXEL_FORMAT_RGB32F, GL_RGB, GL_FLOAT, 3, 12 },
    { "LUMINANCE8", ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE8, ImageCPU::PIXEL_FORMAT_LUMINANCE8, GL_LUMINANCE,
        GL_UNSIGNED_BYTE, 1, 1 },
    { "LUMINANCE32F", ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE32F, ImageCPU::PIXEL_FORMAT_LUMINANCE32F, GL_LUMINANCE,
        GL_FLOAT, 1, 4 },
    { "LUMINANCE_ALPHA8", ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE_ALPHA8, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8,
        GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, 2 },
    { "LUMINANCE_ALPHA32F", ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE_ALPHA32F, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F,
        GL_LUMINANCE_ALPHA, GL_FLOAT, 2, 8 },
};

namespace {

// Appends the value's bytes in the machine's own order, which is how GL reads multi-byte channels
// by default.
template <class T> void append(std::vector<std::uint8_t>& bytes, const T& value)
{
    const auto* first = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), first, first + sizeof(T));
}

} // namespace

// The same arguments give the same bytes, so a test can rebuild the expected data instead of
// keeping it. A type other than the three tested for is written as float.
std::vector<std::uint8_t> pixelPattern(GLenum type, std::size_t components, unsigned seed)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < components; ++i) {
        // Seed 1 and i = 2 give 74 + 11 + 0 = 85: byte 85, short 22355, half -53.375 or float
        // -268.125. The i / 251 term keeps bytes from repeating every 256 components: with seed 0,
        // component 0 is 0 but component 256 is 1.
        const unsigned v = static_cast<unsigned>(i * 37 + seed * 11 + i / 251);
        if (type == GL_UNSIGNED_BYTE)
            bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
        else if (type == GL_UNSIGNED_SHORT)
            append(bytes, static_cast<std::uint16_t>(v * 263u));
        else if (type == GL_HALF_FLOAT)
            append(bytes, VLK::half(static_cast<float>(v % 2048) / 8.0f - 64.0f).bits());
        else
            append(bytes, static_cast<float>(v % 4096) * 0.375f - 300.0f);
    }
    return bytes;
}

// The region must lie within the image's storage, as nothing here checks it. A zero width or
// height gives an empty result.
std::vector<std::uint8_t> cpuRegion(const ImageCPU& image, VLK::int2 at, VLK::size2 size)
{
    const std::size_t bpp = VLK::pixelSizeBytes(image.pixelFormat());
    std::vector<std::uint8_t> bytes;
    for (std::size_t row = 0; row < size.j; ++row) {
        // Subtracting the offset turns pixel space into a storage position. With offset (10, 20),
        // physical width 8 and 4 bytes per pixel, (12, 21) starts at (1 x 8 + 2) x 4 = 40, and the
        // next row at 72.
        const std::uint8_t* start = image.pixels()
            + ((std::size_t(at.j - image.offsetY()) + row) * image.physicalWidth()
                  + std::size_t(at.i - image.offsetX()))
                * bpp;
        bytes.insert(bytes.end(), start, start + size.i * bpp);
    }
    return bytes;
}

} // namespace VLKTest
