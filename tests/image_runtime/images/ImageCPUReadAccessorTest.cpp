#include "image_runtime/images/ImageCPUReadAccessor.h"

#include "core/Exceptions.h"
#include "core/Half.h"
#include "tests/support/MemoryAccountingFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstring>
#include <vector>

using namespace VLK;

namespace {

using ReadAccessorTest = VLKTest::MemoryAccountingFixture;

enum ChannelKind { BYTE, FLOAT, HALF };

// Stores channel values in memory order, as the format's channel type.
void storeChannels(unsigned char* pixel, ChannelKind kind, int channels, const float* values)
{
    for (int c = 0; c < channels; ++c) {
        if (kind == BYTE) {
            pixel[c] = static_cast<unsigned char>(values[c]);
        } else if (kind == FLOAT) {
            std::memcpy(pixel + 4 * c, &values[c], 4);
        } else {
            const half h(values[c]);
            std::memcpy(pixel + 2 * c, &h, 2);
        }
    }
}

void expectFloat4Eq(const float4& actual, const float4& expected)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(actual[c], expected[c]) << "component " << c;
}

TEST_F(ReadAccessorTest, ReadsEachFormatAsRGBAFromItsPixelSpacePosition)
{
    const struct {
        const char* name;
        ImageCPU::tePixelFormat format;
        ChannelKind kind;
        int channels;
        float stored[4]; // memory order
        float4 expected;
    } kCases[] = {
        { "BGR8", ImageCPU::PIXEL_FORMAT_BGR8, BYTE, 3, { 10, 20, 30 },
            { 30 / 255.0f, 20 / 255.0f, 10 / 255.0f, 1.0f } },
        { "BGRA8", ImageCPU::PIXEL_FORMAT_BGRA8, BYTE, 4, { 10, 20, 30, 40 },
            { 30 / 255.0f, 20 / 255.0f, 10 / 255.0f, 40 / 255.0f } },
        { "RGB8", ImageCPU::PIXEL_FORMAT_RGB8, BYTE, 3, { 10, 20, 255 }, { 10 / 255.0f, 20 / 255.0f, 1.0f, 1.0f } },
        { "RGBA8", ImageCPU::PIXEL_FORMAT_RGBA8, BYTE, 4, { 0, 20, 30, 40 },
            { 0.0f, 20 / 255.0f, 30 / 255.0f, 40 / 255.0f } },
        // Float channels come back unchanged, out-of-range values included.
        { "RGB32F", ImageCPU::PIXEL_FORMAT_RGB32F, FLOAT, 3, { -0.5f, 2.5f, 0.125f }, { -0.5f, 2.5f, 0.125f, 1.0f } },
        { "RGBA32F", ImageCPU::PIXEL_FORMAT_RGBA32F, FLOAT, 4, { 0.1f, 7.0f, -3.0f, 0.3f },
            { 0.1f, 7.0f, -3.0f, 0.3f } },
        { "RGB16F", ImageCPU::PIXEL_FORMAT_RGB16F, HALF, 3, { 0.5f, 0.1f, 3.0f },
            { 0.5f, float(half(0.1f)), 3.0f, 1.0f } },
        { "RGBA16F", ImageCPU::PIXEL_FORMAT_RGBA16F, HALF, 4, { 0.25f, -2.0f, 0.3f, 1.0f },
            { 0.25f, -2.0f, float(half(0.3f)), 1.0f } },
    };

    for (const auto& tc : kCases) {
        SCOPED_TRACE(tc.name);
        // 2 x 2 pixels at (100, 50), rows of 3 pixels; every byte starts as a canary.
        ImageCPU image(tc.format, 2, 2, PixelExtentInWorldSpace(1.0f, 1.0f), 100, 50, 3, 2);
        std::memset(image.pixels(), 0x3c, image.sizeInBytes());
        const std::size_t pixelBytes = pixelSizeBytes(tc.format);
        storeChannels(image.pixels(), tc.kind, tc.channels, tc.stored); // element 0
        storeChannels(image.pixels() + 4 * pixelBytes, tc.kind, tc.channels, tc.stored); // element 1 * 3 + 1

        ImageCPUReadAccessor accessor(image);
        expectFloat4Eq(accessor.getRGBAFloat4PixelAt(100, 50), tc.expected);
        expectFloat4Eq(accessor.getRGBAFloat4PixelAt(101, 51), tc.expected);
        const float4 canary = accessor.getRGBAFloat4PixelAt(100, 51); // element 3, untouched
        EXPECT_NE(canary[0], tc.expected[0]);
    }
}

TEST_F(ReadAccessorTest, AnswersGeometryFromTheImageThroughTheSharedBase)
{
    const ImageCPU image(ImageCPU::PIXEL_FORMAT_RGBA8, 5, 3, PixelExtentInWorldSpace(1.0f, 1.0f), -7, 9, 8, 4);
    ImageCPUReadAccessor accessor(image);
    ImageAccessorBase& base = accessor;
    EXPECT_EQ(base.width(), 5u);
    EXPECT_EQ(base.height(), 3u);
    EXPECT_EQ(base.offsetX(), -7);
    EXPECT_EQ(base.offsetY(), 9);
    EXPECT_EQ(base.physicalWidth(), 8u);
}

TEST_F(ReadAccessorTest, RefusesEveryOtherFormat)
{
    const ImageCPU::tePixelFormat kRefused[] = { ImageCPU::PIXEL_FORMAT_RGB16, ImageCPU::PIXEL_FORMAT_RGBA16,
        ImageCPU::PIXEL_FORMAT_LUMINANCE8, ImageCPU::PIXEL_FORMAT_LUMINANCE16, ImageCPU::PIXEL_FORMAT_LUMINANCE32F,
        ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16,
        ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F };
    for (const auto format : kRefused) {
        SCOPED_TRACE(format);
        const ImageCPU image(format, 2, 2, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
        ImageCPUReadAccessor accessor(image); // constructing never fails
        EXPECT_EQ(VLKTest::thrownMessage<InternalException>(
                      [&] { accessor.getRGBAFloat4PixelAt(1, 1); }, "image_runtime/images/ImageCPUUtils"),
            "Invalid input image type");
    }
    // The format is checked before the position: an image without format (and
    // without buffer) reports its format, not a position outside its buffer.
    const ImageCPU undefined;
    ImageCPUReadAccessor accessor(undefined);
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>(
                  [&] { accessor.getRGBAFloat4PixelAt(0, 0); }, "image_runtime/images/ImageCPUUtils"),
        "Invalid input image type");
    const ImageCPU luminance(ImageCPU::PIXEL_FORMAT_LUMINANCE8, 2, 2, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
    EXPECT_EQ(
        VLKTest::thrownMessage<InternalException>(
            [&] { ImageCPUReadAccessor(luminance).getRGBAFloat4PixelAt(-1, 5); }, "image_runtime/images/ImageCPUUtils"),
        "Invalid input image type");
}

// Address space of `bytes` that costs memory only where it is touched, or
// null. On Windows it is reserved and the pages a test touches are committed
// with commit(); elsewhere every page is ready to use.
void* reserve(std::size_t bytes)
{
#ifdef _WIN32
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
#else
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
#endif
}

// Makes the zero-filled pages around `bytes` bytes at `address` usable.
bool commit(void* address, std::size_t bytes)
{
#ifdef _WIN32
    return VirtualAlloc(address, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
#else
    (void)address;
    (void)bytes;
    return true;
#endif
}

void release(void* block, std::size_t bytes)
{
#ifdef _WIN32
    (void)bytes;
    VirtualFree(block, 0, MEM_RELEASE);
#else
    munmap(block, bytes);
#endif
}

// A buffer of more than 2^32 pixels: the element index of a pixel beyond that
// must not wrap around to the start of the buffer. The buffer is reserved
// address space only; untouched pages cost no memory.
TEST_F(ReadAccessorTest, AddressesPixelsBeyondFourGigapixels)
{
    const std::size_t width = std::size_t(1) << 16;
    const std::size_t height = width + 1;
    const std::size_t bytes = width * height * 3;
    void* block = reserve(bytes);
    if (block == nullptr)
        GTEST_SKIP() << "cannot reserve " << bytes << " bytes of address space";
    auto* pixels = static_cast<unsigned char*>(block);
    const std::size_t farOffset = (width * width + 3) * 3; // element 2^32 + 3
    ASSERT_TRUE(commit(pixels, 16) && commit(pixels + farOffset, 3));
    pixels[farOffset] = 51;
    pixels[farOffset + 1] = 102;
    pixels[farOffset + 2] = 204;

    const ImageCPU image(
        ImageCPU::PIXEL_FORMAT_RGB8, pixels, width, height, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
    ImageCPUReadAccessor accessor(image);
    expectFloat4Eq(accessor.getRGBAFloat4PixelAt(3, int(width)), float4(0.2f, 0.4f, 0.8f, 1.0f));
    expectFloat4Eq(accessor.getRGBAFloat4PixelAt(3, 0), float4(0.0f, 0.0f, 0.0f, 1.0f));
    release(block, bytes);
}

} // namespace
