// Arbitrary small images of every format through the pixel accessors and the
// text dumps: refused formats throw the documented exception and write nothing,
// accepted ones round-trip by the clamping and quantisation rules, and nothing
// outside the written pixel (or outside the buffer) changes. Positions outside
// the buffer and wrapped null buffers are refused.
#include "core/Exceptions.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ImageCPUReadAccessor.h"
#include "image_runtime/images/ImageCPUWriteAccessor.h"
#include "tests/fuzz/FuzzInput.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

using VLK::ImageCPU;
using VLKFuzz::Input;
using VLKFuzz::require;

// The formats both accessors must accept. The fuzz target uses this list as its model: outside it,
// an access has to end in InternalException and leave the storage unchanged.
bool isAccessorFormat(ImageCPU::tePixelFormat format)
{
    switch (format) {
    case ImageCPU::PIXEL_FORMAT_BGR8:
    case ImageCPU::PIXEL_FORMAT_BGRA8:
    case ImageCPU::PIXEL_FORMAT_RGB8:
    case ImageCPU::PIXEL_FORMAT_RGBA8:
    case ImageCPU::PIXEL_FORMAT_RGB32F:
    case ImageCPU::PIXEL_FORMAT_RGBA32F:
    case ImageCPU::PIXEL_FORMAT_RGB16F:
    case ImageCPU::PIXEL_FORMAT_RGBA16F:
        return true;
    default:
        return false;
    }
}

// NaN fails both comparisons and comes back as NaN, so callers have to deal with it themselves.
float clamped(float v)
{
    return v > 1.0f ? 1.0f : v < 0.0f ? 0.0f : v;
}

// Plain == would reject a NaN that was correctly kept, since NaN is unequal to itself.
bool sameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

constexpr std::size_t kGuard = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in { data, size };
    const auto format = static_cast<ImageCPU::tePixelFormat>(1 + in.take<std::uint8_t>() % 19);
    const std::size_t width = in.take<std::uint8_t>() % 9;
    const std::size_t height = in.take<std::uint8_t>() % 9;
    // Up to four padding pixels follow each row, so a row step computed from width instead of
    // physicalWidth would land on the wrong bytes and break the checks below.
    const std::size_t physicalWidth = width + in.take<std::uint8_t>() % 5;
    const int offsetX = in.take<std::int16_t>();
    const int offsetY = in.take<std::int16_t>();

    std::size_t pixelBytes = 0;
    try {
        pixelBytes = VLK::pixelSizeBytes(format);
    } catch (const VLK::InternalException&) {
        return 0; // such an image cannot be made at all
    }
    const std::size_t bufferBytes = pixelBytes * physicalWidth * height;
    // The pixel bytes sit between two guards of kGuard bytes filled with 0xA5. The guards are
    // compared after each write and once more at the end, so a stray write close to the buffer
    // shows up.
    std::vector<std::uint8_t> storage(bufferBytes + 2 * kGuard, 0xA5);
    for (std::size_t n = 0; n < bufferBytes; ++n)
        storage[kGuard + n] = in.take<std::uint8_t>();
    ImageCPU image(format, storage.data() + kGuard, width, height, VLK::PixelExtentInWorldSpace(1, 1), offsetX, offsetY,
        physicalWidth, height);

    VLK::ImageCPUReadAccessor reader(image);
    VLK::ImageCPUWriteAccessor writer(image);
    require(reader.width() == width && writer.height() == height && reader.physicalWidth() == physicalWidth);

    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const int px = offsetX + int(x);
            const int py = offsetY + int(y);
            const std::vector<std::uint8_t> before = storage;
            const VLK::float4 value(in.take<float>(), in.take<float>(), in.take<float>(), in.take<float>());
            // For a refused format only the write is tried here. The flag is set only by the
            // expected message, so the same exception type with another text also breaks the rule.
            if (!isAccessorFormat(format)) {
                bool refused = false;
                try {
                    writer.writeRGBAFloatPixel4At(value, px, py);
                } catch (const VLK::InternalException& e) {
                    refused = e.message() == "Invalid input image type";
                }
                require(refused && storage == before);
                continue;
            }
            const VLK::float4 original = reader.getRGBAFloat4PixelAt(px, py);
            if (VLK::channelSizeBits(format) == 8)
                for (int c = 0; c < 4; ++c)
                    require(original[c] >= 0.0f && original[c] <= 1.0f);

            writer.writeRGBAFloatPixel4At(value, px, py);
            const VLK::float4 back = reader.getRGBAFloat4PixelAt(px, py);
            // The alpha formats are listed by hand so that the expectation does not depend on the
            // library's own channel count.
            const bool hasAlpha = format == ImageCPU::PIXEL_FORMAT_BGRA8 || format == ImageCPU::PIXEL_FORMAT_RGBA8
                || format == ImageCPU::PIXEL_FORMAT_RGBA32F || format == ImageCPU::PIXEL_FORMAT_RGBA16F;
            const int channels = hasAlpha ? 4 : 3;
            for (int c = 0; c < channels; ++c) {
                const float expected = clamped(value[c]);
                if (VLK::channelSizeBits(format) == 8) {
                    // Eight-bit channels truncate instead of rounding: 0.5 becomes 127.5, is
                    // stored as 127 and reads back as 127 / 255. NaN is stored as 0, because it
                    // has no integer value.
                    const float stored = std::isnan(expected) ? 0.0f : std::trunc(expected * 255.0f);
                    require(back[c] == stored / 255.0f);
                } else if (VLK::channelSizeBits(format) == 16) {
                    // The expected value goes through half once, so precision lost in 16 bits is
                    // allowed but nothing beyond that. The clamp comes first, so 2.0 reads back as
                    // 1.0.
                    require(sameFloat(back[c], float(VLK::half(expected))));
                } else {
                    require(sameFloat(back[c], expected));
                }
            }
            if (channels == 3)
                require(back[3] == 1.0f);
            // Only the bytes of this pixel may have changed.
            const std::size_t first = kGuard + (y * physicalWidth + x) * pixelBytes;
            // With physicalWidth 5 and 4 bytes per pixel, pixel (2, 1) is number 7 and starts at
            // 32 + 28 = 60, so only bytes 60 to 63 may differ. The loop covers padding and guards
            // too.
            for (std::size_t n = 0; n < storage.size(); ++n)
                if (n < first || n >= first + pixelBytes)
                    require(storage[n] == before[n]);
        }
    }

    std::ostringstream text;
    text << image;
    // The two numbers reach 15 while the image has at most 8 columns and rows, so the dump is also
    // asked for more than the image holds.
    image.writeImageData(text, in.take<std::uint8_t>() % 16, in.take<std::uint8_t>() % 16);
    image.writeFull(text);
    require(!text.str().empty());

    // Any position at all: a refused format is reported first, wherever the
    // position lies; otherwise outside the physical buffer both accessors
    // refuse the position before touching memory, and inside it they work.
    const int probeX = in.take<std::int32_t>();
    const int probeY = in.take<std::int32_t>();
    // The difference is taken in 64 bits because a probe near the int limits minus an offset could
    // overflow an int.
    const std::int64_t column = std::int64_t(probeX) - offsetX;
    const std::int64_t row = std::int64_t(probeY) - offsetY;
    // Padding columns count as inside: the accessors are held to the physical width here, not to
    // the logical one.
    const bool inside = column >= 0 && column < std::int64_t(physicalWidth) && row >= 0 && row < std::int64_t(height);
    const std::vector<std::uint8_t> beforeProbe = storage;
    int refusals = 0;
    bool refusedFormat = false;
    try {
        reader.getRGBAFloat4PixelAt(probeX, probeY);
    } catch (const VLK::ParameterException&) {
        ++refusals;
    } catch (const VLK::InternalException&) {
        refusedFormat = true;
    }
    try {
        writer.writeRGBAFloatPixel4At(VLK::float4(0.5f), probeX, probeY);
    } catch (const VLK::ParameterException&) {
        ++refusals;
    } catch (const VLK::InternalException&) {
        refusedFormat = true;
    }
    // Both accessors must agree, so one refusal alone breaks the rule. A refused format gives 0
    // position refusals even for an outside position, as it has to be reported as
    // InternalException first.
    require(refusals == (inside || !isAccessorFormat(format) ? 0 : 2));
    require(refusedFormat == !isAccessorFormat(format));
    // An accepted write inside the buffer stores 0.5 and may change bytes, so the comparison is
    // limited to the cases where nothing may be written.
    if (!inside || !isAccessorFormat(format))
        require(storage == beforeProbe);

    // A wrapped null buffer is refused unless the image holds no bytes.
    if (in.take<std::uint8_t>() % 2 == 1) {
        bool refused = false;
        try {
            const ImageCPU wrapsNothing(format, nullptr, width, height, VLK::PixelExtentInWorldSpace(1, 1), offsetX,
                offsetY, physicalWidth, height);
            std::ostringstream dump;
            wrapsNothing.writeFull(dump);
            const ImageCPU copy(wrapsNothing);
            require(copy.sizeInBytes() == 0);
        } catch (const VLK::ParameterException&) {
            refused = true;
        }
        // What counts is the physical size: width 0 with physicalWidth 3 and height 2 still has
        // bytes, so null must be refused there. With height 0 the image has to be constructed,
        // dumped and copied without an exception.
        require(refused == (bufferBytes != 0));
    }
    for (std::size_t n = 0; n < kGuard; ++n)
        require(storage[n] == 0xA5 && storage[storage.size() - 1 - n] == 0xA5);
    return 0;
}
