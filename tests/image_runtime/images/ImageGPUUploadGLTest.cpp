#include "image_runtime/images/ImageGPU.h"

#include "core/Exceptions.h"
#include "core/Memory.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/VideoMemory.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/GLFixture.h"
#include "tests/support/PixelPattern.h"
#include "tests/support/TextureReadback.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using VLK::ImageCPU;
using VLK::ImageGPU;
using VLK::int2;
using VLK::size2;
using VLKTest::cpuRegion;
using VLKTest::expectThrow;
using VLKTest::pixelPattern;
using VLKTest::readTexels;
namespace OGL = VLK::OGL;

constexpr const char* kUnitUpload = "image_runtime/images/ImageGPUUpload";
const VLK::PixelExtentInWorldSpace kExtent(1.0f, 1.0f);

using CPUImagePtr = VLKTest::TaggedPtr<ImageCPU>;

// An owned CPU image whose whole buffer, spare pixels included, holds
// pixelPattern values of the transfer `type`.
CPUImagePtr patternedImage(ImageCPU::tePixelFormat format, GLenum type, size2 size, int2 offset,
    std::size_t physicalWidth, std::size_t physicalHeight, unsigned seed)
{
    CPUImagePtr image = VLKTest::makeTagged<ImageCPU>(
        format, size.i, size.j, kExtent, offset.i, offset.j, physicalWidth, physicalHeight);
    const std::size_t componentBytes = type == GL_UNSIGNED_BYTE ? 1 : type == GL_FLOAT ? 4 : 2;
    const std::vector<std::uint8_t> bytes = pixelPattern(type, image->sizeInBytes() / componentBytes, seed);
    std::memcpy(image->pixels(), bytes.data(), bytes.size());
    return image;
}

class ImageGPUUploadTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        VLK::ImageRuntime::Library::initialize(&context(), VLK::VideoMemory::Configuration());
    }
    void TearDown() override
    {
        VLK::ImageRuntime::Library::terminate();
        GLFixture::TearDown();
    }
};

// A GPU image made from a CPU image takes its placement, pixel extent and
// twin format, and holds its pixels as they are: strided rows, an offset
// below zero and odd pixel sizes included.
TEST_F(ImageGPUUploadTest, AGPUImageMadeFromACPUImageHoldsItsPixels)
{
    const int2 offset(5, -7);
    const size2 size(37, 23);
    unsigned seed = 1;
    for (const VLKTest::TransferPair& c : VLKTest::kTransferPairs) {
        SCOPED_TRACE(c.name);
        const CPUImagePtr source = patternedImage(c.cpu, c.type, size, offset, size.i + 3, size.j + 1, seed++);
        source->setPixelExtent(VLK::PixelExtentInWorldSpace(0.5f, 2.0f));
        const ImageGPU image(*source, true);
        EXPECT_EQ(image.pixelFormat(), c.gpu);
        EXPECT_EQ(image.offset(), offset);
        EXPECT_EQ(image.size(), size);
        EXPECT_EQ(image.pixelExtent(), VLK::PixelExtentInWorldSpace(0.5f, 2.0f));
        ASSERT_EQ(image.physicalSize(), size);
        EXPECT_EQ(readTexels(*image.texture(), c.format, c.type, c.pixelBytes), cpuRegion(*source, offset, size));
    }
}

// A region lands at its pixel-space place in a pooled texture larger than the
// image, read from a CPU image placed elsewhere; every other texel stays.
TEST_F(ImageGPUUploadTest, ARegionLandsAtItsPlaceAndNothingElseChanges)
{
    ImageGPU image(int2(10, 20), size2(100, 100), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    ASSERT_EQ(image.physicalSize(), size2(128, 128));
    const std::vector<std::uint8_t> before(128 * 128 * 4, 0x11);
    image.texture()->subImage(0, 0, 0, 128, 128, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE,
        before.data(), OGL::PixelUnpackParameters());
    const CPUImagePtr source
        = patternedImage(ImageCPU::PIXEL_FORMAT_RGBA8, GL_UNSIGNED_BYTE, size2(40, 30), int2(25, 35), 45, 30, 7);

    image.upload(*source, int2(30, 40), size2(20, 10));

    std::vector<std::uint8_t> expected = before;
    const std::vector<std::uint8_t> region = cpuRegion(*source, int2(30, 40), size2(20, 10));
    for (std::size_t row = 0; row < 10; ++row)
        std::memcpy(&expected[((20 + row) * 128 + 20) * 4], &region[row * 20 * 4], 20 * 4);
    EXPECT_EQ(readTexels(*image.texture()), expected);
    EXPECT_EQ(image.pixelExtent(), kExtent);
}

// What does not fit is refused before any GL call, with the texture as it was
// and no GL object made: a CPU image larger than the GPU image (which its
// pooled texture would still hold), a pair without a transfer, a region
// beyond the CPU image or its buffer, an adopted texture smaller than the image.
TEST_F(ImageGPUUploadTest, WhatDoesNotFitIsRefusedBeforeAnyGLCall)
{
    ImageGPU pooled(int2(0, 0), size2(100, 100), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    ASSERT_EQ(pooled.physicalSize(), size2(128, 128));
    auto* small = new (VLK::MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
        OGL::Texture2D(OGL::Texture::INTERNAL_FORMAT_RGBA8, 16, 16, false, nullptr);
    ImageGPU adopted(int2(0, 0), size2(32, 32), small, kExtent);
    const CPUImagePtr large
        = patternedImage(ImageCPU::PIXEL_FORMAT_RGBA8, GL_UNSIGNED_BYTE, size2(120, 120), int2(0, 0), 0, 0, 3);
    const CPUImagePtr floats
        = patternedImage(ImageCPU::PIXEL_FORMAT_RGBA32F, GL_FLOAT, size2(16, 16), int2(0, 0), 0, 0, 3);
    const CPUImagePtr sixteen
        = patternedImage(ImageCPU::PIXEL_FORMAT_RGBA8, GL_UNSIGNED_BYTE, size2(16, 16), int2(0, 0), 0, 0, 3);
    std::vector<unsigned char> fourRows(16 * 4 * 4, 0x22);
    const ImageCPU shortRows(ImageCPU::PIXEL_FORMAT_RGBA8, fourRows.data(), 16, 16, kExtent, 0, 0, 16, 4);
    const CPUImagePtr thirtyTwo
        = patternedImage(ImageCPU::PIXEL_FORMAT_RGBA8, GL_UNSIGNED_BYTE, size2(32, 32), int2(0, 0), 0, 0, 3);

    const std::vector<std::uint8_t> pooledBefore = readTexels(*pooled.texture());
    const std::vector<std::uint8_t> adoptedBefore = readTexels(*adopted.texture());
    const OGL::ObjectCounts countsBefore = OGL::Library::objectCounts();
    expectThrow<VLK::ParameterException>([&] { pooled.upload(*large); }, kUnitUpload,
        "Region (0, 0) 120 x 120 does not lie within the GPU image at (0, 0) 100 x 100");
    expectThrow<VLK::ParameterException>([&] { pooled.upload(*large, int2(0, 0), size2(101, 1)); }, kUnitUpload,
        "Region (0, 0) 101 x 1 does not lie within the GPU image at (0, 0) 100 x 100");
    expectThrow<VLK::ParameterException>([&] { pooled.upload(*floats); }, kUnitUpload,
        "No upload from PIXEL_FORMAT_RGBA32F into GPU_PIXEL_FORMAT_RGBA8");
    expectThrow<VLK::ParameterException>([&] { pooled.upload(*sixteen, int2(8, 8), size2(16, 16)); }, kUnitUpload,
        "Region (8, 8) 16 x 16 does not lie within the CPU image at (0, 0) 16 x 16");
    expectThrow<VLK::ParameterException>([&] { pooled.upload(shortRows); }, kUnitUpload,
        "Region (0, 0) 16 x 16 needs 16 x 16 pixels of the CPU image's buffer, which has 16 x 4");
    expectThrow<VLK::ParameterException>([&] { adopted.upload(*thirtyTwo); }, kUnitUpload,
        "ImageGPU::upload: 32 x 32 pixels at texel (0, 0) do not fit level 0 of the 16 x 16 texture "
        "(GL_INVALID_VALUE)");
    EXPECT_EQ(readTexels(*pooled.texture()), pooledBefore);
    EXPECT_EQ(readTexels(*adopted.texture()), adoptedBefore);

    // The constructor refuses what the CPU image alone decides before it takes a texture.
    std::vector<unsigned char> luminance16(8 * 8 * 2);
    const ImageCPU noTwin(ImageCPU::PIXEL_FORMAT_LUMINANCE16, luminance16.data(), 8, 8, kExtent, 0, 0, 0, 0);
    expectThrow<VLK::ParameterException>([&] { ImageGPU refused(noTwin); }, kUnitUpload,
        "ImageGPU: no GPU pixel format holds PIXEL_FORMAT_LUMINANCE16 pixels");
    expectThrow<VLK::ParameterException>([&] { ImageGPU refused(shortRows); }, kUnitUpload,
        "Region (0, 0) 16 x 16 needs 16 x 16 pixels of the CPU image's buffer, which has 16 x 4");
    EXPECT_EQ(OGL::Library::objectCounts(), countsBefore);
}

// With an uploader, a region of at least one chunk goes through asyncUpload
// (chunked: one pixel buffer per chunk) and a smaller one goes direct; without
// one, every upload goes direct. The texels are the CPU image's either way.
TEST_F(ImageGPUUploadTest, TheRouteFollowsTheRegionsSize)
{
    const struct {
        const char* name;
        ImageCPU::tePixelFormat cpu;
        GLenum format;
        GLenum type;
        std::size_t pixelBytes;
        size2 size;
        bool withUploader;
        std::uint64_t chunks;
    } kCases[] = {
        { "RGBA8 below a chunk", ImageCPU::PIXEL_FORMAT_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, size2(64, 48), true, 0 },
        { "RGBA8, two chunks", ImageCPU::PIXEL_FORMAT_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, size2(1024, 1100), true, 2 },
        { "RGBA8 without an uploader", ImageCPU::PIXEL_FORMAT_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, size2(1024, 1100),
            false, 0 },
        { "RGB8, rows of 4500 bytes", ImageCPU::PIXEL_FORMAT_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, size2(1500, 1000), true,
            2 },
        { "RGBA16F", ImageCPU::PIXEL_FORMAT_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, size2(800, 700), true, 2 },
        { "LUMINANCE32F", ImageCPU::PIXEL_FORMAT_LUMINANCE32F, GL_LUMINANCE, GL_FLOAT, 4, size2(1100, 1000), true, 2 },
    };
    VLK::TextureUpload uploader;
    unsigned seed = 1;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.withUploader && c.chunks == 0) {
            ASSERT_LT(c.size.i * c.size.j * c.pixelBytes, std::size_t { VLK::TextureUpload::kChunkBytes });
        }
        const CPUImagePtr source = patternedImage(c.cpu, c.type, c.size, int2(2, 3), c.size.i + 3, c.size.j, seed++);
        const std::uint64_t countBefore = uploader.uploadCount();
        const ImageGPU uploaded(*source, true, c.withUploader ? &uploader : nullptr);
        EXPECT_EQ(uploader.uploadCount() - countBefore, c.chunks);
        EXPECT_EQ(
            readTexels(*uploaded.texture(), c.format, c.type, c.pixelBytes), cpuRegion(*source, int2(2, 3), c.size));
    }
}

} // namespace
