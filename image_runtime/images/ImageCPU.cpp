/*
 * Keeps a pixel buffer in main memory together with its format, physical size and byte length, and
 * answers questions about pixel formats from one table. The constructors that take a format pass
 * through init_stride, which settles the physical size and the byte length before the buffer is
 * checked or allocated. Copying and assignment duplicate the whole buffer, and releasePixels frees
 * it only when the image owns it. The typed accessors and the dumps are views of that same buffer.
 */
#include "image_runtime/images/ImageCPU.h"

#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "core/Memory.h"
#include "image_runtime/internal/FailureTexts.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

namespace VLK {

namespace {

using namespace FailureTexts::ImageCPUUnit;

// One row per format value 1 to 19; 0 marks "no answer".
struct FormatFacts {
    const char* name;
    // 0 for the four half-float formats as well as the undefined one, which makes nChannels throw
    // for them.
    std::size_t channels;
    std::size_t channelBits;
    // Where all three numbers are present this is channels x channelBits / 8: RGB16 takes 3 x 16 /
    // 8 = 6 bytes. Every buffer length is computed from it.
    std::size_t pixelBytes;
    bool isInteger;
};

// Rows must stay in the order of the enumerator values, because factsOf finds a row by position:
// PIXEL_FORMAT_RGBA8 has the value 4 and uses the row at index 3. A new format needs its row here
// and a higher upper bound in factsOf.
constexpr FormatFacts kFormatFacts[] = {
    { "PIXEL_FORMAT_BGR8", 3, 8, 3, true },
    { "PIXEL_FORMAT_BGRA8", 4, 8, 4, true },
    { "PIXEL_FORMAT_RGB8", 3, 8, 3, true },
    { "PIXEL_FORMAT_RGBA8", 4, 8, 4, true },
    { "PIXEL_FORMAT_RGB16", 3, 16, 6, true },
    { "PIXEL_FORMAT_RGBA16", 4, 16, 8, true },
    { "PIXEL_FORMAT_RGB32F", 3, 32, 12, false },
    { "PIXEL_FORMAT_RGBA32F", 4, 32, 16, false },
    { "PIXEL_FORMAT_LUMINANCE8", 1, 8, 1, true },
    { "PIXEL_FORMAT_LUMINANCE16", 1, 16, 2, true },
    { "PIXEL_FORMAT_LUMINANCE32F", 1, 32, 4, false },
    { "PIXEL_FORMAT_LUMINANCE_ALPHA8", 2, 8, 2, true },
    { "PIXEL_FORMAT_LUMINANCE_ALPHA16", 2, 16, 4, true },
    { "PIXEL_FORMAT_LUMINANCE_ALPHA32F", 2, 32, 8, false },
    { "PIXEL_FORMAT_RGB16F", 0, 16, 6, false },
    { "PIXEL_FORMAT_RGBA16F", 0, 16, 8, false },
    { "PIXEL_FORMAT_LUMINANCE16F", 0, 16, 0, false },
    { "PIXEL_FORMAT_LUMINANCE_ALPHA16F", 0, 16, 0, false },
    { "PIXEL_FORMAT_UNDEFINED", 0, 0, 0, false },
};

// Returns null for a value outside the enumeration, which a cast integer can produce. The callers
// decide what that means: the size queries throw, isInt says false and the stream operator prints
// "UNKNOWN".
const FormatFacts* factsOf(ImageCPU::tePixelFormat format)
{
    const int value = static_cast<int>(format);
    if (value < 1 || value > 19)
        return nullptr;
    return &kFormatFacts[value - 1];
}

// pixelBytes x width x height, rejected when it does not fit in size_t.
std::size_t checkedByteLength(std::size_t pixelBytes, std::size_t width, std::size_t height)
{
    // Multiplies in two checked steps, since a wrapped product would describe a buffer far smaller
    // than the image. With a 64-bit size_t, 16 bytes x 2^60 pixels is 2^64 and is refused at the
    // first step, even if the height is 0.
    std::size_t rowBytes = 0;
    std::size_t total = 0;
    if (__builtin_mul_overflow(pixelBytes, width, &rowBytes) || __builtin_mul_overflow(rowBytes, height, &total))
        raise<ParameterException>(kUnit, __LINE__,
            "Image byte length overflows: " + std::to_string(width) + " x " + std::to_string(height) + " pixels of "
                + std::to_string(pixelBytes) + " bytes");
    return total;
}

} // namespace

std::size_t nChannels(ImageCPU::tePixelFormat format)
{
    const FormatFacts* facts = factsOf(format);
    // A row with 0 channels is treated like a missing row, so RGBA16F throws here although its
    // pixel size of 8 bytes is known.
    if (facts == nullptr || facts->channels == 0)
        raise<InternalException>(kUnit, __LINE__, kFormatNotSupported);
    return facts->channels;
}

// Answers for more formats than the other two size queries: the luminance half-float formats give
// 16 here but have neither a channel count nor a pixel size.
std::size_t channelSizeBits(ImageCPU::tePixelFormat format)
{
    const FormatFacts* facts = factsOf(format);
    if (facts == nullptr || facts->channelBits == 0)
        raise<InternalException>(kUnit, __LINE__, std::string(FailureTexts::kNotImplemented) + kChannelSizeBits);
    return facts->channelBits;
}

std::size_t pixelSizeBytes(ImageCPU::tePixelFormat format)
{
    // Tested ahead of the table so that the undefined format gets its own message; its 0 in the
    // table would otherwise report it as not implemented.
    if (format == ImageCPU::PIXEL_FORMAT_UNDEFINED)
        raise<InternalException>(kUnit, __LINE__, kUndefinedFormat);
    const FormatFacts* facts = factsOf(format);
    if (facts == nullptr || facts->pixelBytes == 0)
        raise<InternalException>(kUnit, __LINE__, std::string(FailureTexts::kNotImplemented) + kPixelSizeBytes);
    return facts->pixelBytes;
}

bool isInt(ImageCPU::tePixelFormat format)
{
    const FormatFacts* facts = factsOf(format);
    return facts != nullptr && facts->isInteger;
}

// Being float is defined as not being integer, so the half-float formats count as float too. A
// caller that needs 32-bit floats must also check channelSizeBits, as isInSIMDOptimizedFormat
// does.
bool isFloat(ImageCPU::tePixelFormat format)
{
    return !isInt(format);
}

std::ostream& operator<<(std::ostream& os, ImageCPU::tePixelFormat format)
{
    const FormatFacts* facts = factsOf(format);
    return os << (facts != nullptr ? facts->name : "UNKNOWN");
}

ImageCPU::ImageCPU()
    : ImageBase()
{
    // The base class starts every image as a GPU one, so each constructor here has to set the
    // platform itself.
    eTargetPlatform_ = TARGET_PLATFORM_CPU;
}

// Drops the const of the pointer because one member serves both borrowed and owned buffers.
// bOwnsPixels_ keeps its default of false, so releasePixels never frees the caller's memory. A
// write through a non-const accessor lands directly in that memory.
ImageCPU::ImageCPU(tePixelFormat format, const unsigned char* pixels, std::size_t width, std::size_t height,
    const PixelExtentInWorldSpace& pixelExtent, int offsetX, int offsetY, std::size_t physicalWidth,
    std::size_t physicalHeight)
    : ImageBase(int2(offsetX, offsetY), size2(width, height), pixelExtent)
    , pPixels_(const_cast<unsigned char*>(pixels))
    , ePixelFormat_(format)
{
    // Must come before the null check, which depends on the byte length computed here. A null
    // pointer with a 0 x 0 image gives 0 bytes and is accepted.
    init_stride(physicalWidth, physicalHeight);
    // Every reader of the image (conversions, copies, dumps) trusts the
    // buffer to hold nSizeInBytes_ bytes; a null one never does.
    if (pixels == nullptr && nSizeInBytes_ != 0) {
        std::ostringstream message;
        message << "ImageCPU: null pixel pointer for a buffer of " << nSizeInBytes_ << " bytes (" << nPhysicalWidth_
                << " x " << nPhysicalHeight_ << " pixels of " << format << ")";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    eTargetPlatform_ = TARGET_PLATFORM_CPU;
}

// Delegates to the wrapping constructor first, so the checks below compare against the resolved
// physical size, not the raw arguments, in which 0 may stand for the image's own size.
ImageCPU::ImageCPU(tePixelFormat format, const unsigned char* pixels, std::size_t bufferBytes, std::size_t width,
    std::size_t height, const PixelExtentInWorldSpace& pixelExtent, int offsetX, int offsetY, std::size_t physicalWidth,
    std::size_t physicalHeight)
    : ImageCPU(format, pixels, width, height, pixelExtent, offsetX, offsetY, physicalWidth, physicalHeight)
{
    // Rows must be at least as long as the image is wide: a width of 100 with a physical width of
    // 64 is refused. With a physical width of 0 this test passes, as both extents were taken from
    // the image.
    if (nPhysicalWidth_ < width || nPhysicalHeight_ < height) {
        std::ostringstream message;
        message << "ImageCPU: the physical size " << nPhysicalWidth_ << " x " << nPhysicalHeight_
                << " does not cover the image's " << width << " x " << height << " pixels";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    // The buffer may be longer than needed but not shorter. An RGBA8 image with a physical size of
    // 128 x 10 takes 4 x 128 x 10 = 5120 bytes, so 5119 is refused.
    if (bufferBytes < nSizeInBytes_) {
        std::ostringstream message;
        message << "ImageCPU: a buffer of " << bufferBytes << " bytes cannot hold " << nPhysicalWidth_ << " x "
                << nPhysicalHeight_ << " pixels of " << format << ", which take " << nSizeInBytes_ << " bytes";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
}

ImageCPU::ImageCPU(tePixelFormat format, std::size_t width, std::size_t height,
    const PixelExtentInWorldSpace& pixelExtent, int offsetX, int offsetY, std::size_t physicalWidth,
    std::size_t physicalHeight)
    : ImageBase(int2(offsetX, offsetY), size2(width, height), pixelExtent)
    , ePixelFormat_(format)
{
    // Computes the length that the allocation uses. An unsupported format or an overflowing size
    // throws here, while there is still no buffer to release.
    init_stride(physicalWidth, physicalHeight);
    // The 64-byte alignment meets the address condition of isInSIMDOptimizedFormat; the row length
    // still depends on the physical width.
    pPixels_ = static_cast<unsigned char*>(VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, nSizeInBytes_, 64));
    bOwnsPixels_ = true;
    eTargetPlatform_ = TARGET_PLATFORM_CPU;
}

// Copies the physical layout as it is, spare pixels included, so buffer indices mean the same in
// both images. The new buffer is only requested at 16-byte alignment, so the copy may fail
// isInSIMDOptimizedFormat where the source passes. A copy of a borrowing image owns its pixels.
ImageCPU::ImageCPU(const ImageCPU& other)
    : ImageBase(int2(0, 0), other.size(), other.pixelExtent())
    , pPixels_(static_cast<unsigned char*>(VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, other.nSizeInBytes_, 16)))
    , bOwnsPixels_(true)
    , nPhysicalWidth_(other.nPhysicalWidth_)
    , nPhysicalHeight_(other.nPhysicalHeight_)
    , nSizeInBytes_(other.nSizeInBytes_)
    , ePixelFormat_(other.ePixelFormat_)
{
    // An empty image can have a null pixel pointer, which memcpy does not permit even for a length
    // of 0.
    if (nSizeInBytes_ != 0)
        std::memcpy(pPixels_, other.pixels(), nSizeInBytes_);
    eTargetPlatform_ = other.eTargetPlatform_;
}

ImageCPU& ImageCPU::operator=(const ImageCPU& other)
{
    // Besides saving a copy, this lets a borrowing image that is assigned to itself go on
    // borrowing instead of switching to a buffer of its own.
    if (&other == this)
        return *this;

    // Allocate and copy first: a failed allocation leaves this image intact.
    auto* copy = static_cast<unsigned char*>(VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, other.nSizeInBytes_, 16));
    if (other.nSizeInBytes_ != 0)
        std::memcpy(copy, other.pixels(), other.nSizeInBytes_);

    // The old buffer goes only after the copy is complete, which also matters when `other` wraps
    // this image's own buffer.
    releasePixels();
    // Takes over the offset, size, pixel extent and platform. This is where assignment differs
    // from the copy constructor, which resets the offset.
    ImageBase::operator=(other);
    pPixels_ = copy;
    bOwnsPixels_ = true;
    nPhysicalWidth_ = other.nPhysicalWidth_;
    nPhysicalHeight_ = other.nPhysicalHeight_;
    nSizeInBytes_ = other.nSizeInBytes_;
    ePixelFormat_ = other.ePixelFormat_;
    return *this;
}

ImageCPU::~ImageCPU()
{
    releasePixels();
}

// Clears the pointer and the flag, so a second call does nothing. The sizes are left alone: the
// caller must either set them along with a new buffer, as assignment does, or be destroying the
// image.
void ImageCPU::releasePixels() noexcept
{
    if (bOwnsPixels_)
        VLK_private::freeTagged(pPixels_);
    pPixels_ = nullptr;
    bOwnsPixels_ = false;
}

// Needs the image size and ePixelFormat_ to be set already. Only physicalWidth decides which case
// applies: for a 30 x 20 image, (0, 50) gives 30 x 20, while (32, 24) is used as given.
void ImageCPU::init_stride(std::size_t physicalWidth, std::size_t physicalHeight)
{
    if (physicalWidth != 0) {
        nPhysicalWidth_ = physicalWidth;
        nPhysicalHeight_ = physicalHeight;
    } else {
        nPhysicalWidth_ = width();
        nPhysicalHeight_ = height();
    }
    // For RGB8 with a physical size of 32 x 24 this is 3 x 32 x 24 = 2304 bytes.
    nSizeInBytes_ = checkedByteLength(pixelSizeBytes(ePixelFormat_), nPhysicalWidth_, nPhysicalHeight_);
}

bool ImageCPU::isInSIMDOptimizedFormat() const
{
    if (!isFloat(ePixelFormat_))
        return false;
    // The half-float formats pass the test above and are turned away here with their 16 bits.
    if (channelSizeBits(ePixelFormat_) != 32)
        return false;
    if (!isAligned(pixels(), 64))
        return false;
    // The row length counts spare pixels. RGBA32F needs a multiple of 4 pixels (4 x 16 = 64 bytes)
    // and RGB32F a multiple of 16 (16 x 12 = 192 bytes).
    return physicalWidth() * pixelSizeBytes(ePixelFormat_) % 64 == 0;
}

// Zero bytes also represent 0.0f, so one memset serves integer and float formats alike. In a
// borrowing image it is the caller's buffer that gets cleared.
void ImageCPU::initializeToTransparentBlack()
{
    if (pPixels_ != nullptr && nSizeInBytes_ != 0)
        std::memset(pPixels_, 0, nSizeInBytes_);
}

void ImageCPU::doWrite(std::ostream& os) const
{
    ImageBase::doWrite(os);
    os << "Pixel format : " << ePixelFormat_ << "\n";
    os << "Physical size " << physicalWidth() << " x " << physicalHeight() << "\n";
    // Evaluated before its line is begun, so an exception from a format query cannot leave a
    // half-written line.
    const bool inLayout = isInSIMDOptimizedFormat();
    os << "isInSIMDOptimizedFormat " << inLayout << "\n";
}

void ImageCPU::writeImageData(std::ostream& os, int columns, int rows) const
{
    // Limits the request to the physical size, not the image size, so spare pixels can appear in
    // the dump. A row count of 0 or less prints no rows.
    const int nColumns = std::min(static_cast<int>(physicalWidth()), columns);
    const int nRows = std::min(static_cast<int>(physicalHeight()), rows);

    std::size_t channels = 0;
    // Written after a pixel's last channel. Two spaces set pixels apart from the single space
    // between channels; RGB8 uses one space throughout.
    const char* lastSeparator = "  ";
    switch (ePixelFormat_) {
    case PIXEL_FORMAT_RGBA32F:
    case PIXEL_FORMAT_RGBA8:
        channels = 4;
        break;
    case PIXEL_FORMAT_RGB32F:
        channels = 3;
        break;
    case PIXEL_FORMAT_RGB8:
        channels = 3;
        lastSeparator = " ";
        break;
    default:
        os << "Image format not handled\n";
        return;
    }
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(2);

    const bool isFloatFormat = ePixelFormat_ == PIXEL_FORMAT_RGBA32F || ePixelFormat_ == PIXEL_FORMAT_RGB32F;
    for (int r = 0; r < nRows; ++r) {
        for (int c = 0; c < nColumns; ++c) {
            // Index of the pixel's first channel, counted in channels and not bytes. With a
            // physical width of 10 and 4 channels, row 2, column 3 gives (2 x 10 + 3) x 4 = 92.
            const std::size_t element = (std::size_t(r) * physicalWidth() + std::size_t(c)) * channels;
            for (std::size_t k = 0; k < channels; ++k) {
                // Bytes are widened to unsigned because a stream prints an unsigned char as a
                // character, not as a number.
                if (isFloatFormat)
                    os << reinterpret_cast<const float*>(pixels())[element + k];
                else
                    os << static_cast<unsigned>(pixels()[element + k]);
                os << (k + 1 == channels ? lastSeparator : " ");
            }
        }
        os << "\n";
    }
}

void ImageCPU::writeImageData(std::ostream& os) const
{
    writeImageData(os, static_cast<int>(physicalWidth()), static_cast<int>(physicalHeight()));
}

void ImageCPU::writeFull(std::ostream& os) const
{
    doWrite(os);
    writeImageData(os);
}

// This and the typed accessors below reinterpret the same address, so the caller must match the
// type to pixelFormat() and step between rows by physicalWidth(). The result is null for an image
// without a buffer. For an owning image the pointer is invalid once the image is assigned to or
// destroyed.
PixelBGRA8* ImageCPU::pixels_BGRA8()
{
    return reinterpret_cast<PixelBGRA8*>(pPixels_);
}
const PixelBGRA8* ImageCPU::pixels_BGRA8() const
{
    return reinterpret_cast<const PixelBGRA8*>(pPixels_);
}
PixelBGR8* ImageCPU::pixels_BGR8()
{
    return reinterpret_cast<PixelBGR8*>(pPixels_);
}
const PixelBGR8* ImageCPU::pixels_BGR8() const
{
    return reinterpret_cast<const PixelBGR8*>(pPixels_);
}
PixelRGB16F* ImageCPU::pixels_RGB16F()
{
    return reinterpret_cast<PixelRGB16F*>(pPixels_);
}
const PixelRGB16F* ImageCPU::pixels_RGB16F() const
{
    return reinterpret_cast<const PixelRGB16F*>(pPixels_);
}
PixelRGBA16F* ImageCPU::pixels_RGBA16F()
{
    return reinterpret_cast<PixelRGBA16F*>(pPixels_);
}
const PixelRGBA16F* ImageCPU::pixels_RGBA16F() const
{
    return reinterpret_cast<const PixelRGBA16F*>(pPixels_);
}
PixelRGB32F* ImageCPU::pixels_RGB32F()
{
    return reinterpret_cast<PixelRGB32F*>(pPixels_);
}
const PixelRGB32F* ImageCPU::pixels_RGB32F() const
{
    return reinterpret_cast<const PixelRGB32F*>(pPixels_);
}
PixelRGBA32F* ImageCPU::pixels_RGBA32F()
{
    return reinterpret_cast<PixelRGBA32F*>(pPixels_);
}
const PixelRGBA32F* ImageCPU::pixels_RGBA32F() const
{
    return reinterpret_cast<const PixelRGBA32F*>(pPixels_);
}
PixelRGB8* ImageCPU::pixels_RGB8()
{
    return reinterpret_cast<PixelRGB8*>(pPixels_);
}
const PixelRGB8* ImageCPU::pixels_RGB8() const
{
    return reinterpret_cast<const PixelRGB8*>(pPixels_);
}
PixelRGBA8* ImageCPU::pixels_RGBA8()
{
    return reinterpret_cast<PixelRGBA8*>(pPixels_);
}
const PixelRGBA8* ImageCPU::pixels_RGBA8() const
{
    return reinterpret_cast<const PixelRGBA8*>(pPixels_);
}
PixelLuminance8* ImageCPU::pixels_Luminance8()
{
    return reinterpret_cast<PixelLuminance8*>(pPixels_);
}
const PixelLuminance8* ImageCPU::pixels_Luminance8() const
{
    return reinterpret_cast<const PixelLuminance8*>(pPixels_);
}
PixelLuminance32F* ImageCPU::pixels_Luminance32F()
{
    return reinterpret_cast<PixelLuminance32F*>(pPixels_);
}
const PixelLuminance32F* ImageCPU::pixels_Luminance32F() const
{
    return reinterpret_cast<const PixelLuminance32F*>(pPixels_);
}
PixelLuminanceAlpha8* ImageCPU::pixels_LuminanceAlpha8()
{
    return reinterpret_cast<PixelLuminanceAlpha8*>(pPixels_);
}
const PixelLuminanceAlpha8* ImageCPU::pixels_LuminanceAlpha8() const
{
    return reinterpret_cast<const PixelLuminanceAlpha8*>(pPixels_);
}
PixelLuminanceAlpha32F* ImageCPU::pixels_LuminanceAlpha32F()
{
    return reinterpret_cast<PixelLuminanceAlpha32F*>(pPixels_);
}
const PixelLuminanceAlpha32F* ImageCPU::pixels_LuminanceAlpha32F() const
{
    return reinterpret_cast<const PixelLuminanceAlpha32F*>(pPixels_);
}
// pixelSizeBytes has no answer for this format or for its variant with alpha, so init_stride
// throws and no image can be constructed with either. These accessors can therefore only view a
// buffer held under another format.
PixelLuminance16F* ImageCPU::pixels_Luminance16F()
{
    return reinterpret_cast<PixelLuminance16F*>(pPixels_);
}
const PixelLuminance16F* ImageCPU::pixels_Luminance16F() const
{
    return reinterpret_cast<const PixelLuminance16F*>(pPixels_);
}
PixelLuminanceAlpha16F* ImageCPU::pixels_LuminanceAlpha16F()
{
    return reinterpret_cast<PixelLuminanceAlpha16F*>(pPixels_);
}
const PixelLuminanceAlpha16F* ImageCPU::pixels_LuminanceAlpha16F() const
{
    return reinterpret_cast<const PixelLuminanceAlpha16F*>(pPixels_);
}
// The copy operations, the alignment test and the value dump reach the buffer through this virtual
// method, while the typed accessors read pPixels_ directly and would not follow an override.
unsigned char* ImageCPU::pixels()
{
    return pPixels_;
}
const unsigned char* ImageCPU::pixels() const
{
    return pPixels_;
}

} // namespace VLK
