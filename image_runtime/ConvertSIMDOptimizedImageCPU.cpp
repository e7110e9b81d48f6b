#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"

#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "core/Memory.h"
#include "core/ThreadAnnotations.h"
#include "image_runtime/internal/FailureTexts.h"
#include "image_runtime/internal/conversion/RowConversion.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VLK {
namespace ImageRuntime {

namespace {

using namespace FailureTexts::ConvertSIMDOptimizedImageCPUUnit;

// Regions whose float side is smaller than this are converted serially;
// larger ones in bands of rows on the caller's task arena. Chosen by
// measurement on a 15-core machine, one thread against every thread in the
// same run (bench/README.md): with every core an RGBA image of 1 MiB of floats
// (256 x 256) ran at 0.86 to 0.96 x of one thread, 2 to 2.4 MiB (362 x 362,
// 400 x 400) at 0.91 to 1.25 x, so no faster on the whole, while 3 MiB
// (443 x 443) mostly gained 1.1 to 1.3 x and 4 MiB 1.1 to 1.3 x in every run.
constexpr std::size_t kParallelThresholdBytes = std::size_t(11) << 18; // 2.75 MiB

// Bands of at least this many float-side bytes, so that each task does
// enough work to hide its scheduling cost.
constexpr std::size_t kMinimumBandBytes = std::size_t(256) << 10;

inline void enforce(bool condition, int line, const char* text)
{
    if (!condition)
        raise<InternalException>(kUnit, line, text);
}

// Where an image's columns or rows end, offset + extent, formed in 64 bits:
// in int arithmetic the sum wraps for an image near the int limit, and a
// wrapped end would refuse (or pass) every region by mistake. Extents beyond
// 2^62 saturate, which every comparison with an int region end still gets right.
std::int64_t endOf(int offset, std::size_t extent)
{
    constexpr std::size_t kLargest = std::size_t(1) << 62;
    return std::int64_t(offset) + std::int64_t(std::min(extent, kLargest));
}

void checkRegionBounds(
    const ImageCPU& inputImage, const ImageCPU* pOutputImage, int beginX, int endX, int beginY, int endY)
{
    enforce(beginX >= inputImage.offsetX(), __LINE__, kBeginXInInput);
    enforce(endX <= endOf(inputImage.offsetX(), inputImage.width()), __LINE__, kEndXInInput);
    enforce(beginX >= pOutputImage->offsetX(), __LINE__, kBeginXInOutput);
    enforce(endX <= endOf(pOutputImage->offsetX(), pOutputImage->width()), __LINE__, kEndXInOutput);
    enforce(beginY >= inputImage.offsetY(), __LINE__, kBeginYInInput);
    enforce(endY <= endOf(inputImage.offsetY(), inputImage.height()), __LINE__, kEndYInInput);
    enforce(beginY >= pOutputImage->offsetY(), __LINE__, kBeginYInOutput);
    enforce(endY <= endOf(pOutputImage->offsetY(), pOutputImage->height()), __LINE__, kEndYInOutput);
}

// The region of a whole-image conversion is passed on as ints: an image whose
// columns or rows end beyond the int range has no such region.
int wholeImageEnd(const char* function, const char* axis, int offset, std::size_t extent)
{
    const std::int64_t end = endOf(offset, extent);
    if (end > std::numeric_limits<int>::max()) {
        std::ostringstream message;
        message << function << ": the output image's " << axis << " end at " << offset << " + " << extent
                << ", beyond the int range of a region";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    return int(end);
}

bool is32BitFloat(ImageCPU::tePixelFormat format)
{
    return isFloat(format) && channelSizeBits(format) == 32;
}

// Throws "<function>: region ends at <axis> <end>, beyond the <role> image's
// buffer (<axis> offset <offset>, physical <extent name> <extent>)".
void checkEndInsideBuffer(
    const char* function, const char* role, char axis, int end, int offset, std::size_t physicalExtent, int line)
{
    if (std::int64_t(end) - offset <= std::int64_t(physicalExtent))
        return;
    std::ostringstream message;
    message << function << ": region ends at " << axis << " " << end << ", beyond the " << role << " image's buffer ("
            << axis << " offset " << offset << ", physical " << (axis == 'x' ? "width " : "height ") << physicalExtent
            << ")";
    raise<InternalException>(kUnit, line, message.str());
}

// An image's size may exceed its physical size; rows of such an image would
// run past its buffer, so a region must also stay inside the physical size.
void checkPhysicalCover(
    const char* function, const ImageCPU& inputImage, const ImageCPU* pOutputImage, int endX, int endY)
{
    checkEndInsideBuffer(function, "input", 'x', endX, inputImage.offsetX(), inputImage.physicalWidth(), __LINE__);
    checkEndInsideBuffer(function, "input", 'y', endY, inputImage.offsetY(), inputImage.physicalHeight(), __LINE__);
    checkEndInsideBuffer(
        function, "output", 'x', endX, pOutputImage->offsetX(), pOutputImage->physicalWidth(), __LINE__);
    checkEndInsideBuffer(
        function, "output", 'y', endY, pOutputImage->offsetY(), pOutputImage->physicalHeight(), __LINE__);
}

// The two images must carry the same number of channels.
void checkSameChannels(const char* function, std::size_t inputChannels, const ImageCPU& outputImage, int line)
{
    const std::size_t outputChannels = nChannels(outputImage.pixelFormat());
    if (inputChannels == outputChannels)
        return;
    std::ostringstream message;
    message << function << ": the input image has " << inputChannels << " channels, the output image "
            << outputChannels;
    raise<InternalException>(kUnit, line, message.str());
}

// The float side of a conversion must be in a 32-bit float format.
void checkFloatSide(const char* function, const char* role, const ImageCPU& image, int line)
{
    if (is32BitFloat(image.pixelFormat()))
        return;
    std::ostringstream message;
    message << function << ": the " << role << " image's pixel format " << image.pixelFormat()
            << " is not a 32-bit float format";
    raise<InternalException>(kUnit, line, message.str());
}

constexpr const char* kIntoLayout = "convertImageToSIMDOptimized32FFormat";
constexpr const char* kOutOfLayout = "convertImageFromSIMDOptimized32FFormat";

// Everything a region conversion needs once its checks have passed: where
// the region's first row starts on both sides, the strides and the kernel.
struct RegionPlan {
    const unsigned char* pSource;
    std::size_t nSourceStride;
    unsigned char* pDestination;
    std::size_t nDestinationStride;
    std::size_t nElementsPerRow;
    std::size_t nRows;
    RowConversion::RowFunction pfnRow;
    bool bStreaming;
    // Set when consecutive rows follow each other without a gap on both sides
    // and every row's float side starts on a 16-byte boundary with a multiple
    // of four elements: then every row is all body, and a run of rows splits
    // exactly as its rows do one by one, so it is converted as one long row
    // (no per-row call, and the vector loop runs through row ends).
    bool bContiguous;
};

const unsigned char* regionStart(const ImageCPU& image, int beginX, int beginY, std::size_t channelBytes)
{
    // Both differences are at least 0 once the bounds are checked; in int
    // arithmetic they could still overflow for far-apart offsets.
    const std::size_t element = (std::size_t(std::int64_t(beginY) - image.offsetY()) * image.physicalWidth()
                                    + std::size_t(std::int64_t(beginX) - image.offsetX()))
        * nChannels(image.pixelFormat());
    return image.pixels() + element * channelBytes;
}

std::size_t rowStride(const ImageCPU& image, std::size_t channelBytes)
{
    return image.physicalWidth() * nChannels(image.pixelFormat()) * channelBytes;
}

bool rowsContiguous(
    const RegionPlan& plan, std::size_t sourceBytes, std::size_t destinationBytes, const unsigned char* floatSide)
{
    return plan.nSourceStride == plan.nElementsPerRow * sourceBytes
        && plan.nDestinationStride == plan.nElementsPerRow * destinationBytes && plan.nElementsPerRow % 4 == 0
        && reinterpret_cast<std::uintptr_t>(floatSide) % 16 == 0;
}

void convertRows(const RegionPlan& plan, std::size_t firstRow, std::size_t endRow)
{
    const unsigned char* source = plan.pSource + firstRow * plan.nSourceStride;
    unsigned char* destination = plan.pDestination + firstRow * plan.nDestinationStride;
    if (plan.bContiguous)
        plan.pfnRow(source, destination, plan.nElementsPerRow * (endRow - firstRow), plan.bStreaming);
    else
        for (std::size_t row = firstRow; row < endRow; ++row) {
            plan.pfnRow(source, destination, plan.nElementsPerRow, plan.bStreaming);
            source += plan.nSourceStride;
            destination += plan.nDestinationStride;
        }
#if defined(__SSE2__)
    // Streaming stores are weakly ordered: make this band's visible before the
    // band (and with it the call) completes.
    if (plan.bStreaming)
        _mm_sfence();
#endif
}

// Every check has passed when this runs, so no band can fail. Each row keeps
// the split fixed by its own address, so bands give the serial bytes.
void run(const RegionPlan& plan)
{
    if (plan.nRows == 0 || plan.nElementsPerRow == 0)
        return;
    const std::size_t rowBytes = plan.nElementsPerRow * 4;
    if (rowBytes * plan.nRows < kParallelThresholdBytes || plan.nRows < 2
        || tbb::this_task_arena::max_concurrency() < 2) {
        convertRows(plan, 0, plan.nRows);
        return;
    }
    const std::size_t grainRows = std::max<std::size_t>(1, kMinimumBandBytes / rowBytes);
    const auto convertBand
        = [&plan](const tbb::blocked_range<std::size_t>& band) { convertRows(plan, band.begin(), band.end()); };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, plan.nRows, grainRows), AnnotatedBody(convertBand));
    joinParallelLoop();
}

} // namespace

ImageCPU* getBlankSIMDOptimized32FFormat(
    int nChannels, int width, int height, const PixelExtentInWorldSpace& pixelExtent, int offsetX, int offsetY)
{
    ImageCPU::tePixelFormat format = ImageCPU::PIXEL_FORMAT_UNDEFINED;
    switch (nChannels) {
    case 1:
        format = ImageCPU::PIXEL_FORMAT_LUMINANCE32F;
        break;
    case 2:
        format = ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F;
        break;
    case 3:
        format = ImageCPU::PIXEL_FORMAT_RGB32F;
        break;
    case 4:
        format = ImageCPU::PIXEL_FORMAT_RGBA32F;
        break;
    default:
        raise<InternalException>(kUnit, __LINE__, kBadChannelCount);
    }
    if (width < 0 || height < 0) {
        std::ostringstream message;
        message << "getBlankSIMDOptimized32FFormat: a negative size of " << width << " x " << height << " pixels";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    // Regions over the image are given as int ends, offset + extent.
    if (endOf(offsetX, std::size_t(width)) > std::numeric_limits<int>::max()
        || endOf(offsetY, std::size_t(height)) > std::numeric_limits<int>::max()) {
        std::ostringstream message;
        message << "getBlankSIMDOptimized32FFormat: an image of " << width << " x " << height << " pixels at offset ("
                << offsetX << ", " << offsetY << ") ends beyond the int range of a region";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    const std::size_t pixelBytes = pixelSizeBytes(format);
    // 192 is the smallest multiple of 64 that a 12-byte pixel divides. The row
    // bytes are formed in 64 bits: width x pixel size may leave the int range.
    const std::size_t rowBoundary = nChannels == 3 ? 192 : 64;
    const std::size_t physicalWidth = roundUpToMultiple(std::size_t(width) * pixelBytes, rowBoundary) / pixelBytes;

    TaggedPtr<ImageCPU> pOutputImage = makeTagged<ImageCPU>(format, std::size_t(width), std::size_t(height),
        pixelExtent, offsetX, offsetY, physicalWidth, std::size_t(height));
    enforce(pOutputImage->isInSIMDOptimizedFormat(), __LINE__, kBlankNotInLayout);
    return pOutputImage.release();
}

ImageCPU* getBlankSIMDOptimized32FFormat(ImageCPU::tePixelFormat pixelFormat, int width, int height,
    const PixelExtentInWorldSpace& pixelExtent, int offsetX, int offsetY)
{
    return getBlankSIMDOptimized32FFormat(int(nChannels(pixelFormat)), width, height, pixelExtent, offsetX, offsetY);
}

ImageCPU* getBlankSIMDOptimized32FFormat(const ImageCPU& image)
{
    // The size goes on as int arguments; a larger one would be cut short.
    constexpr std::size_t kLargest = std::size_t(std::numeric_limits<int>::max());
    if (image.width() > kLargest || image.height() > kLargest) {
        std::ostringstream message;
        message << "getBlankSIMDOptimized32FFormat: an image of " << image.width() << " x " << image.height()
                << " pixels is larger than the int range of the layout's sizes";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    return getBlankSIMDOptimized32FFormat(int(nChannels(image.pixelFormat())), int(image.width()), int(image.height()),
        image.pixelExtent(), image.offsetX(), image.offsetY());
}

void convertImageToSIMDOptimized32FFormat(
    const ImageCPU& inputImage, ImageCPU* pOutputImage, int beginX, int endX, int beginY, int endY)
{
    checkRegionBounds(inputImage, pOutputImage, beginX, endX, beginY, endY);
    enforce(pOutputImage->physicalWidth() >= roundUpToMultiple(pOutputImage->width(), 4), __LINE__, kOutputTooNarrow);
    enforce(isAligned(pOutputImage->pixels(), 16), __LINE__, kOutputMisaligned);

    const std::size_t n = nChannels(inputImage.pixelFormat());
    const std::size_t bits = channelSizeBits(inputImage.pixelFormat());
    checkSameChannels(kIntoLayout, n, *pOutputImage, __LINE__);
    checkFloatSide(kIntoLayout, "output", *pOutputImage, __LINE__);
    if (endX <= beginX || endY <= beginY)
        return;
    checkPhysicalCover(kIntoLayout, inputImage, pOutputImage, endX, endY);

    const RowConversion::RowKernels& kernels = RowConversion::activeKernels();
    const std::size_t sourceBytes = bits / 8;
    RegionPlan plan {};
    plan.pSource = regionStart(inputImage, beginX, beginY, sourceBytes);
    plan.nSourceStride = rowStride(inputImage, sourceBytes);
    plan.pDestination = const_cast<unsigned char*>(regionStart(*pOutputImage, beginX, beginY, 4));
    plan.nDestinationStride = rowStride(*pOutputImage, 4);
    plan.nElementsPerRow = std::size_t(std::int64_t(endX) - beginX) * n;
    plan.nRows = std::size_t(std::int64_t(endY) - beginY);
    plan.pfnRow = bits == 8 ? kernels.u8ToFloat : bits == 16 ? kernels.u16ToFloat : kernels.floatToFloat;
    plan.bStreaming = RowConversion::regionStreams(plan.nElementsPerRow * plan.nRows, sourceBytes);
    plan.bContiguous = rowsContiguous(plan, sourceBytes, 4, plan.pDestination);
    run(plan);
}

void convertImageToSIMDOptimized32FFormat(const ImageCPU& inputImage, ImageCPU* pOutputImage)
{
    const char* const function = "convertImageToSIMDOptimized32FFormat";
    const int endX = wholeImageEnd(function, "columns", pOutputImage->offsetX(), pOutputImage->width());
    const int endY = wholeImageEnd(function, "rows", pOutputImage->offsetY(), pOutputImage->height());
    convertImageToSIMDOptimized32FFormat(
        inputImage, pOutputImage, pOutputImage->offsetX(), endX, pOutputImage->offsetY(), endY);
}

ImageCPU* convertImageToSIMDOptimized32FFormat(const ImageCPU& inputImage)
{
    TaggedPtr<ImageCPU> pOutputImage(getBlankSIMDOptimized32FFormat(inputImage));
    convertImageToSIMDOptimized32FFormat(inputImage, pOutputImage.get());
    return pOutputImage.release();
}

void convertImageFromSIMDOptimized32FFormat(
    const ImageCPU& inputImage, ImageCPU* pOutputImage, int beginX, int endX, int beginY, int endY)
{
    checkRegionBounds(inputImage, pOutputImage, beginX, endX, beginY, endY);

    const std::size_t n = nChannels(inputImage.pixelFormat());
    const std::size_t bits = channelSizeBits(pOutputImage->pixelFormat());
    checkSameChannels(kOutOfLayout, n, *pOutputImage, __LINE__);
    checkFloatSide(kOutOfLayout, "input", inputImage, __LINE__);
    if (endX <= beginX || endY <= beginY)
        return;
    checkPhysicalCover(kOutOfLayout, inputImage, pOutputImage, endX, endY);

    const RowConversion::RowKernels& kernels = RowConversion::activeKernels();
    const std::size_t destinationBytes = bits / 8;
    RegionPlan plan {};
    plan.pSource = regionStart(inputImage, beginX, beginY, 4);
    plan.nSourceStride = rowStride(inputImage, 4);
    plan.pDestination = const_cast<unsigned char*>(regionStart(*pOutputImage, beginX, beginY, destinationBytes));
    plan.nDestinationStride = rowStride(*pOutputImage, destinationBytes);
    plan.nElementsPerRow = std::size_t(std::int64_t(endX) - beginX) * n;
    plan.nRows = std::size_t(std::int64_t(endY) - beginY);
    plan.pfnRow = bits == 8 ? kernels.floatToU8 : bits == 16 ? kernels.floatToU16 : kernels.floatFromFloat;
    plan.bStreaming = RowConversion::regionStreams(plan.nElementsPerRow * plan.nRows, destinationBytes);
    plan.bContiguous = rowsContiguous(plan, 4, destinationBytes, plan.pSource);
    run(plan);
}

void convertImageFromSIMDOptimized32FFormat(const ImageCPU& inputImage, ImageCPU* pOutputImage)
{
    const char* const function = "convertImageFromSIMDOptimized32FFormat";
    const int endX = wholeImageEnd(function, "columns", pOutputImage->offsetX(), pOutputImage->width());
    const int endY = wholeImageEnd(function, "rows", pOutputImage->offsetY(), pOutputImage->height());
    convertImageFromSIMDOptimized32FFormat(
        inputImage, pOutputImage, pOutputImage->offsetX(), endX, pOutputImage->offsetY(), endY);
}

ImageCPU* convertImageFromSIMDOptimized32FFormat(const ImageCPU& inputImage, ImageCPU::tePixelFormat pixelFormat)
{
    TaggedPtr<ImageCPU> pOutputImage = makeTagged<ImageCPU>(pixelFormat, inputImage.width(), inputImage.height(),
        inputImage.pixelExtent(), inputImage.offsetX(), inputImage.offsetY(), 0, 0);
    convertImageFromSIMDOptimized32FFormat(inputImage, pOutputImage.get());
    return pOutputImage.release();
}

} // namespace ImageRuntime
} // namespace VLK
