// Region conversions into and out of the 32F layout with arbitrary formats,
// sizes, offsets, physical sizes, regions and buffer alignments, on every row
// path. Each call either throws one of the library's exceptions and leaves both
// images byte for byte as they were (canaries around and inside the buffers),
// or writes exactly what a plain scalar model of the conversion rules gives,
// and nothing outside the region. Whole images placed just below the int limit
// either round-trip or are refused.
#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "core/Memory.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "image_runtime/internal/conversion/RowConversion.h"
#include "tests/fuzz/FuzzInput.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

using VLK::ImageCPU;
using VLKFuzz::Input;
using VLKFuzz::require;
using Format = ImageCPU::tePixelFormat;

constexpr std::size_t kGuard = 64;

// The model's view of format facts: 0 where the library has no answer.
std::size_t channelsOf(Format f)
{
    try {
        return VLK::nChannels(f);
    } catch (const VLK::InternalException&) {
        return 0;
    }
}
// Zero for an unknown format lets the model of accepted calls treat it as a refusal instead of
// ending the run with an exception.
std::size_t bitsOf(Format f)
{
    try {
        return VLK::channelSizeBits(f);
    } catch (const VLK::InternalException&) {
        return 0;
    }
}

// An image wrapping a buffer placed at a chosen byte offset from a 64-byte
// boundary, with guard bytes on both sides.
struct WrappedImage {
    std::vector<std::uint8_t> oStorage;
    std::size_t nStart = 0;
    std::size_t nBytes = 0;
    std::optional<ImageCPU> oImage;

    WrappedImage(Input& in, Format format, bool floatSide)
    {
        const int width = in.between(0, 40);
        const int height = in.between(0, 5);
        // The physical size may be smaller than the logical one, so regions occur that fit the
        // image's bounds but not its buffer. The library has to refuse those.
        const int physicalWidth = std::max(1, width + in.between(-2, 9));
        const int physicalHeight = std::max(0, height + in.between(-1, 2));
        // At least 1, because bitsOf() gives 0 for some formats and the misalignment below divides
        // by this value.
        const std::size_t channelBytes = std::max<std::size_t>(1, bitsOf(format) / 8);
        // Integer sides may start at any multiple of their channel size; float
        // sides at any multiple of 4, so every head length occurs.
        const std::size_t misalignment = (in.take<std::uint8_t>() % 64) / channelBytes * channelBytes;
        const std::size_t pixelBytes = VLK::pixelSizeBytes(format);
        nBytes = pixelBytes * std::size_t(physicalWidth) * std::size_t(physicalHeight);
        // Rounding up to 64 adds at most 63 bytes and the misalignment at most 63 more. Together
        // that is less than the 128 bytes allowed beyond the front guard, so the image's bytes
        // stay inside oStorage.
        oStorage.assign(nBytes + 2 * kGuard + 64, 0xA5);
        const auto base = reinterpret_cast<std::uintptr_t>(oStorage.data()) + kGuard;
        nStart = (VLK::roundUpToMultiple(base, 64) - reinterpret_cast<std::uintptr_t>(oStorage.data())) + misalignment;
        for (std::size_t n = 0; n < nBytes; ++n)
            oStorage[nStart + n] = in.take<std::uint8_t>();
        if (floatSide && bitsOf(format) == 32 && in.take<std::uint8_t>() % 4 == 0) {
            // Special values: zeros, infinities, NaN, denormals and rounding ties.
            static const float kSpecial[] = { 0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-40f, 0.5f / 255.0f,
                1.5f / 255.0f, 0.5f / 32768.0f, 1.0f, 1.0f + 1e-7f, 2.0f, -0.3f, 3e9f };
            // Each float is overwritten with one of the 14 entries, so rounding, clamping and NaN
            // handling are met far more often than random bits would reach them.
            for (std::size_t n = 0; n + 4 <= nBytes; n += 4)
                std::memcpy(&oStorage[nStart + n], &kSpecial[in.take<std::uint8_t>() % 14], 4);
        }
        oImage.emplace(format, oStorage.data() + nStart, std::size_t(width), std::size_t(height),
            VLK::PixelExtentInWorldSpace(1, 1), in.between(-3, 3), in.between(-3, 3), std::size_t(physicalWidth),
            std::size_t(physicalHeight));
    }
};

// Counts the channel values, not pixels, before the first 16-byte boundary, where the four-wide
// body begins. An address 4 past a boundary gives (16 - 4) / 4 = 3, and an aligned one gives 4 % 4
// = 0. A shorter row is all head.
std::size_t headLength(const void* floatRow, std::size_t count)
{
    const std::size_t head = ((16 - reinterpret_cast<std::uintptr_t>(floatRow) % 16) / 4) % 4;
    return head < count ? head : count;
}

// For 8 bits the body multiplies by the reciprocal while head and tail divide, which can differ in
// the last bit; the final comparison is exact, so the model keeps both forms. For 16 bits 1 /
// 32768 is exact and one formula serves.
float toFloat(std::uint32_t v, std::size_t bits, bool body)
{
    if (bits == 8)
        return body ? float(v) * (1.0f / 255.0f) : float(v) / 255.0f;
    return float(v) * (1.0f / 32768.0f);
}

std::uint32_t fromFloat(float f, std::size_t bits, bool body)
{
    if (std::isnan(f))
        return 0;
    if (bits == 8) {
        // nearbyint follows the current rounding mode, by default ties to even: 0.5 becomes 0 and
        // 1.5 becomes 2. The range test comes before the cast because infinities and large values
        // do not fit an integer.
        const float r = std::nearbyint(f * 255.0f);
        return r <= 0.0f ? 0u : r >= 255.0f ? 255u : std::uint32_t(r);
    }
    if (!body) {
        const float c = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
        // Head and tail round halves up, while the body rounds them to even. For f = 0.5 / 32768
        // this line gives 1 and the body gives 0, so the result depends on the position in the
        // row.
        return std::uint32_t(std::floor(c * 32768.0f + 0.5f));
    }
    float x = f * 32768.0f;
    x = x < 32768.0f ? x : 32768.0f;
    x = x > 0.0f ? x : 0.0f;
    return std::uint32_t(std::nearbyint(x));
}

// Tests the region against the logical bounds of both images. A negative offset wraps as
// std::size_t but the sum wraps back: -3 + 10 gives 7. Empty regions must pass this test as well.
bool regionInsideBounds(const ImageCPU& in, const ImageCPU& out, int bx, int ex, int by, int ey)
{
    return bx >= in.offsetX() && ex <= int(std::size_t(in.offsetX()) + in.width()) && bx >= out.offsetX()
        && ex <= int(std::size_t(out.offsetX()) + out.width()) && by >= in.offsetY()
        && ey <= int(std::size_t(in.offsetY()) + in.height()) && by >= out.offsetY()
        && ey <= int(std::size_t(out.offsetY()) + out.height());
}

// Only the far edges need a test, since regionInsideBounds() has already put the near ones at or
// after the offsets.
bool insidePhysical(const ImageCPU& image, int ex, int ey)
{
    return ex - image.offsetX() <= int(image.physicalWidth()) && ey - image.offsetY() <= int(image.physicalHeight());
}

// An image placed just below INT_MAX through the allocating conversions:
// either its columns end within the int range and every byte survives the
// round trip, or both directions refuse it with ParameterException.
void wholeImagesNearTheIntLimit(Input& in)
{
    if (in.take<std::uint8_t>() % 2 == 0)
        return;
    const int offsetX = std::numeric_limits<int>::max() - in.between(0, 40);
    const int offsetY = in.between(-3, 3);
    const int width = in.between(0, 40);
    const int height = in.between(0, 3);
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    for (std::uint8_t& byte : bytes)
        byte = in.take<std::uint8_t>();
    const ImageCPU image(ImageCPU::PIXEL_FORMAT_RGBA8, bytes.data(), std::size_t(width), std::size_t(height),
        VLK::PixelExtentInWorldSpace(1, 1), offsetX, offsetY, 0, 0);
    // Added in 64 bits because the int sum is what may overflow. With offsetX 10 below the limit,
    // width 10 still fits and width 11 does not.
    const bool fits = std::int64_t(offsetX) + width <= std::numeric_limits<int>::max();
    using ImagePtr = std::unique_ptr<ImageCPU, VLK::VLKDeleter<ImageCPU>>;
    // The conversion hands the new image to the caller, who must free it with VLKDeleter. After a
    // throw layout stays null, and that is how refusal is recognised.
    ImagePtr layout;
    try {
        layout.reset(VLK::ImageRuntime::convertImageToSIMDOptimized32FFormat(image));
    } catch (const VLK::ParameterException&) {
    }
    require((layout != nullptr) == fits);
    if (!fits)
        return;
    std::vector<std::uint8_t> back(bytes.size(), 0xA5);
    ImageCPU output(ImageCPU::PIXEL_FORMAT_RGBA8, back.data(), std::size_t(width), std::size_t(height),
        VLK::PixelExtentInWorldSpace(1, 1), offsetX, offsetY, 0, 0);
    VLK::ImageRuntime::convertImageFromSIMDOptimized32FFormat(*layout, &output);
    // Eight-bit values survive exactly, because v / 255 scaled back by 255 rounds to v again.
    require(back == bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in { data, size };
    const bool toLayout = in.take<std::uint8_t>() % 2 == 0;
    static const Format kFloatFormats[] = { ImageCPU::PIXEL_FORMAT_LUMINANCE32F,
        ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F, ImageCPU::PIXEL_FORMAT_RGB32F, ImageCPU::PIXEL_FORMAT_RGBA32F };
    // Mostly matching channel counts, sometimes any constructible format on either side.
    const Format other = Format(1 + in.take<std::uint8_t>() % 16);
    // The order of kFloatFormats matters: entry k has k + 1 channels, which the lookup by
    // channelsOf(other) - 1 relies on.
    Format floatFormat = kFloatFormats[in.take<std::uint8_t>() % 4];
    const std::uint8_t pick = in.take<std::uint8_t>();
    if (pick % 4 != 0 && channelsOf(other) != 0)
        floatFormat = kFloatFormats[channelsOf(other) - 1];
    else if (pick % 16 == 1)
        floatFormat = Format(1 + in.take<std::uint8_t>() % 16);
    const auto path = static_cast<VLK::ImageRuntime::RowConversion::teRowPath>(in.take<std::uint8_t>() % 3);
    // A row path that cannot be activated ends the input. Otherwise the setting applies to every
    // conversion below, including the whole-image ones.
    if (!VLK::ImageRuntime::RowConversion::setActiveRowPath(path))
        return 0;

    WrappedImage source(in, toLayout ? other : floatFormat, !toLayout);
    WrappedImage target(in, toLayout ? floatFormat : other, toLayout);
    const ImageCPU& a = *source.oImage;
    ImageCPU& b = *target.oImage;
    // The region starts between one before and six past the smaller offset, and its extents may be
    // -1 or 0. Regions that are inside, partly outside, and empty all occur.
    const int bx = std::min(a.offsetX(), b.offsetX()) + in.between(-1, 6);
    const int ex = bx + in.between(-1, 40);
    const int by = std::min(a.offsetY(), b.offsetY()) + in.between(-1, 3);
    const int ey = by + in.between(-1, 5);

    const std::vector<std::uint8_t> sourceBefore = source.oStorage;
    const std::vector<std::uint8_t> targetBefore = target.oStorage;

    // The model of which calls are accepted.
    const std::size_t n = channelsOf(a.pixelFormat());
    const Format floatSide = toLayout ? b.pixelFormat() : a.pixelFormat();
    const Format integerSide = toLayout ? a.pixelFormat() : b.pixelFormat();
    const bool empty = ex <= bx || ey <= by;
    // An empty region is excused from the physical size only. Formats, channel counts and logical
    // bounds still have to match, or the call must throw.
    bool accepted = regionInsideBounds(a, b, bx, ex, by, ey) && n != 0 && n == channelsOf(b.pixelFormat())
        && bitsOf(floatSide) == 32 && VLK::isFloat(floatSide) && bitsOf(integerSide) != 0
        && (empty || (insidePhysical(a, ex, ey) && insidePhysical(b, ex, ey)));
    if (toLayout)
        accepted = accepted && int(b.physicalWidth()) >= VLK::incrementToBoundary(int(b.width()), 4)
            && VLK::isAligned(b.pixels(), 16);

    bool threw = false;
    // Only LogicalException counts as a refusal; an exception of another kind leaves the target
    // function and stops the fuzzer.
    try {
        if (toLayout)
            VLK::ImageRuntime::convertImageToSIMDOptimized32FFormat(a, &b, bx, ex, by, ey);
        else
            VLK::ImageRuntime::convertImageFromSIMDOptimized32FFormat(a, &b, bx, ex, by, ey);
    } catch (const VLK::LogicalException&) {
        threw = true;
    }

    require(source.oStorage == sourceBefore);
    require(threw == !accepted);
    wholeImagesNearTheIntLimit(in);
    // Wrong and empty calls share one rule: the whole target storage, guards included, must equal
    // its earlier copy.
    if (threw || empty) {
        require(target.oStorage == targetBefore);
        return 0;
    }

    // Build the expected target bytes from the model, row by row.
    std::vector<std::uint8_t> expected = targetBefore;
    const std::size_t bits = bitsOf(integerSide);
    const std::size_t count = std::size_t(ex - bx) * n;
    for (int y = by; y < ey; ++y) {
        // Indices count channel values, with rows stepping by the physical width. For row 2,
        // physical width 10, column 2 and 3 channels this is (2 * 10 + 2) * 3 = 66.
        const std::size_t srcElement
            = (std::size_t(y - a.offsetY()) * a.physicalWidth() + std::size_t(bx - a.offsetX())) * n;
        const std::size_t dstElement
            = (std::size_t(y - b.offsetY()) * b.physicalWidth() + std::size_t(bx - b.offsetX())) * n;
        const std::size_t srcBytes = toLayout ? std::max<std::size_t>(1, bits / 8) : 4;
        const std::size_t dstBytes = toLayout ? 4 : std::max<std::size_t>(1, bits / 8);
        const std::uint8_t* src = sourceBefore.data() + source.nStart + srcElement * srcBytes;
        std::uint8_t* dst = expected.data() + target.nStart + dstElement * dstBytes;
        // The address comes from the real image, not from the expected copy, because the alignment
        // of the library's own float row decides where its body starts.
        const void* floatRow = toLayout ? static_cast<const void*>(b.pixels() + dstElement * 4)
                                        : static_cast<const void*>(a.pixels() + srcElement * 4);
        const std::size_t head = headLength(floatRow, count);
        // With 10 values and a head of 3, the body covers 3 to 6 and the tail 7 to 9. Head and
        // tail use the scalar rules.
        const std::size_t bodyEnd = head + (count - head) / 4 * 4;
        for (std::size_t k = 0; k < count; ++k) {
            const bool body = k >= head && k < bodyEnd;
            // Floats on both sides are copied as bytes, so out-of-range values and NaN bits must
            // arrive unchanged.
            if (bits == 32) {
                std::memcpy(dst + 4 * k, src + 4 * k, 4);
            } else if (toLayout) {
                std::uint32_t v = 0;
                std::memcpy(&v, src + k * srcBytes, srcBytes);
                const float f = toFloat(v, bits, body);
                std::memcpy(dst + 4 * k, &f, 4);
            } else {
                float f;
                std::memcpy(&f, src + 4 * k, 4);
                const std::uint32_t v = fromFloat(f, bits, body);
                std::memcpy(dst + k * dstBytes, &v, dstBytes);
            }
        }
    }
    // The comparison spans the whole storage, so writes into row padding, rows outside the region
    // or the guards fail as well.
    require(target.oStorage == expected);
    return 0;
}
