/*
 * Measures how far two integer images are apart and draws the difference. One pass over the rows
 * turns each sample into a fraction of full scale, feeds the largest difference and the sum of
 * squares, and writes the amplified picture; the PSNR follows from the sum once the pass is done.
 */
#include "Compare.h"

#include "InterruptFlag.h"
#include "core/Exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace VLK::Pipeline {

namespace {

constexpr const char* kUnit = "examples/pipeline/Compare";

// rowStart counts bytes, while index counts samples within the row. Whatever is not 8-bit is read
// as 16-bit, which is why compareImages lets only integer formats through.
double sampleAt(const ImageCPU& image, std::size_t rowStart, std::size_t index)
{
    if (channelSizeBits(image.pixelFormat()) == 8)
        return image.pixels()[rowStart + index] / 255.0;
    std::uint16_t v;
    // Copied bytewise because a byte pointer promises no 16-bit alignment. A stored 16384 gives
    // 0.5.
    std::memcpy(&v, image.pixels() + rowStart + 2 * index, 2);
    return v / 32768.0;
}

} // namespace

Comparison compareImages(const ImageCPU& a, const ImageCPU& b)
{
    const ImageCPU::tePixelFormat format = a.pixelFormat();
    if (format != b.pixelFormat() || a.size() != b.size() || !isInt(format))
        raise<InternalException>(kUnit, __LINE__, "images to compare differ in format or size, or are not integer");

    const std::size_t channels = nChannels(format);
    const bool grey = channels <= 2;
    const std::size_t width = a.width(), height = a.height();
    Comparison result;
    result.pDiff.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
            ImageCPU(grey ? ImageCPU::PIXEL_FORMAT_LUMINANCE8 : ImageCPU::PIXEL_FORMAT_RGB8, width, height,
                PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0));
    const std::size_t diffChannels = grey ? 1 : 3;
    unsigned char* diff = result.pDiff->pixels();

    double sumSquares = 0.0;
    const std::size_t pixelBytes = pixelSizeBytes(format);
    for (std::size_t y = 0; y < height; ++y) {
        InterruptFlag::throwIfSet();
        // Each image has its own stride: physicalWidth may exceed width and differ between the
        // two, so the row starts are computed separately.
        const std::size_t rowA = y * a.physicalWidth() * pixelBytes;
        const std::size_t rowB = y * b.physicalWidth() * pixelBytes;
        for (std::size_t x = 0; x < width; ++x) {
            double d[4] = {};
            for (std::size_t c = 0; c < channels; ++c) {
                d[c] = std::fabs(sampleAt(a, rowA, x * channels + c) - sampleAt(b, rowB, x * channels + c));
                sumSquares += d[c] * d[c];
                result.dMaxAbsDiff = std::max(result.dMaxAbsDiff, d[c]);
            }
            // Alpha is the last channel of two- and four-channel formats; elsewhere 0 leaves the
            // maximum below unchanged.
            const double alpha = (channels == 2 || channels == 4) ? d[channels - 1] : 0.0;
            for (std::size_t c = 0; c < diffChannels; ++c) {
                // An 8-bit difference of 8 steps gives 256 and is cut to 255. One 16-bit step
                // gives about 0.25 and rounds to black, though it still counts in the maximum and
                // the PSNR.
                const double v = std::max(d[c], alpha) * 255.0 * kDiffAmplification;
                diff[(y * width + x) * diffChannels + c] = static_cast<unsigned char>(std::min(255.0, std::round(v)));
            }
        }
    }
    const double samples = double(width) * double(height) * double(channels);
    // An image without samples counts as equal, giving infinity below. The peak is 1.0, so a mean
    // square of 0.0001 gives 40 dB.
    const double mse = samples > 0 ? sumSquares / samples : 0.0;
    result.dPsnr = mse > 0.0 ? 10.0 * std::log10(1.0 / mse) : std::numeric_limits<double>::infinity();
    return result;
}

} // namespace VLK::Pipeline
