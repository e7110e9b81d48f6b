// Makes every allocation of a representative sequence of CPU-side operations
// fail in turn. Each failing step must throw the core layer's exception, leave
// the objects it was working on as they were, and leak nothing.
#include "core/Exceptions.h"
#include "core/Memory.h"
#include "core/internal/AllocationFailure.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/InputOutputImagePixelExtentSet.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ImageGPU.h"
#include "ogl/ExtensionManager.h"
#include "tests/support/GLFixture.h"
#include "tests/support/MemoryAccountingFixture.h"
#include "tests/support/ShaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace VLK {
namespace {

using ImagePtr = TaggedPtr<ImageCPU>;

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
            world.oExtents.inputImagePixelExtents[String("input image of the sweep")] = kExtent;
        } catch (const MemoryException&) {
            EXPECT_TRUE(world.oExtents.inputImagePixelExtents.empty());
            throw;
        }
        world.oExtents.inputImagePixelExtents.clear();
    }
}

class AllocationFailureTest : public VLKTest::MemoryAccountingFixture { };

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

// The GPU side: pool textures and pixel buffers taken and given back, a GPU
// image made and destroyed, a program proxy locked for the first time. Each
// step checks that a failure of its own leaves the pool, the manager and the
// proxy as they were; the sweep then checks memory and GL objects.
struct GPUWorld {
    GLuint nQuery = 0;
    ShaderProgramProxyOGL oProxy;

    GPUWorld()
    {
        OGL::ExtensionManager::Instance()->table().glGenQueries(1, &nQuery);
        oProxy.add(VertexShaderSourceOGL(String(VLKTest::kVersion120) + VLKTest::kVertexMainBlue));
    }
    ~GPUWorld() { OGL::ExtensionManager::Instance()->table().glDeleteQueries(1, &nQuery); }
};

bool sameStatistics(const TexturePool::Statistics& a, const TexturePool::Statistics& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void runGPUSequence(GPUWorld& world)
{
    TexturePool& pool = *TexturePool::Instance();
    for (int pass = 0; pass < 2; ++pass) { // a miss, then a reuse
        const TexturePool::Statistics before = pool.statistics();
        OGL::Texture2D* texture = nullptr;
        try {
            texture = pool.getTexture2DFromPool(20, 20, OGL::Texture::INTERNAL_FORMAT_RGBA8, false);
        } catch (const MemoryException&) {
            EXPECT_TRUE(sameStatistics(pool.statistics(), before));
            throw;
        }
        const TexturePool::Statistics out = pool.statistics();
        try {
            pool.returnTexture2DToPool(texture);
        } catch (const MemoryException&) {
            EXPECT_TRUE(sameStatistics(pool.statistics(), out)); // still the caller's
            deleteTagged(texture);
            throw;
        }
    }
    {
        const TexturePool::Statistics before = pool.statistics();
        OGL::Buffer* buffer = nullptr;
        try {
            buffer = pool.getPBOFromQueue(1000, world.nQuery);
        } catch (const MemoryException&) {
            EXPECT_TRUE(sameStatistics(pool.statistics(), before));
            throw;
        }
        pool.returnPBOToQueue(buffer);
    }
    {
        const TexturePool::Statistics before = pool.statistics();
        try {
            // Destruction hands the texture back, or deletes it when the list cannot take it.
            ImageGPU image(
                int2(3, 4), size2(40, 30), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, PixelExtentInWorldSpace(1, 1), false);
            EXPECT_NE(image.texture(), nullptr);
        } catch (const MemoryException&) {
            EXPECT_TRUE(sameStatistics(pool.statistics(), before));
            throw;
        }
    }
    {
        ShaderManagerOGL& manager = *ShaderManagerOGL::Instance();
        const std::uint32_t programs = manager.GetNumShaders();
        try {
            EXPECT_NE(world.oProxy.LockOglProgram(), nullptr);
        } catch (const MemoryException&) {
            EXPECT_FALSE(world.oProxy.HasProgram());
            EXPECT_EQ(manager.GetNumShaders(), programs);
            throw;
        }
        world.oProxy.UnlockOglProgram();
        manager.clearAll(); // the next run locks for the first time again
        EXPECT_FALSE(world.oProxy.HasProgram());
    }
}

class GPUAllocationFailureTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        ImageRuntime::Library::initialize(&context(), VideoMemory::Configuration());
    }
    void TearDown() override
    {
        VLK_private::injectAllocationFailure(0);
        ImageRuntime::Library::terminate();
        GLFixture::TearDown();
    }
};

TEST_F(GPUAllocationFailureTest, EveryAllocationOfTheSequenceFailsCleanly)
{
    GPUWorld world;
    TexturePool& pool = *TexturePool::Instance();
    // A first run with the pool emptied afterwards, so that every later run starts alike.
    runGPUSequence(world);
    pool.clearAll();
    VLK_private::injectAllocationFailure(0);
    runGPUSequence(world);
    const std::size_t allocations = VLK_private::injectAllocationFailure(0);
    pool.clearAll();
    ASSERT_GE(allocations, 6u);
    RecordProperty("allocations", static_cast<int>(allocations));

    const OGL::ObjectCounts counts = OGL::Library::objectCounts();
    const MemoryStatistics objects = memoryStatistics(MEMORY_TYPE_OBJECT);
    // The image's destructor never throws: when the free list cannot take its
    // texture it deletes it, so that one failure ends the run without an exception.
    std::size_t thrown = 0;
    for (std::size_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        VLK_private::injectAllocationFailure(n);
        try {
            runGPUSequence(world);
        } catch (const MemoryException&) {
            ++thrown;
        }
        VLK_private::injectAllocationFailure(0);
        world.oProxy.UnlockOglProgram();
        ShaderManagerOGL::Instance()->clearAll();
        pool.clearAll();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(OGL::Library::objectCounts(), counts);
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, objects.liveBlocks);
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBytes, objects.liveBytes);
    }
    EXPECT_EQ(thrown, allocations - 1);
    runGPUSequence(world);
    pool.clearAll();
}

} // namespace
} // namespace VLK
