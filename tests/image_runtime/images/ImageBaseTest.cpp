#include "image_runtime/images/ImageBase.h"
#include "core/internal/AllocationFailure.h"

#include "core/Exceptions.h"
#include "core/Memory.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "image_runtime/images/ImageCPU.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace VLK {
namespace {

// Images live in tagged memory however they are made and freed: the images
// the library returns by pointer are deleted correctly with plain delete,
// std::unique_ptr's default deleter, VLKDeleter or through the base class,
// and a caller's own new/delete is tagged and symmetric. A wrong pairing shows
// as an AddressSanitizer report or an abort in freeTagged, a wrong tag as
// accounting that does not come back.
class ImageBaseTest : public VLKTest::MemoryAccountingFixture {
protected:
    static MemoryStatistics objects() { return memoryStatistics(MEMORY_TYPE_OBJECT); }
    static MemoryStatistics pixels() { return memoryStatistics(MEMORY_TYPE_PIXEL); }
};

const PixelExtentInWorldSpace kExtent(1.0f, 1.0f);

// Makers of every image the library returns by pointer, from an RGBA8 input
// and the same input in the float layout.
const struct {
    const char* name;
    std::function<ImageCPU*(const ImageCPU& input, const ImageCPU& layout)> make;
} kReturnedImages[] = {
    { "convertImageToSIMDOptimized32FFormat",
        [](const ImageCPU& input, const ImageCPU&) {
            return ImageRuntime::convertImageToSIMDOptimized32FFormat(input);
        } },
    { "convertImageFromSIMDOptimized32FFormat",
        [](const ImageCPU&, const ImageCPU& layout) {
            return ImageRuntime::convertImageFromSIMDOptimized32FFormat(layout, ImageCPU::PIXEL_FORMAT_RGBA8);
        } },
    { "getBlankSIMDOptimized32FFormat(channels)",
        [](const ImageCPU&, const ImageCPU&) {
            return ImageRuntime::getBlankSIMDOptimized32FFormat(3, 5, 2, kExtent, 0, 0);
        } },
    { "getBlankSIMDOptimized32FFormat(format)",
        [](const ImageCPU&, const ImageCPU&) {
            return ImageRuntime::getBlankSIMDOptimized32FFormat(ImageCPU::PIXEL_FORMAT_BGRA8, 5, 2, kExtent, 0, 0);
        } },
    { "getBlankSIMDOptimized32FFormat(image)",
        [](const ImageCPU& input, const ImageCPU&) { return ImageRuntime::getBlankSIMDOptimized32FFormat(input); } },
};

const struct {
    const char* name;
    std::function<void(ImageCPU*)> destroy;
} kDeletions[] = {
    { "delete", [](ImageCPU* image) { delete image; } },
    { "delete through ImageBase*", [](ImageCPU* image) { delete static_cast<ImageBase*>(image); } },
    { "std::unique_ptr<ImageCPU>", [](ImageCPU* image) { std::unique_ptr<ImageCPU> owner(image); } },
    { "std::unique_ptr<ImageBase>", [](ImageCPU* image) { std::unique_ptr<ImageBase> owner(image); } },
    { "VLKDeleter", [](ImageCPU* image) { std::unique_ptr<ImageCPU, VLKDeleter<ImageCPU>> owner(image); } },
    { "deleteTagged", [](ImageCPU* image) { deleteTagged(image); } },
};

TEST_F(ImageBaseTest, ReturnedImagesAreDeletedEveryWayWithExactAccounting)
{
    std::vector<unsigned char> bytes(6 * 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 11);
    const ImageCPU input(ImageCPU::PIXEL_FORMAT_RGBA8, bytes.data(), 6, 3, kExtent, 1, 2, 0, 0);
    const std::unique_ptr<ImageCPU> layout(ImageRuntime::convertImageToSIMDOptimized32FFormat(input));
    for (const auto& returned : kReturnedImages) {
        for (const auto& deletion : kDeletions) {
            SCOPED_TRACE(std::string(returned.name) + " / " + deletion.name);
            const MemoryStatistics objectsBefore = objects();
            const MemoryStatistics pixelsBefore = pixels();
            ImageCPU* image = returned.make(input, *layout);
            EXPECT_EQ(objects().liveBlocks, objectsBefore.liveBlocks + 1);
            EXPECT_EQ(objects().liveBytes, objectsBefore.liveBytes + sizeof(ImageCPU));
            EXPECT_EQ(pixels().liveBlocks, pixelsBefore.liveBlocks + 1);
            EXPECT_EQ(pixels().liveBytes, pixelsBefore.liveBytes + image->sizeInBytes());
            deletion.destroy(image);
            EXPECT_EQ(objects().liveBlocks, objectsBefore.liveBlocks);
            EXPECT_EQ(objects().liveBytes, objectsBefore.liveBytes);
            EXPECT_EQ(pixels().liveBlocks, pixelsBefore.liveBlocks);
            EXPECT_EQ(pixels().liveBytes, pixelsBefore.liveBytes);
        }
    }
}

TEST_F(ImageBaseTest, CallersNewIsTaggedAndSymmetricWithDelete)
{
    const MemoryStatistics before = objects();
    ImageCPU* image = new ImageCPU(ImageCPU::PIXEL_FORMAT_RGB8, 4, 4, kExtent, 0, 0, 0, 0);
    EXPECT_EQ(objects().liveBlocks, before.liveBlocks + 1);
    EXPECT_EQ(objects().liveBytes, before.liveBytes + sizeof(ImageCPU));
    delete image;
    EXPECT_EQ(objects().liveBytes, before.liveBytes);

    // Arrays, the non-throwing form and both ways mixed.
    ImageCPU* images = new ImageCPU[3];
    EXPECT_EQ(objects().liveBlocks, before.liveBlocks + 1);
    EXPECT_GE(objects().liveBytes, before.liveBytes + 3 * sizeof(ImageCPU));
    delete[] images;
    ImageCPU* quiet = new (std::nothrow) ImageCPU();
    ASSERT_NE(quiet, nullptr);
    delete quiet;
    deleteTagged(new ImageCPU());
    delete new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) ImageCPU();
    auto made = std::make_unique<ImageCPU>(ImageCPU::PIXEL_FORMAT_LUMINANCE8, 2, 2, kExtent, 0, 0, 0, 0);
    EXPECT_EQ(objects().liveBlocks, before.liveBlocks + 1);
    made.reset();
    EXPECT_EQ(objects().liveBlocks, before.liveBlocks);
    EXPECT_EQ(objects().liveBytes, before.liveBytes);
}

TEST_F(ImageBaseTest, AFailedNewLeavesNothing)
{
    const PixelExtentInWorldSpace zero(0.0f, 1.0f);
    // The constructor throws: the memory goes back through the matching delete.
    EXPECT_THROW(new ImageCPU(ImageCPU::PIXEL_FORMAT_RGBA8, 4, 4, zero, 0, 0, 0, 0), InternalException);
    EXPECT_THROW(
        (new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) ImageCPU(ImageCPU::PIXEL_FORMAT_RGBA8, 4, 4, zero, 0, 0, 0, 0)),
        InternalException);
    // The allocation itself fails: the core layer's exception, or null from the
    // non-throwing form.
    VLK_private::injectAllocationFailure(1);
    EXPECT_THROW(new ImageCPU(), MemoryException);
    VLK_private::injectAllocationFailure(1);
    EXPECT_EQ(new (std::nothrow) ImageCPU(), nullptr);
    VLK_private::injectAllocationFailure(0);
}

} // namespace
} // namespace VLK
