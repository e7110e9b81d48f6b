/*
 * Writes float RGBA values into CPU images and compares the raw bytes of the buffer with expected
 * ones. Buffers are usually filled with a canary byte first, so both a missing store and a stray
 * store show up. One table drives the storage test for the eight accepted formats; further tests
 * cover NaN, a byte round trip through the read accessor, geometry queries, refused formats and
 * refused positions. Refusals are checked in two ways: the exception text must match, and the
 * buffer must still hold the canary.
 */
#include "image_runtime/images/ImageCPUWriteAccessor.h"

#include "core/Exceptions.h"
#include "core/Half.h"
#include "image_runtime/images/ImageCPUReadAccessor.h"
#include "tests/support/MemoryAccountingFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace VLK;

namespace {

using WriteAccessorTest = VLKTest::MemoryAccountingFixture;

// The kind fixes the channel width that loadChannel steps by: 1 byte, 4 bytes or 2 bytes.
enum ChannelKind { BYTE, FLOAT, HALF };

// 0xa5 is 165, a value that no byte row of the table below expects, so an unwritten channel cannot
// pass as a result.
constexpr unsigned char kCanary = 0xa5;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Channel c of the pixel as a float: bytes as their integer value.
float loadChannel(const unsigned char* pixel, ChannelKind kind, int c)
{
    if (kind == BYTE)
        return pixel[c];
    if (kind == FLOAT) {
        // Copying the bytes avoids reading a float through an unsigned char pointer, which would
        // break the aliasing rules and might be misaligned.
        float f;
        std::memcpy(&f, pixel + 4 * c, 4);
        return f;
    }
    // Widening a half to float is exact, so callers may compare the result with EXPECT_EQ.
    half h;
    std::memcpy(&h, pixel + 2 * c, 2);
    return float(h);
}

// One write and the channels it must leave in memory. Rows with three channels give three stored
// values; the fourth is zero-initialised and not compared, because the test stops at channels.
struct WriteCase {
    const char* name;
    ImageCPU::tePixelFormat format;
    ChannelKind kind;
    int channels;
    // Given in RGBA order for all formats. For BGR8, { 0.25, 0.75, 0.1 } must therefore arrive in
    // memory as 25, 191, 63.
    float4 value;
    float stored[4]; // memory order; bytes as integers
};

// Each format appears once with values to clamp and once with values in range. Half results that
// are not exact, such as 0.1, are expected as float(half(0.1f)), so that the rounding of the half
// type is part of the expectation.
const WriteCase kWriteCases[] = {
    // Out of range: clamped to [0, 1], alpha included; 0.5 x 255 truncates to 127.
    { "RGBA32F clamped", ImageCPU::PIXEL_FORMAT_RGBA32F, FLOAT, 4, { 2.0f, -1.0f, 0.5f, 1.5f }, { 1, 0, 0.5f, 1 } },
    { "RGB32F clamped", ImageCPU::PIXEL_FORMAT_RGB32F, FLOAT, 3, { 2.0f, -1.0f, 0.5f, 1.5f }, { 1, 0, 0.5f } },
    { "RGBA16F clamped", ImageCPU::PIXEL_FORMAT_RGBA16F, HALF, 4, { 2.0f, -1.0f, 0.5f, 1.5f }, { 1, 0, 0.5f, 1 } },
    { "RGB16F clamped", ImageCPU::PIXEL_FORMAT_RGB16F, HALF, 3, { 2.0f, -1.0f, 0.5f, 1.5f }, { 1, 0, 0.5f } },
    { "RGBA8 clamped", ImageCPU::PIXEL_FORMAT_RGBA8, BYTE, 4, { 2.0f, -1.0f, 0.5f, 1.5f }, { 255, 0, 127, 255 } },
    { "RGB8 clamped", ImageCPU::PIXEL_FORMAT_RGB8, BYTE, 3, { 2.0f, -1.0f, 0.5f, 1.5f }, { 255, 0, 127 } },
    { "BGRA8 clamped", ImageCPU::PIXEL_FORMAT_BGRA8, BYTE, 4, { 2.0f, -1.0f, 0.5f, 1.5f }, { 127, 0, 255, 255 } },
    { "BGR8 clamped", ImageCPU::PIXEL_FORMAT_BGR8, BYTE, 3, { 2.0f, -1.0f, 0.5f, 1.5f }, { 127, 0, 255 } },
    // In range: floats kept, halves rounded, bytes truncated toward zero
    // (63.75, 191.25, 25.5, 229.5 store 63, 191, 25, 229).
    { "RGBA32F", ImageCPU::PIXEL_FORMAT_RGBA32F, FLOAT, 4, { 0.25f, 0.75f, 0.1f, 0.9f }, { 0.25f, 0.75f, 0.1f, 0.9f } },
    { "RGB32F", ImageCPU::PIXEL_FORMAT_RGB32F, FLOAT, 3, { 0.25f, 0.75f, 0.1f, 0.9f }, { 0.25f, 0.75f, 0.1f } },
    { "RGBA16F", ImageCPU::PIXEL_FORMAT_RGBA16F, HALF, 4, { 0.25f, 0.75f, 0.1f, 0.9f },
        { 0.25f, 0.75f, float(half(0.1f)), float(half(0.9f)) } },
    { "RGB16F", ImageCPU::PIXEL_FORMAT_RGB16F, HALF, 3, { 0.25f, 0.75f, 0.1f, 0.9f },
        { 0.25f, 0.75f, float(half(0.1f)) } },
    { "RGBA8", ImageCPU::PIXEL_FORMAT_RGBA8, BYTE, 4, { 0.25f, 0.75f, 0.1f, 0.9f }, { 63, 191, 25, 229 } },
    { "RGB8", ImageCPU::PIXEL_FORMAT_RGB8, BYTE, 3, { 0.25f, 0.75f, 0.1f, 0.9f }, { 63, 191, 25 } },
    { "BGRA8", ImageCPU::PIXEL_FORMAT_BGRA8, BYTE, 4, { 0.25f, 0.75f, 0.1f, 0.9f }, { 25, 191, 63, 229 } },
    { "BGR8", ImageCPU::PIXEL_FORMAT_BGR8, BYTE, 3, { 0.25f, 0.75f, 0.1f, 0.9f }, { 25, 191, 63 } },
};

// The logical width 3 differs from the physical row of 4 pixels on purpose. Stepping rows by the
// logical width would put (101, 51) at element 1 * 3 + 1 = 4, and both the channel check and the
// canary check would fail.
TEST_F(WriteAccessorTest, StoresEachFormatAtItsPixelSpacePositionOnly)
{
    for (const auto& tc : kWriteCases) {
        SCOPED_TRACE(tc.name);
        // 3 x 2 pixels at (100, 50) in rows of 4 pixels, 3 rows; (101, 51) is element 5.
        ImageCPU image(tc.format, 3, 2, PixelExtentInWorldSpace(1.0f, 1.0f), 100, 50, 4, 3);
        std::memset(image.pixels(), kCanary, image.sizeInBytes());
        ImageCPUWriteAccessor accessor(image);
        accessor.writeRGBAFloatPixel4At(tc.value, 101, 51);

        const std::size_t pixelBytes = pixelSizeBytes(tc.format);
        // (51 - 50) * 4 + (101 - 100) = 5, so the pixel starts at byte 15 for RGB8 and at byte 80
        // for RGBA32F.
        const unsigned char* written = image.pixels() + 5 * pixelBytes;
        for (int c = 0; c < tc.channels; ++c)
            EXPECT_EQ(loadChannel(written, tc.kind, c), tc.stored[c]) << "channel " << c;
        for (std::size_t b = 0; b < image.sizeInBytes(); ++b) {
            // For RGB8 the bytes 15 to 17 are skipped, while 14 and 18 must still be canaries.
            // This catches a fourth channel written to a three-channel pixel.
            if (b < 5 * pixelBytes || b >= 6 * pixelBytes) {
                // ASSERT ends the whole test at the first stray byte, which avoids one failure
                // message for every following byte.
                ASSERT_EQ(image.pixels()[b], kCanary) << "byte " << b << " outside the written pixel";
            }
        }
    }
}

TEST_F(WriteAccessorTest, NaNStoresZeroInByteChannelsAndStaysNaNInFloatChannels)
{
    // The ordinary 0.5 sits in green, which is index 1 in RGBA as well as BGRA order, so one set
    // of expectations serves both byte formats.
    const float4 value(kNaN, 0.5f, kNaN, kNaN);
    for (const auto format : { ImageCPU::PIXEL_FORMAT_RGBA8, ImageCPU::PIXEL_FORMAT_BGRA8 }) {
        SCOPED_TRACE(format);
        ImageCPU image(format, 1, 1, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
        // Zero is the expected result for NaN, so the buffer must start as something else;
        // otherwise a skipped store would look right.
        std::memset(image.pixels(), kCanary, image.sizeInBytes());
        ImageCPUWriteAccessor(image).writeRGBAFloatPixel4At(value, 0, 0);
        EXPECT_EQ(image.pixels()[0], 0);
        // 0.5 * 255 = 127.5 is truncated to 127, which shows that the NaN neighbours do not
        // disturb an ordinary channel.
        EXPECT_EQ(image.pixels()[1], 127);
        EXPECT_EQ(image.pixels()[2], 0);
        EXPECT_EQ(image.pixels()[3], 0);
    }
    ImageCPU image(ImageCPU::PIXEL_FORMAT_RGBA32F, 1, 1, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
    ImageCPUWriteAccessor(image).writeRGBAFloatPixel4At(value, 0, 0);
    const PixelRGBA32F& p = image.pixels_RGBA32F()[0];
    // NaN is unequal to itself, so it has to be tested with isnan and not with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(p.r));
    EXPECT_EQ(p.g, 0.5f);
    EXPECT_TRUE(std::isnan(p.a));
}

// Reading a byte and writing the read value back must store the same byte,
// for every value in every channel.
TEST_F(WriteAccessorTest, EveryByteValueSurvivesReadAndWriteBack)
{
    const ImageCPU::tePixelFormat kByteFormats[] = { ImageCPU::PIXEL_FORMAT_BGR8, ImageCPU::PIXEL_FORMAT_BGRA8,
        ImageCPU::PIXEL_FORMAT_RGB8, ImageCPU::PIXEL_FORMAT_RGBA8 };
    for (const auto format : kByteFormats) {
        SCOPED_TRACE(format);
        // These formats use one byte per channel, so the channel count is also the pixel size in
        // bytes.
        const std::size_t channels = nChannels(format);
        ImageCPU source(format, 256, 1, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
        // The offset of 64 per channel makes the channels of a pixel differ, so a swap of red and
        // blue on one side would be noticed. The cast wraps at 256: pixel 200 stores 200 + 64 =
        // 264 as 8 in channel 1. Over 256 pixels each channel takes all byte values.
        for (std::size_t v = 0; v < 256; ++v)
            for (std::size_t c = 0; c < channels; ++c)
                source.pixels()[v * channels + c] = static_cast<unsigned char>(v + 64 * c);
        ImageCPU target(format, 256, 1, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
        // No source pixel holds the canary in all of its channels, so a pixel that was never
        // written still makes the final comparison fail.
        std::memset(target.pixels(), kCanary, target.sizeInBytes());

        ImageCPUReadAccessor reader(source);
        ImageCPUWriteAccessor writer(target);
        // The writer truncates, so a read value even slightly too small for byte n would come back
        // as n - 1.
        for (int x = 0; x < 256; ++x)
            writer.writeRGBAFloatPixel4At(reader.getRGBAFloat4PixelAt(x, 0), x, 0);
        EXPECT_EQ(std::memcmp(source.pixels(), target.pixels(), source.sizeInBytes()), 0);
    }
}

TEST_F(WriteAccessorTest, AnswersGeometryFromTheImageThroughTheSharedBase)
{
    ImageCPU image(ImageCPU::PIXEL_FORMAT_RGB8, 6, 2, PixelExtentInWorldSpace(1.0f, 1.0f), 4, -3, 0, 0);
    ImageCPUWriteAccessor accessor(image);
    // The queries go through a base reference, so they use what the accessors have in common and
    // not something specific to writing.
    ImageAccessorBase& base = accessor;
    EXPECT_EQ(base.width(), 6u);
    EXPECT_EQ(base.height(), 2u);
    EXPECT_EQ(base.offsetX(), 4);
    EXPECT_EQ(base.offsetY(), -3);
    // The physical size was passed as 0, and the row length is then the logical width.
    EXPECT_EQ(base.physicalWidth(), 6u);
}

TEST_F(WriteAccessorTest, RefusesEveryOtherFormatAndWritesNothing)
{
    const ImageCPU::tePixelFormat kRefused[] = { ImageCPU::PIXEL_FORMAT_RGB16, ImageCPU::PIXEL_FORMAT_RGBA16,
        ImageCPU::PIXEL_FORMAT_LUMINANCE8, ImageCPU::PIXEL_FORMAT_LUMINANCE16, ImageCPU::PIXEL_FORMAT_LUMINANCE32F,
        ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16,
        ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F };
    for (const auto format : kRefused) {
        SCOPED_TRACE(format);
        ImageCPU image(format, 2, 2, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
        std::memset(image.pixels(), kCanary, image.sizeInBytes());
        ImageCPUWriteAccessor accessor(image);
        // (1, 1) lies inside the 2 x 2 image, so the format is the sole ground for refusal here.
        EXPECT_EQ(
            VLKTest::thrownMessage<InternalException>(
                [&] { accessor.writeRGBAFloatPixel4At(float4(0.5f), 1, 1); }, "image_runtime/images/ImageCPUUtils"),
            "Invalid input image type");
        const std::vector<unsigned char> untouched(image.sizeInBytes(), kCanary);
        EXPECT_EQ(std::memcmp(image.pixels(), untouched.data(), untouched.size()), 0);
    }
    // The format is checked before the position: an image without format (and
    // without buffer) reports its format, not a position outside its buffer.
    ImageCPU undefined;
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>(
                  [&] { ImageCPUWriteAccessor(undefined).writeRGBAFloatPixel4At(float4(0.5f), 0, 0); },
                  "image_runtime/images/ImageCPUUtils"),
        "Invalid input image type");
    // This image has a buffer, and (-1, 5) lies outside it; the message must still be about the
    // format.
    ImageCPU luminance(ImageCPU::PIXEL_FORMAT_LUMINANCE8, 2, 2, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>(
                  [&] { ImageCPUWriteAccessor(luminance).writeRGBAFloatPixel4At(float4(0.5f), -1, 5); },
                  "image_runtime/images/ImageCPUUtils"),
        "Invalid input image type");
}

// Both accessors refuse a position outside the physical buffer before they
// touch memory; the spare pixels at the end of each row are inside it. The
// buffer sits between canary bytes, so a stray read would show under the
// sanitizers and a stray write in the canaries.
TEST_F(WriteAccessorTest, BothAccessorsRefusePositionsOutsideThePhysicalBuffer)
{
    constexpr std::size_t kGuard = 64;
    constexpr std::size_t kBytes = 6 * 4 * 4; // RGBA8, physical 6 x 4
    std::vector<unsigned char> storage(kBytes + 2 * kGuard, kCanary);
    // The image works directly on the caller's storage, starting behind the first guard. It covers
    // x from 10 to 15 and y from 20 to 23, of which x = 14 and 15 are spare pixels.
    const ImageCPU image(
        ImageCPU::PIXEL_FORMAT_RGBA8, storage.data() + kGuard, 4, 4, PixelExtentInWorldSpace(1.0f, 1.0f), 10, 20, 6, 4);
    // The write accessor takes a non-const image. The bytes it changes belong to storage, which is
    // not const.
    ImageCPU& writable = const_cast<ImageCPU&>(image);
    ImageCPUReadAccessor reader(image);
    ImageCPUWriteAccessor writer(writable);

    const int kMin = std::numeric_limits<int>::min();
    const int kMax = std::numeric_limits<int>::max();
    // The first four positions lie one step beyond each edge. (16, 20) would give the linear index
    // 6, which is inside the buffer but belongs to (10, 21), so checking the index alone is not
    // enough. The int limits cover positions where subtracting the offset in int would overflow,
    // as in kMin - 10.
    const struct {
        int x, y;
    } kOutside[] = { { 9, 20 }, { 10, 19 }, { 16, 20 }, { 10, 24 }, { -1, -1 }, { 0, 0 }, { 16, 23 }, { kMin, kMin },
        { kMax, kMax }, { kMin, 20 }, { 10, kMax } };
    for (const auto& c : kOutside) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        const std::string where = "position (" + std::to_string(c.x) + ", " + std::to_string(c.y)
            + ") lies outside the 6 x 4 pixel buffer of the image at offset (10, 20)";
        EXPECT_EQ(VLKTest::thrownMessage<ParameterException>(
                      [&] { reader.getRGBAFloat4PixelAt(c.x, c.y); }, "image_runtime/images/ImageCPUUtils"),
            "ImageCPUReadAccessor::getRGBAFloat4PixelAt: " + where);
        EXPECT_EQ(
            VLKTest::thrownMessage<ParameterException>(
                [&] { writer.writeRGBAFloatPixel4At(float4(1.0f), c.x, c.y); }, "image_runtime/images/ImageCPUUtils"),
            "ImageCPUWriteAccessor::writeRGBAFloatPixel4At: " + where);
    }
    // Compared before the valid writes below, while the complete storage, guards included, must
    // still be canary.
    EXPECT_EQ(
        std::vector<unsigned char>(storage.begin(), storage.end()), std::vector<unsigned char>(storage.size(), kCanary))
        << "nothing was written";

    // The last spare pixel of the last row and the first pixel are inside.
    writer.writeRGBAFloatPixel4At(float4(0.0f, 1.0f, 0.0f, 1.0f), 15, 23);
    writer.writeRGBAFloatPixel4At(float4(1.0f, 0.0f, 0.0f, 1.0f), 10, 20);
    EXPECT_EQ(reader.getRGBAFloat4PixelAt(15, 23)[1], 1.0f);
    EXPECT_EQ(reader.getRGBAFloat4PixelAt(10, 20)[0], 1.0f);
    // Pixel (15, 23) is element 3 * 6 + 5 = 23, at byte 92 of the 96 image bytes, and is thus the
    // last four bytes before the rear guard.
    const unsigned char* last = storage.data() + kGuard + kBytes - 4;
    EXPECT_EQ(std::vector<unsigned char>(last, last + 4), (std::vector<unsigned char> { 0, 255, 0, 255 }));
    // The two accepted writes touched the first and last pixel, right next to the guards, so the
    // guards are checked once more.
    for (std::size_t n = 0; n < kGuard; ++n) {
        EXPECT_EQ(storage[n], kCanary);
        EXPECT_EQ(storage[kGuard + kBytes + n], kCanary);
    }
}

} // namespace
