/*
 * Converts single pixels between eight buffer formats and float RGBA. A caller first has the
 * format checked, then turns a pixel-space position into a buffer index with pixelIndexInBuffer,
 * and passes that index to the read or write function. Those two do no bounds check of their own,
 * so the index must come from a checked position. Reading keeps float values as stored, while
 * writing clamps every component to 0 to 1.
 */
#include "image_runtime/internal/images/ImageCPUUtils.h"

#include "core/Exceptions.h"
#include "core/Half.h"
#include "image_runtime/internal/FailureTexts.h"

#include <cmath>
#include <sstream>

namespace VLK {

namespace {

using namespace FailureTexts::ImageCPUUtilsUnit;

// Being noreturn, it lets the switch in readRGBAFloat4Pixel end without a return value. The line
// is passed in so that the error points to the switch that refused the format.
[[noreturn]] void invalidFormat(int line)
{
    raise<InternalException>(kUnit, line, kInvalidInputType);
}

// The index counts whole pixels of type Pixel, so the type must match the image's format or the
// address will be wrong.
template <class Pixel> const Pixel& pixelAt(const ImageCPU& image, std::int64_t index)
{
    return reinterpret_cast<const Pixel*>(image.pixels())[index];
}

template <class Pixel> Pixel& pixelAt(ImageCPU& image, std::int64_t index)
{
    return reinterpret_cast<Pixel*>(image.pixels())[index];
}

// Dividing by 255 and not 256 makes the largest byte exactly 1; 51 becomes 0.2.
float fromByte(unsigned char v)
{
    return float(v) / 255.0f;
}

// NaN fails both comparisons and is kept; the byte conversion handles it.
float clamp01(float v)
{
    return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v);
}

// Expects a clamped component. Converting NaN to an integer is undefined, so it
// stores 0, the value of the clamp's lower bound.
unsigned char toByte(float v)
{
    // The cast truncates: 0.5 gives 127.5 and stores 127, which reads back as about 0.498. An
    // unclamped value such as 2.0 would give 510, which does not fit in a byte, and that
    // conversion is undefined.
    return std::isnan(v) ? 0 : static_cast<unsigned char>(v * 255.0f);
}

} // namespace

// The list has to agree with the cases of the read and write switches below; a format accepted
// only here would still throw there.
void requireAccessorFormat(const ImageCPU& image)
{
    switch (image.pixelFormat()) {
    case ImageCPU::PIXEL_FORMAT_BGR8:
    case ImageCPU::PIXEL_FORMAT_BGRA8:
    case ImageCPU::PIXEL_FORMAT_RGB8:
    case ImageCPU::PIXEL_FORMAT_RGBA8:
    case ImageCPU::PIXEL_FORMAT_RGB32F:
    case ImageCPU::PIXEL_FORMAT_RGBA32F:
    case ImageCPU::PIXEL_FORMAT_RGB16F:
    case ImageCPU::PIXEL_FORMAT_RGBA16F:
        return;
    default:
        invalidFormat(__LINE__);
    }
}

std::int64_t pixelIndexInBuffer(const ImageCPU& image, int x, int y, const char* operation)
{
    // Widened before subtracting, because the difference of two ints can overflow int: x =
    // 2147483647 with an offset of -1 gives 2147483648.
    const std::int64_t column = std::int64_t(x) - image.offsetX();
    const std::int64_t row = std::int64_t(y) - image.offsetY();
    const auto inside = [](std::int64_t value, std::size_t extent) {
        // The sign test goes first so that the cast to unsigned keeps the value.
        return value >= 0 && std::uint64_t(value) < std::uint64_t(extent);
    };
    // Compares with the physical size, so spare pixels are valid positions. With offset 10 and a
    // physical width of 128, x = 137 is column 127 and accepted, while 138 is refused.
    if (!inside(column, image.physicalWidth()) || !inside(row, image.physicalHeight())) {
        std::ostringstream message;
        message << operation << ": position (" << x << ", " << y << ") lies outside the " << image.physicalWidth()
                << " x " << image.physicalHeight() << " pixel buffer of the image at offset (" << image.offsetX()
                << ", " << image.offsetY() << ")";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    // With offset (10, 5) and a physical width of 128, position (12, 8) is column 2, row 3 and
    // gives 3 x 128 + 2 = 386.
    return row * std::int64_t(image.physicalWidth()) + column;
}

// Returns the channels in the order r, g, b, a whatever their order in memory, because each case
// reads the pixel's members by name. Float formats are not clamped, so a stored 2.5 is returned as
// 2.5.
float4 readRGBAFloat4Pixel(const ImageCPU& image, std::int64_t index)
{
    switch (image.pixelFormat()) {
    case ImageCPU::PIXEL_FORMAT_BGR8: {
        const auto& p = pixelAt<PixelBGR8>(image, index);
        return float4(fromByte(p.r), fromByte(p.g), fromByte(p.b), 1.0f);
    }
    case ImageCPU::PIXEL_FORMAT_BGRA8: {
        const auto& p = pixelAt<PixelBGRA8>(image, index);
        return float4(fromByte(p.r), fromByte(p.g), fromByte(p.b), fromByte(p.a));
    }
    case ImageCPU::PIXEL_FORMAT_RGB8: {
        const auto& p = pixelAt<PixelRGB8>(image, index);
        return float4(fromByte(p.r), fromByte(p.g), fromByte(p.b), 1.0f);
    }
    case ImageCPU::PIXEL_FORMAT_RGBA8: {
        const auto& p = pixelAt<PixelRGBA8>(image, index);
        return float4(fromByte(p.r), fromByte(p.g), fromByte(p.b), fromByte(p.a));
    }
    case ImageCPU::PIXEL_FORMAT_RGB32F: {
        const auto& p = pixelAt<PixelRGB32F>(image, index);
        return float4(p.r, p.g, p.b, 1.0f);
    }
    case ImageCPU::PIXEL_FORMAT_RGBA32F: {
        const auto& p = pixelAt<PixelRGBA32F>(image, index);
        return float4(p.r, p.g, p.b, p.a);
    }
    case ImageCPU::PIXEL_FORMAT_RGB16F: {
        const auto& p = pixelAt<PixelRGB16F>(image, index);
        return float4(float(p.r), float(p.g), float(p.b), 1.0f);
    }
    case ImageCPU::PIXEL_FORMAT_RGBA16F: {
        const auto& p = pixelAt<PixelRGBA16F>(image, index);
        return float4(float(p.r), float(p.g), float(p.b), float(p.a));
    }
    default:
        invalidFormat(__LINE__);
    }
}

// Clamping comes before the switch and so applies to float formats too: 2.5 is stored as 1.
// Reading a pixel and writing it back can therefore change it. A NaN component stays NaN in RGB32F
// and RGBA32F but becomes 0 in the 8-bit formats.
void writeRGBAFloat4Pixel(ImageCPU& image, std::int64_t index, float4 value)
{
    const float r = clamp01(value.x);
    const float g = clamp01(value.y);
    const float b = clamp01(value.z);
    const float a = clamp01(value.w);

    switch (image.pixelFormat()) {
    // The three-channel formats have nowhere to keep alpha, so it is dropped here and reads back
    // as 1.
    case ImageCPU::PIXEL_FORMAT_BGR8: {
        auto& p = pixelAt<PixelBGR8>(image, index);
        p.b = toByte(b);
        p.g = toByte(g);
        p.r = toByte(r);
        return;
    }
    case ImageCPU::PIXEL_FORMAT_BGRA8: {
        auto& p = pixelAt<PixelBGRA8>(image, index);
        p.b = toByte(b);
        p.g = toByte(g);
        p.r = toByte(r);
        p.a = toByte(a);
        return;
    }
    case ImageCPU::PIXEL_FORMAT_RGB8: {
        auto& p = pixelAt<PixelRGB8>(image, index);
        p.r = toByte(r);
        p.g = toByte(g);
        p.b = toByte(b);
        return;
    }
    case ImageCPU::PIXEL_FORMAT_RGBA8: {
        auto& p = pixelAt<PixelRGBA8>(image, index);
        p.r = toByte(r);
        p.g = toByte(g);
        p.b = toByte(b);
        p.a = toByte(a);
        return;
    }
    case ImageCPU::PIXEL_FORMAT_RGB32F: {
        auto& p = pixelAt<PixelRGB32F>(image, index);
        p.r = r;
        p.g = g;
        p.b = b;
        return;
    }
    case ImageCPU::PIXEL_FORMAT_RGBA32F: {
        auto& p = pixelAt<PixelRGBA32F>(image, index);
        p.r = r;
        p.g = g;
        p.b = b;
        p.a = a;
        return;
    }
    // The clamped floats are narrowed to half explicitly; reading widens them again with float().
    case ImageCPU::PIXEL_FORMAT_RGB16F: {
        auto& p = pixelAt<PixelRGB16F>(image, index);
        p.r = half(r);
        p.g = half(g);
        p.b = half(b);
        return;
    }
    case ImageCPU::PIXEL_FORMAT_RGBA16F: {
        auto& p = pixelAt<PixelRGBA16F>(image, index);
        p.r = half(r);
        p.g = half(g);
        p.b = half(b);
        p.a = half(a);
        return;
    }
    // No case has run at this point, so the buffer is unchanged when this throws.
    default:
        invalidFormat(__LINE__);
    }
}

} // namespace VLK
