// Makes every allocation of a representative sequence of CPU-side operations
// fail in turn. Each failing step must throw the core layer's exception, leave
// the objects it was working on as they were, and leak nothing.
#include "core/Exceptions.h"
#include "core/Memory.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "image_runtime/InputOutputImagePixelExtentSet.h"
#include "image_runtime/images/ImageCPU.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace VLK {
namespace {

using ImagePtr = std::unique_ptr<ImageCPU, VLKDeleter<ImageCPU>>;

const PixelExtentInWorldSpace kExtent(1.0f, 1.0f);

std::vector<unsigned char> bytesOf(const ImageCPU& image)
{
    return std::vector<unsigned char>(image.pixels(), image.pixels() + image.sizeInBytes());
}

// The objects the sequence works on; they exist before any failure is injected.
struct World {
    std::vector<unsigned char> oCallerPixels = std::vector<unsigned char>(37 * 5 * 4);
    InputOutputImagePixelExtentSet oExtents;

    World()
    {
        for (std::size_t n = 0; n < oCallerPixels.size(); ++n)
            oCallerPixels[n] = static_cast<unsigned char>(n * 13);
    }
};

// Runs the sequence; every step checks what a failure of its own must leave.
void runSequence(World& world)
{
    const ImageCPU source(ImageCPU::PIXEL_FORMAT_RGBA8, world.oCallerPixels.data(), 37, 5, kExtent, 2, 3, 0, 0);

    { // construction of an owned image
        ImageCPU owned(ImageCPU::PIXEL_FORMAT_RGB16, 33, 4, kExtent, 0, 0, 40, 4);
        EXPECT_TRUE(owned.ownsPixels());
    }
    { // copy construction
        const ImageCPU copy(source);
        EXPECT_EQ(bytesOf(copy), world.oCallerPixels);
    }
    { // assignment keeps the target intact when it fails
        ImageCPU target(ImageCPU::PIXEL_FORMAT_LUMINANCE8, 3, 3, kExtent, 0, 0, 0, 0);
        std::memset(target.pixels(), 9, target.sizeInBytes());
        try {
            target = source;
        } catch (const MemoryException&) {
            EXPECT_EQ(target.pixelFormat(), ImageCPU::PIXEL_FORMAT_LUMINANCE8);
            EXPECT_EQ(bytesOf(target), std::vector<unsigned char>(9, 9));
            throw;
        }
        EXPECT_EQ(bytesOf(target), world.oCallerPixels);
    }
    { // the allocating conversions in both directions
        ImagePtr layout(ImageRuntime::convertImageToSIMDOptimized32FFormat(source));
        ImagePtr back(ImageRuntime::convertImageFromSIMDOptimized32FFormat(*layout, ImageCPU::PIXEL_FORMAT_RGBA8));
        EXPECT_EQ(bytesOf(*back), world.oCallerPixels);
    }
    { // pixel-extent sets grow their maps through the tagged allocator
        try {
            world.oExtents.inputImagePixelExtents[ImageName("input image of the sweep")] = kExtent;
        } catch (const MemoryException&) {
            EXPECT_TRUE(world.oExtents.inputImagePixelExtents.empty());
            throw;
        }
        world.oExtents.inputImagePixelExtents.clear();
    }
}

class AllocationFailureTest : public VLKTest::MemoryAccountingFixture {};

TEST_F(AllocationFailureTest, EveryAllocationOfTheSequenceFailsCleanly)
{
    World world;
    VLK_private::injectAllocationFailure(0);
    runSequence(world);
    const std::size_t allocations = VLK_private::injectAllocationFailure(0);
    ASSERT_GE(allocations, 8u);

    for (std::size_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        const MemoryStatistics objects = memoryStatistics(MEMORY_TYPE_OBJECT);
        const MemoryStatistics pixels = memoryStatistics(MEMORY_TYPE_PIXEL);
        VLK_private::injectAllocationFailure(n);
        EXPECT_THROW(runSequence(world), MemoryException);
        VLK_private::injectAllocationFailure(0);
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, objects.liveBlocks);
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBytes, objects.liveBytes);
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_PIXEL).liveBlocks, pixels.liveBlocks);
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_PIXEL).liveBytes, pixels.liveBytes);
    }
    // With injection off the whole sequence still works on the same objects.
    runSequence(world);
}

} // namespace
} // namespace VLK
