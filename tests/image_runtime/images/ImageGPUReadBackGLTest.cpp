/*
 * Uploads known pixels into GPU images, reads them back into CPU images and compares the bytes.
 * Two routes are driven side by side: the blocking readBack, and asyncReadBack, whose handle is
 * polled or waited on and then copied out with copyTo. CPU targets start out filled with a known
 * byte, so a refused or misplaced write shows up as a changed byte. Counts of GL queries, buffers
 * and textures, together with the read-back queue's own counters, show that refusals, dropped
 * handles and moves leave the expected objects behind. The runtime is started and stopped around
 * each test, so absolute counter values such as created() start afresh.
 */
#include "image_runtime/images/ImageGPU.h"

#include "core/Exceptions.h"
#include "core/Half.h"
#include "core/Memory.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/VideoMemory.h"
#include "image_runtime/images/ReadBackHandle.h"
#include "image_runtime/internal/readback/ReadBackQueue.h"
#include "ogl/Context.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/GLFixture.h"
#include "tests/support/PixelPattern.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using VLK::ImageCPU;
using VLK::ImageGPU;
using VLK::int2;
using VLK::size2;
using VLKTest::cpuRegion;
using VLKTest::expectThrow;
using VLKTest::pixelPattern;
namespace OGL = VLK::OGL;

// Handed to expectThrow with each expected message: errors raised by ImageGPU methods are expected
// under the first name, errors raised by handle methods under the second.
constexpr const char* kUnitReadBack = "image_runtime/images/ImageGPUReadBack";
constexpr const char* kUnitHandle = "image_runtime/images/ReadBackHandle";
const VLK::PixelExtentInWorldSpace kExtent(1.0f, 1.0f);
// Bounds each ordinary wait, so a fence that does not signal fails its test after ten seconds
// instead of hanging the run.
constexpr std::chrono::seconds kPatience(10);

using CPUImagePtr = VLKTest::TaggedPtr<ImageCPU>;
using VLKTest::TaggedPtr;

// An owned CPU image whose buffer (spare pixels included) is filled with `fill`.
CPUImagePtr cpuImage(ImageCPU::tePixelFormat format, std::size_t width, std::size_t height, int2 offset,
    std::size_t physicalWidth = 0, std::size_t physicalHeight = 0, std::uint8_t fill = 0xCD)
{
    // Physical sizes of 0 are expected to give a buffer without spare pixels: several tests
    // compare a full region against sizeInBytes() bytes.
    CPUImagePtr image = VLKTest::makeTagged<ImageCPU>(
        format, width, height, kExtent, offset.i, offset.j, physicalWidth, physicalHeight);
    // Covers the whole physical buffer, not only the visible pixels, so writes into row padding
    // can be detected as well.
    std::memset(image->pixels(), fill, image->sizeInBytes());
    return image;
}

// Runs each test with a freshly initialized image runtime on the fixture's GL context. Tests rely
// on this when they expect created() to be exactly 0 or 4.
class ImageGPUReadBackTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        // The base class comes first because the runtime is initialized with its context.
        GLFixture::SetUp();
        VLK::ImageRuntime::Library::initialize(&context(), VLK::VideoMemory::Configuration());
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the runtime has to release its GL objects while the fixture
        // still provides the context. A test that terminates the runtime itself must initialize it
        // again before reaching this point.
        VLK::ImageRuntime::Library::terminate();
        GLFixture::TearDown();
    }

    // Goes through the pool's singleton, so it may be called only while the runtime is
    // initialized.
    static VLK::ReadBackQueue& queue() { return *VLK::TexturePool::Instance()->readBackQueue(); }
};

// Every mapped pair: the bytes uploaded in the CPU format's own transfer come
// back unchanged, blocking and fenced, on an odd-sized image at an offset.
TEST_F(ImageGPUReadBackTest, EveryMappedPairReturnsTheUploadedBytes)
{
    const int2 offset(5, -7);
    // Odd sizes expose wrong row alignment: at one byte per pixel a row has 37 bytes, which GL's
    // default pack alignment of 4 would stretch to 40.
    const size2 size(37, 23);
    unsigned seed = 1;
    for (const VLKTest::TransferPair& c : VLKTest::kTransferPairs) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ImageGPU::canReadBack(c.gpu, c.cpu));
        // The count is in channel values, not bytes or pixels: four channels give 37 * 23 * 4 =
        // 3404 values. A new seed per pair keeps bytes left over from the previous pair from
        // passing as a correct result.
        const std::vector<std::uint8_t> uploaded = pixelPattern(c.type, size.i * size.j * c.channels, seed++);
        ImageGPU image(offset, size, c.gpu, kExtent, false);
        image.copyImageData(offset, size, c.format, c.type, uploaded.data(), kExtent);

        CPUImagePtr blocking = cpuImage(c.cpu, size.i, size.j, offset);
        image.readBack(*blocking);
        EXPECT_EQ(cpuRegion(*blocking, offset, size), uploaded);

        // A second, freshly filled target, so the fenced result cannot pass on bytes that the
        // blocking route wrote.
        CPUImagePtr fenced = cpuImage(c.cpu, size.i, size.j, offset);
        VLK::ReadBackHandle handle = image.asyncReadBack(c.cpu);
        ASSERT_TRUE(handle.wait(kPatience));
        handle.copyTo(*fenced);
        EXPECT_EQ(cpuRegion(*fenced, offset, size), uploaded);
    }
}

// The BGR orders really exchange red and blue, and the float layout (rows
// padded to 64 bytes) takes the RGBA32F pixels at its own stride.
TEST_F(ImageGPUReadBackTest, ChannelOrdersAndTheFloatLayout)
{
    // Each of the eight bytes is different, so any swapped channel or pixel is visible. The first
    // pixel 10, 20, 30, 40 must arrive as 30, 20, 10, 40, with alpha staying in place.
    const std::uint8_t rgba[] = { 10, 20, 30, 40, 50, 60, 70, 80 };
    ImageGPU bytes(int2(0, 0), size2(2, 1), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    bytes.copyImageData(int2(0, 0), size2(2, 1), GL_RGBA, GL_UNSIGNED_BYTE, rgba, kExtent);
    CPUImagePtr bgra = cpuImage(ImageCPU::PIXEL_FORMAT_BGRA8, 2, 1, int2(0, 0));
    bytes.readBack(*bgra);
    EXPECT_EQ(
        cpuRegion(*bgra, int2(0, 0), size2(2, 1)), (std::vector<std::uint8_t> { 30, 20, 10, 40, 70, 60, 50, 80 }));

    const size2 size(5, 3);
    // 5 * 3 * 4 = 60 floats, or 240 bytes, tightly packed: the form in which cpuRegion is compared
    // below.
    const std::vector<std::uint8_t> floats = pixelPattern(GL_FLOAT, size.i * size.j * 4, 3);
    ImageGPU image(int2(2, 4), size, ImageGPU::GPU_PIXEL_FORMAT_RGBA32F, kExtent, false);
    image.copyImageData(int2(2, 4), size, GL_RGBA, GL_FLOAT, floats.data(), kExtent);
    // A row of 5 pixels at 16 bytes each is 80 bytes. Padded to a multiple of 64 it becomes 128
    // bytes, or 8 pixels.
    CPUImagePtr layout(VLK::ImageRuntime::getBlankSIMDOptimized32FFormat(4, 5, 3, kExtent, 2, 4));
    ASSERT_TRUE(layout->isInSIMDOptimizedFormat());
    // Guards the premise: without spare pixels in the row, the read below would not exercise a
    // stride that differs from the width.
    ASSERT_GT(layout->physicalWidth(), size.i);
    image.readBack(*layout);
    EXPECT_EQ(cpuRegion(*layout, int2(2, 4), size), floats);
}

// A region lands at its pixel-space place in a CPU image with a wider stride
// and another offset; nothing else of the CPU buffer changes.
TEST_F(ImageGPUReadBackTest, RegionsLandAtTheirPlaceInAStridedImage)
{
    const int2 gpuOffset(5, 7);
    const size2 gpuSize(37, 23);
    const std::vector<std::uint8_t> uploaded = pixelPattern(GL_UNSIGNED_BYTE, gpuSize.i * gpuSize.j * 4, 9);
    ImageGPU image(gpuOffset, gpuSize, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    image.copyImageData(gpuOffset, gpuSize, GL_RGBA, GL_UNSIGNED_BYTE, uploaded.data(), kExtent);

    // The offsets of the GPU image, the CPU image and the region all differ, so using one in place
    // of another moves the region visibly.
    const int2 cpuOffset(0, 2);
    const int2 region(10, 9);
    const size2 regionSize(20, 10);
    std::vector<std::uint8_t> expected;
    for (std::size_t row = 0; row < regionSize.j; ++row) {
        // Converts pixel space to a byte position in the packed upload. For row 0 that is ((9 - 7)
        // * 37 + (10 - 5)) * 4 = 79 * 4 = 316, and each row contributes 20 * 4 = 80 bytes.
        const std::size_t first
            = ((std::size_t(region.j - gpuOffset.j) + row) * gpuSize.i + std::size_t(region.i - gpuOffset.i)) * 4;
        expected.insert(expected.end(), uploaded.begin() + std::ptrdiff_t(first),
            uploaded.begin() + std::ptrdiff_t(first + regionSize.i * 4));
    }

    for (const bool fenced : { false, true }) {
        SCOPED_TRACE(fenced ? "fenced" : "blocking");
        // The 40 x 30 image sits in a 53 x 31 buffer, leaving 13 spare pixels in each row and one
        // spare row that must keep their fill.
        CPUImagePtr target = cpuImage(ImageCPU::PIXEL_FORMAT_RGBA8, 40, 30, cpuOffset, 53, 31);
        std::vector<std::uint8_t> before(target->pixels(), target->pixels() + target->sizeInBytes());
        if (fenced) {
            VLK::ReadBackHandle handle = image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8, region, regionSize);
            EXPECT_EQ(handle.offset(), region);
            EXPECT_EQ(handle.size(), regionSize);
            // There is no wait() before this call, so copyTo itself has to deliver the finished
            // pixels.
            handle.copyTo(*target);
        } else {
            image.readBack(*target, region, regionSize);
        }
        EXPECT_EQ(cpuRegion(*target, region, regionSize), expected);
        // Overwrite the region in the copy taken before: the rest must match.
        std::vector<std::uint8_t> after(target->pixels(), target->pixels() + target->sizeInBytes());
        for (std::size_t row = 0; row < regionSize.j; ++row) {
            // Same conversion for the target, with its stride of 53: row 0 starts at ((9 - 2) * 53
            // + 10) * 4 = 1524. The column needs no subtraction because cpuOffset.i is 0.
            const std::size_t first = ((std::size_t(region.j - cpuOffset.j) + row) * 53 + std::size_t(region.i)) * 4;
            std::memcpy(before.data() + first, after.data() + first, regionSize.i * 4);
        }
        EXPECT_EQ(after, before);
    }
}

TEST_F(ImageGPUReadBackTest, RefusedPairsAndRegionsReadNothing)
{
    // Each pair differs in component type, channel count or both. The full message is compared, so
    // both format names must appear in it, source first.
    const struct {
        ImageGPU::tePixelFormat gpu;
        ImageCPU::tePixelFormat cpu;
        const char* message;
    } kCases[] = {
        { ImageGPU::GPU_PIXEL_FORMAT_RGBA8, ImageCPU::PIXEL_FORMAT_RGBA32F,
            "No read-back from GPU_PIXEL_FORMAT_RGBA8 into PIXEL_FORMAT_RGBA32F" },
        { ImageGPU::GPU_PIXEL_FORMAT_RGBA32F, ImageCPU::PIXEL_FORMAT_RGBA8,
            "No read-back from GPU_PIXEL_FORMAT_RGBA32F into PIXEL_FORMAT_RGBA8" },
        { ImageGPU::GPU_PIXEL_FORMAT_RGB8, ImageCPU::PIXEL_FORMAT_RGBA8,
            "No read-back from GPU_PIXEL_FORMAT_RGB8 into PIXEL_FORMAT_RGBA8" },
        { ImageGPU::GPU_PIXEL_FORMAT_RGBA16F, ImageCPU::PIXEL_FORMAT_RGBA16,
            "No read-back from GPU_PIXEL_FORMAT_RGBA16F into PIXEL_FORMAT_RGBA16" },
        { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE16F, ImageCPU::PIXEL_FORMAT_LUMINANCE16,
            "No read-back from GPU_PIXEL_FORMAT_LUMINANCE16F into PIXEL_FORMAT_LUMINANCE16" },
        { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE8, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8,
            "No read-back from GPU_PIXEL_FORMAT_LUMINANCE8 into PIXEL_FORMAT_LUMINANCE_ALPHA8" },
    };
    // Taken before the loop so that a query created on behalf of a refused request would show up
    // as a difference.
    const std::size_t queriesBefore = OGL::Library::objectCounts().queries;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(ImageGPU::canReadBack(c.gpu, c.cpu));
        ImageGPU image(int2(0, 0), size2(4, 4), c.gpu, kExtent, true);
        CPUImagePtr target = cpuImage(c.cpu, 4, 4, int2(0, 0));
        expectThrow<VLK::ParameterException>([&] { image.readBack(*target); }, kUnitReadBack, c.message);
        expectThrow<VLK::ParameterException>([&] { image.asyncReadBack(c.cpu); }, kUnitReadBack, c.message);
        // The 4 x 4 region is the whole image, so its bytes can be compared with a vector of
        // sizeInBytes() fill bytes whatever the CPU format.
        EXPECT_EQ(cpuRegion(*target, int2(0, 0), size2(4, 4)), std::vector<std::uint8_t>(target->sizeInBytes(), 0xCD));
    }
    // No buffer was requested from the queue: the format check has to come before a buffer is
    // taken.
    EXPECT_EQ(queue().created(), 0u);
    EXPECT_EQ(OGL::Library::objectCounts().queries, queriesBefore);

    ImageGPU image(int2(5, 7), size2(8, 6), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    // One row short: the image ends before row 12, while the GPU image's default region runs from
    // row 7 through row 12.
    CPUImagePtr small = cpuImage(ImageCPU::PIXEL_FORMAT_RGBA8, 8, 5, int2(5, 7));
    expectThrow<VLK::ParameterException>([&] { image.readBack(*small); }, kUnitReadBack,
        "Region (5, 7) 8 x 6 does not lie within the CPU image at (5, 7) 8 x 5");
    // Column 4 lies outside both images, which start at column 5. The message names the GPU image,
    // so that check has to run before the one on the CPU image.
    expectThrow<VLK::ParameterException>([&] { image.readBack(*small, int2(4, 7), size2(2, 2)); }, kUnitReadBack,
        "Region (4, 7) 2 x 2 does not lie within the GPU image at (5, 7) 8 x 6");
    // Starts inside but ends outside: 6 + 8 = 14, while the GPU image ends at 5 + 8 = 13.
    expectThrow<VLK::ParameterException>(
        [&] { image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8, int2(6, 8), size2(8, 1)); }, kUnitReadBack,
        "Region (6, 8) 8 x 1 does not lie within the GPU image at (5, 7) 8 x 6");
    // The transfer itself is valid here; only the targets given to copyTo are wrong. A refused
    // copyTo must leave the handle usable, since it is asked again with another target.
    VLK::ReadBackHandle handle = image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8);
    expectThrow<VLK::ParameterException>([&] { handle.copyTo(*small); }, kUnitHandle,
        "Region (5, 7) 8 x 6 does not lie within the CPU image at (5, 7) 8 x 5");
    // Position and size fit and both formats take four bytes per pixel, so only the comparison of
    // formats can refuse this target.
    CPUImagePtr other = cpuImage(ImageCPU::PIXEL_FORMAT_BGRA8, 8, 6, int2(5, 7));
    expectThrow<VLK::ParameterException>([&] { handle.copyTo(*other); }, kUnitHandle,
        "The read-back carries PIXEL_FORMAT_RGBA8, the target image is PIXEL_FORMAT_BGRA8");
    EXPECT_EQ(cpuRegion(*small, int2(5, 7), size2(8, 5)), std::vector<std::uint8_t>(small->sizeInBytes(), 0xCD));

    // The caller's own samples-passed query stays theirs.
    const std::size_t created = queue().created() + queue().reused();
    // GL allows one active query per target in a context. The fence needs the samples-passed
    // target, so asyncReadBack has to refuse while the caller occupies it.
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    expectThrow<VLK::InternalException>([&] { image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8); }, kUnitReadBack,
        "A samples-passed query is active: the read-back cannot be fenced");
    GLint active = 0;
    // GL_CURRENT_QUERY yields the name of the active query, which proves that the caller's query
    // was neither ended nor replaced.
    glGetQueryiv(GL_SAMPLES_PASSED, GL_CURRENT_QUERY, &active);
    EXPECT_EQ(GLuint(active), query);
    glEndQuery(GL_SAMPLES_PASSED);
    glDeleteQueries(1, &query);
    // The sum of created and reused buffers counts what the queue handed out, so it would also
    // reveal a buffer taken and then given back during the refusal.
    EXPECT_EQ(queue().created() + queue().reused(), created);
}

// A wrapped CPU image whose physical buffer cannot hold the region it claims
// (rows shorter than the image, fewer rows, no buffer at all, a row of the
// region 2^31 rows down from an offset of INT_MIN) is refused by readBack and
// copyTo before anything is written, the sizes named; the bytes after the
// buffer stay as they were.
TEST_F(ImageGPUReadBackTest, DestinationsWhoseBufferCannotHoldTheRegionAreRefused)
{
    constexpr int kIntMin = std::numeric_limits<int>::min();
    // The width is 16 in every case. The physical sizes describe the real buffer, while height and
    // offsetY describe what the image claims to cover.
    const struct {
        const char* name;
        std::size_t height;
        int offsetY;
        std::size_t physicalWidth, physicalHeight;
        bool nullBuffer;
        const char* needs;
    } kCases[] = {
        { "rows of 4 pixels under 16", 16, 0, 4, 16, false,
            "needs 16 x 16 pixels of the CPU image's buffer, which has 4 x 16" },
        { "4 rows under 16", 16, 0, 16, 4, false, "needs 16 x 16 pixels of the CPU image's buffer, which has 16 x 4" },
        { "no buffer", 16, 0, 16, 0, true, "needs 16 x 16 pixels of the CPU image's buffer, which has 16 x 0" },
        { "row 0 of an image at INT_MIN", (std::size_t(1) << 31) + 16, kIntMin, 16, 16, false,
            "needs 16 x 2147483664 pixels of the CPU image's buffer, which has 16 x 16" },
    };
    ImageGPU image(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    // White differs from the 0xCD fill in every byte, so any pixel written to a refused target is
    // noticed.
    const std::vector<std::uint8_t> white(16 * 16 * 4, 0xFF);
    image.copyImageData(int2(0, 0), size2(16, 16), GL_RGBA, GL_UNSIGNED_BYTE, white.data(), kExtent);
    VLK::ReadBackHandle handle = image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8);
    ASSERT_TRUE(handle.wait(kPatience));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Bytes the buffer really holds, followed by 1024 guard bytes. Rows of 4 pixels give 4 *
        // 16 * 4 = 256; the case without a buffer gives 0 and leaves only the guard.
        const std::size_t held = c.physicalWidth * c.physicalHeight * 4;
        std::vector<std::uint8_t> buffer(held + 1024, 0xCD);
        // With an offset of INT_MIN and a height of 2^31 + 16 the image ends just after row 15, so
        // the region is inside it by coordinates. Reaching its last row takes 2147483648 + 16 =
        // 2147483664 physical rows, a distance that does not fit an int.
        ImageCPU writable(ImageCPU::PIXEL_FORMAT_RGBA8, c.nullBuffer ? nullptr : buffer.data(), 16, c.height, kExtent,
            0, c.offsetY, c.physicalWidth, c.physicalHeight);
        const std::string message = std::string("Region (0, 0) 16 x 16 ") + c.needs;
        expectThrow<VLK::ParameterException>([&] { image.readBack(writable); }, kUnitReadBack, message);
        // Naming the region explicitly must lead to the same refusal as the default region.
        expectThrow<VLK::ParameterException>(
            [&] { image.readBack(writable, int2(0, 0), size2(16, 16)); }, kUnitReadBack, message);
        expectThrow<VLK::ParameterException>([&] { handle.copyTo(writable); }, kUnitHandle, message);
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(held + 1024, 0xCD));
    }

    // A region the buffer holds is read, however short the rows past it.
    std::vector<std::uint8_t> buffer(16 * 4 * 4, 0xCD);
    // Claims 16 rows but holds 4. The region of 16 x 4 pixels fills the 256 bytes exactly, so it
    // must be accepted.
    ImageCPU band(ImageCPU::PIXEL_FORMAT_RGBA8, buffer.data(), 16, 16, kExtent, 0, 0, 16, 4);
    image.readBack(band, int2(0, 0), size2(16, 4));
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(16 * 4 * 4, 0xFF));
}

// An image larger than the texture it adopted is read back only where the
// texture holds its pixels; a region beyond it is refused, as uploads are,
// also at texel rows beyond the int range.
TEST_F(ImageGPUReadBackTest, RegionsBeyondAnAdoptedTextureAreRefused)
{
    constexpr int kIntMin = std::numeric_limits<int>::min();
    // Builds a white 16 x 16 texture and gives up ownership through release(), so the pointer has
    // to go straight into an ImageGPU that adopts it.
    auto adopted = [] {
        const std::vector<std::uint8_t> white(16 * 16 * 4, 0xFF);
        TaggedPtr<OGL::Texture2D> texture
            = VLKTest::makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 16, 16, false, nullptr);
        texture->subImage(0, 0, 0, 16, 16, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, white.data(),
            OGL::PixelUnpackParameters());
        return texture.release();
    };
    // The image claims 64 x 64 pixels over a 16 x 16 texture, so regions pass the image's own
    // bounds check and only the check against the texture can refuse them.
    ImageGPU large(int2(0, 0), size2(64, 64), adopted(), kExtent);
    CPUImagePtr target = cpuImage(ImageCPU::PIXEL_FORMAT_RGBA8, 64, 64, int2(0, 0));
    expectThrow<VLK::ParameterException>([&] { large.readBack(*target); }, kUnitReadBack,
        "ImageGPU::readBack: 64 x 64 pixels at texel (0, 0) do not fit the 16 x 16 texture");
    expectThrow<VLK::ParameterException>([&] { large.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8); }, kUnitReadBack,
        "ImageGPU::asyncReadBack: 64 x 64 pixels at texel (0, 0) do not fit the 16 x 16 texture");
    // Off by a single column: 8 + 9 = 17 exceeds 16, while row 15 is still the last valid one.
    expectThrow<VLK::ParameterException>([&] { large.readBack(*target, int2(8, 15), size2(9, 1)); }, kUnitReadBack,
        "ImageGPU::readBack: 9 x 1 pixels at texel (8, 15) do not fit the 16 x 16 texture");
    EXPECT_EQ(cpuRegion(*target, int2(0, 0), size2(64, 64)), std::vector<std::uint8_t>(64 * 64 * 4, 0xCD));
    EXPECT_EQ(queue().created(), 0u);
    // The largest region the texture holds, accepted although the image claims more.
    large.readBack(*target, int2(0, 0), size2(16, 16));
    EXPECT_EQ(cpuRegion(*target, int2(0, 0), size2(16, 16)), std::vector<std::uint8_t>(16 * 16 * 4, 0xFF));

    // Rows run from INT_MIN through 15, so row 0 is texel row 2147483648, one more than INT_MAX.
    // The 16 x 1 region would fit by width; computed in int, its row would wrap to a negative
    // value.
    ImageGPU tall(int2(0, kIntMin), size2(16, (std::size_t(1) << 31) + 16), adopted(), kExtent);
    CPUImagePtr row = cpuImage(ImageCPU::PIXEL_FORMAT_RGBA8, 16, 1, int2(0, 0));
    expectThrow<VLK::ParameterException>([&] { tall.readBack(*row, int2(0, 0), size2(16, 1)); }, kUnitReadBack,
        "ImageGPU::readBack: 16 x 1 pixels at texel (0, 2147483648) do not fit the 16 x 16 texture");
    expectThrow<VLK::ParameterException>(
        [&] { tall.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8, int2(0, 0), size2(16, 1)); }, kUnitReadBack,
        "ImageGPU::asyncReadBack: 16 x 1 pixels at texel (0, 2147483648) do not fit the 16 x 16 texture");
    EXPECT_EQ(cpuRegion(*row, int2(0, 0), size2(16, 1)), std::vector<std::uint8_t>(16 * 4, 0xCD));
}

// A wait without limit waits: the deadline saturates instead of overflowing
// into the past.
TEST_F(ImageGPUReadBackTest, AWaitWithoutLimitWaitsForTheTransfer)
{
    // 1024 x 1024 pixels of 4 bytes are 4 MiB per transfer. Only completion is checked, so nothing
    // is uploaded first.
    const size2 size(1024, 1024);
    ImageGPU image(int2(0, 0), size, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    for (int round = 0; round < 3; ++round) {
        VLK::ReadBackHandle handle = image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8);
        // Adding the largest duration to the current time would overflow a signed 64-bit
        // nanosecond count. A deadline wrapped into the past could make wait() report a timeout at
        // once.
        EXPECT_TRUE(handle.wait(std::chrono::nanoseconds::max()));
        EXPECT_TRUE(handle.ready());
    }
}

// ready() and wait() report the fence; dropping a handle unwaited gives its
// buffer back and deletes its query; several transfers run at once, each into
// its own buffer, and finish in any order.
TEST_F(ImageGPUReadBackTest, FencedReadBacksInFlight)
{
    const size2 size(64, 48);
    const std::vector<std::uint8_t> uploaded = pixelPattern(GL_UNSIGNED_BYTE, size.i * size.j * 4, 5);
    ImageGPU image(int2(0, 0), size, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    image.copyImageData(int2(0, 0), size, GL_RGBA, GL_UNSIGNED_BYTE, uploaded.data(), kExtent);
    const OGL::ObjectCounts before = OGL::Library::objectCounts();

    {
        VLK::ReadBackHandle dropped = image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8);
        EXPECT_TRUE(dropped.valid());
        EXPECT_EQ(OGL::Library::objectCounts().queries, before.queries + 1);
        EXPECT_EQ(OGL::Library::objectCounts().buffers, before.buffers + 1);
    }
    // The query is gone, but the buffer is not deleted: it waits in the queue as the one free
    // buffer.
    EXPECT_EQ(OGL::Library::objectCounts().queries, before.queries);
    EXPECT_EQ(queue().freeBuffers(), 1u);

    std::vector<VLK::ReadBackHandle> handles;
    // Four bands of 12 rows cover the 48 rows, starting at 0, 12, 24 and 36. Each needs 64 * 12 *
    // 4 = 3072 bytes, so the dropped transfer's buffer for 12288 bytes is large enough for any of
    // them.
    for (std::size_t band = 0; band < 4; ++band)
        handles.push_back(
            image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8, int2(0, int(band * 12)), size2(size.i, 12)));
    EXPECT_EQ(queue().freeBuffers(), 0u) << "the free buffer serves the first band only";
    // One buffer from the dropped transfer plus three new ones for the remaining bands.
    EXPECT_EQ(queue().created(), 4u);
    EXPECT_EQ(OGL::Library::objectCounts().queries, before.queries + 4);

    CPUImagePtr target = cpuImage(ImageCPU::PIXEL_FORMAT_RGBA8, size.i, size.j, int2(0, 0));
    // Collects the bands last to first. The decrement happens in the condition because an unsigned
    // index cannot go below 0: the body sees 3, 2, 1, 0.
    for (std::size_t i = handles.size(); i-- > 0;) {
        ASSERT_TRUE(handles[i].wait(kPatience));
        EXPECT_TRUE(handles[i].ready());
        handles[i].copyTo(*target);
    }
    EXPECT_EQ(cpuRegion(*target, int2(0, 0), size), uploaded);

    // Moves hand the transfer over; the moved-from handle holds nothing.
    VLK::ReadBackHandle moved = std::move(handles.front());
    EXPECT_FALSE(handles.front().valid());
    expectThrow<VLK::InternalException>(
        [&] { handles.front().ready(); }, kUnitHandle, "The read-back handle holds no transfer");
    EXPECT_TRUE(moved.ready());
    // Ends three transfers; the moved-from front element has nothing to give back. Assigning an
    // empty handle to `moved` then ends the fourth, which is why all four buffers are free
    // afterwards.
    handles.clear();
    moved = VLK::ReadBackHandle();
    EXPECT_EQ(OGL::Library::objectCounts().queries, before.queries);
    EXPECT_EQ(queue().freeBuffers(), 4u);
    EXPECT_EQ(OGL::Library::objectCounts().buffers, before.buffers + 4);
}

// From kParallelCopyBytes on, copyTo spreads the rows over the oneTBB workers;
// every row still lands at the target's stride.
TEST_F(ImageGPUReadBackTest, ALargeCopyLandsEveryRow)
{
    const size2 size(1024, 520);
    // Guards the premise: the 1024 * 520 * 4 = 2129920 bytes must reach the threshold, otherwise
    // the parallel path would go untested.
    ASSERT_GE(size.i * size.j * 4, VLK::ReadBackHandle::kParallelCopyBytes);
    const std::vector<std::uint8_t> uploaded = pixelPattern(GL_UNSIGNED_BYTE, size.i * size.j * 4, 2);
    ImageGPU image(int2(0, 0), size, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    image.copyImageData(int2(0, 0), size, GL_RGBA, GL_UNSIGNED_BYTE, uploaded.data(), kExtent);
    // Three spare pixels per row make the target stride 1027 * 4 = 4108 bytes against 4096 packed,
    // so a row placed by the wrong stride would show.
    CPUImagePtr target = cpuImage(ImageCPU::PIXEL_FORMAT_RGBA8, size.i, size.j, int2(0, 0), size.i + 3, size.j);
    VLK::ReadBackHandle handle = image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8);
    ASSERT_TRUE(handle.wait(kPatience));
    handle.copyTo(*target);
    EXPECT_EQ(cpuRegion(*target, int2(0, 0), size), uploaded);
}

// A query lives in one context: asked from another, the handle refuses;
// destroyed there, it deletes its query in its own context and leaves the
// caller's context current.
TEST_F(ImageGPUReadBackTest, AHandleDestroyedUnderASharingContextDeletesItsQueryInItsOwn)
{
    ImageGPU image(int2(0, 0), size2(8, 8), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    const std::size_t queriesBefore = OGL::Library::objectCounts().queries;
    VLK::ReadBackHandle handle = image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8);
    // Waiting has to happen while the starting context is still current, since the fence cannot be
    // asked from the other one.
    ASSERT_TRUE(handle.wait(kPatience));

    VLKTest::ContextPtr shared = VLKTest::makeContext(&context());
    shared->makeCurrent();
    // Sharing contexts have buffers and textures in common but not query objects, hence the
    // refusal here although the copy below succeeds.
    expectThrow<VLK::InternalException>(
        [&] { handle.ready(); }, kUnitHandle, "The context the read-back was started in is not current");
    CPUImagePtr target = cpuImage(ImageCPU::PIXEL_FORMAT_RGBA8, 8, 8, int2(0, 0), 0, 0, 0);
    handle.copyTo(*target); // the buffer is shared with this context
    // Assigning an empty handle releases the old transfer while the sharing context is current,
    // the same situation as destroying it there.
    handle = VLK::ReadBackHandle();
    EXPECT_EQ(OGL::Context::currentContext(), shared->nativeHandle());
    EXPECT_EQ(OGL::Library::objectCounts().queries, queriesBefore);
    // The fixture's context must be current again before the shared one is destroyed and before
    // the image and TearDown release their GL objects.
    context().makeCurrent();
    shared.reset();
}

// With no context current, both routes say so in the same words, and the
// target is left untouched.
TEST_F(ImageGPUReadBackTest, WithoutACurrentContextBothRoutesSaySo)
{
    ImageGPU image(int2(0, 0), size2(8, 8), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    VLK::ReadBackHandle handle = image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8);
    ASSERT_TRUE(handle.wait(kPatience));
    CPUImagePtr target = cpuImage(ImageCPU::PIXEL_FORMAT_RGBA8, 8, 8, int2(0, 0));

    OGL::Context::releaseCurrent();
    expectThrow<VLK::InternalException>([&] { image.readBack(*target); }, kUnitReadBack, "No GL context is current");
    expectThrow<VLK::InternalException>([&] { handle.copyTo(*target); }, kUnitHandle, "No GL context is current");
    // Restored before the handle and the image go out of scope, as their cleanup needs GL.
    context().makeCurrent();
    EXPECT_EQ(cpuRegion(*target, int2(0, 0), size2(8, 8)), std::vector<std::uint8_t>(target->sizeInBytes(), 0xCD));
}

// A handle outliving its pool still gives its buffer back; the closed queue
// destroys it at once.
TEST_F(ImageGPUReadBackTest, AHandleOutlivingTheRuntimeDestroysItsBuffer)
{
    // Declared outside the block so that it outlives first the image and then the runtime.
    VLK::ReadBackHandle handle;
    {
        // The inner scope destroys the image while the pool still exists; only the handle is meant
        // to survive it.
        ImageGPU image(int2(0, 0), size2(8, 8), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
        handle = image.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8);
    }
    // This count includes the buffer held by the handle. It must survive terminate() and disappear
    // only when the handle lets go.
    const std::size_t buffers = OGL::Library::objectCounts().buffers;
    VLK::ImageRuntime::Library::terminate();
    EXPECT_EQ(OGL::Library::objectCounts().buffers, buffers);
    handle = VLK::ReadBackHandle();
    EXPECT_EQ(OGL::Library::objectCounts().buffers, buffers - 1);
    // TearDown terminates the runtime again, so it has to find one initialized.
    VLK::ImageRuntime::Library::initialize(&context(), VLK::VideoMemory::Configuration());
}

// When a vector grows, it moves its elements only if the move constructor cannot throw or no copy
// is available.
static_assert(std::is_nothrow_move_constructible<ImageGPU>::value, "a vector of images moves them");
static_assert(std::is_nothrow_move_assignable<ImageGPU>::value, "moved-to images are assigned without throwing");
// Two copies would each give the same buffer back to the queue.
static_assert(!std::is_copy_constructible<VLK::ReadBackHandle>::value, "one handle per buffer");

// Moves hand the texture over without a GL object or pool change; the
// moved-from image is empty and reusable; a vector grows by moving.
TEST_F(ImageGPUReadBackTest, ImageMovesKeepThePoolAndTheObjectCountsExact)
{
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    ImageGPU first(int2(3, 4), size2(16, 8), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    const OGL::Texture2D* texture = first.texture();
    // Binding to unit 2 before the move lets the test see that the binding record travels with the
    // texture and that the source goes back to unbound.
    first.bind(2);
    ImageGPU second(std::move(first));
    EXPECT_EQ(second.texture(), texture);
    EXPECT_EQ(second.offset(), int2(3, 4));
    EXPECT_EQ(second.size(), size2(16, 8));
    EXPECT_EQ(second.pixelFormat(), ImageGPU::GPU_PIXEL_FORMAT_RGBA8);
    EXPECT_EQ(second.boundTexUnit(), 2);
    EXPECT_EQ(first.texture(), nullptr);
    EXPECT_EQ(first.size(), size2(0, 0));
    EXPECT_EQ(first.pixelFormat(), ImageGPU::GPU_PIXEL_FORMAT_UNDEFINED);
    EXPECT_EQ(first.boundTexUnit(), ImageGPU::unbound);
    EXPECT_EQ(first.targetPlatform(), VLK::TARGET_PLATFORM_GPU);
    EXPECT_EQ(OGL::Library::objectCounts().textures, before.textures + 1);

    // Assigning over an image that holds a texture gives that one back to the pool.
    ImageGPU third(int2(0, 0), size2(32, 32), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    const std::uint64_t pooled = VLK::TexturePool::Instance()->statistics().bytesPooled;
    // The 32 x 32 RGBA8 texture that `third` held goes to the pool, not to deletion: 32 * 32 * 4 =
    // 4096 more pooled bytes.
    third = std::move(second);
    EXPECT_EQ(VLK::TexturePool::Instance()->statistics().bytesPooled, pooled + 32 * 32 * 4);
    EXPECT_EQ(third.texture(), texture);
    first = std::move(third); // the moved-from image takes an image again
    EXPECT_EQ(first.texture(), texture);
    // Moving an image onto itself must keep its texture; releasing the target's texture first
    // without a check would lose it.
    first = std::move(first);
    EXPECT_EQ(first.texture(), texture);
    first.bindDefault();

    // No reserve(), so the nine insertions force reallocations and thus moves of the images
    // already stored.
    std::vector<ImageGPU> images;
    std::vector<const OGL::Texture2D*> textures;
    for (unsigned i = 0; i < 9; ++i) {
        // Widths 4 to 12 make every image a different size, so a mix-up of elements shows in
        // width() as well as in the texture pointer.
        images.emplace_back(int2(0, 0), size2(4 + i, 4), ImageGPU::GPU_PIXEL_FORMAT_RGBA32F, kExtent, true);
        textures.push_back(images.back().texture());
    }
    for (unsigned i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].texture(), textures[i]);
        EXPECT_EQ(images[i].width(), 4 + i);
    }
    // One texture from `first`, one from `third` that now sits in the pool, and nine from the
    // vector: 11 in total, with none added by moving.
    EXPECT_EQ(OGL::Library::objectCounts().textures, before.textures + 11);
    images.clear();
    // The counter still stands at 11 after the images are gone: it records creations, so moves and
    // releases must not change it.
    EXPECT_EQ(VLK::TexturePool::Instance()->statistics().texture2D.created, 11u);
}

} // namespace
