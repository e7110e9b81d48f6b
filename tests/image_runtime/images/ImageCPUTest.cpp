/*
 * Checks the pixel format facts, the constructors, copying, assignment and layout test of
 * ImageCPU, the extent checks of its base class, and the arithmetic of two pixel structs. Most
 * image cases build an image from a logical size, an optional larger physical size and either
 * memory of its own or a caller's buffer, then read back geometry, byte length and ownership.
 * Refusals are compared by their full message text, so rewording a message in the library means
 * changing the string here too. Tests on ImageCPUTest also run under the memory accounting
 * fixture, and some compare pixel blocks with the figures taken when the fixture was built.
 */
#include "image_runtime/images/ImageCPU.h"
#include "core/Exceptions.h"
#include "core/Memory.h"
#include "core/internal/AllocationFailure.h"
#include "tests/support/MemoryAccountingFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace VLK {
namespace {

using F = ImageCPU::tePixelFormat;

const PixelExtentInWorldSpace kUnitExtent(1.0f, 1.0f);
const std::string kNotSupported = "Pixel format not supported by VLK in CPU mode";
const std::string kNoChannelSize = "Not implemented: ePixelFormat in channelSizeBits().";
const std::string kNoPixelSize = "Not implemented: ePixelFormat in pixelSizeBytes().";
const std::string kUndefinedPixelSize = "!\"PIXEL_FORMAT_UNDEFINED\"";
// The expected text is the checked condition itself. It asks for "> 0.0f", which is false for NaN
// as well, so NaN is refused along with zero and negative extents.
const std::string kExtentMessage
    = "pixelExtent.pixelExtent().extent().x > 0.0f && pixelExtent.pixelExtent().extent().y > 0.0f";
// Differs from kExtentMessage only in the parentheses round each comparison. That is enough to
// tell which constructor's check refused the extent, so the two strings must not be merged.
const std::string kRectExtentMessage
    = "(pixelExtent.pixelExtent().extent().x > 0.0f) && (pixelExtent.pixelExtent().extent().y > 0.0f)";

// Hands back the text of the InternalException that `function` is expected to throw. `unit` is the
// source unit the exception is expected to name: the default suits checks made in ImageCPU, while
// those made in the base class need the ImageBase unit passed in.
template <class Function>
std::string internalMessage(Function&& function, const char* unit = "image_runtime/images/ImageCPU")
{
    return VLKTest::thrownMessage<InternalException>(function, unit);
}

// The pixel figures at the start, for tests that check no buffer was made.
class ImageCPUTest : public VLKTest::MemoryAccountingFixture {
protected:
    // Initialised while the fixture object is constructed, and gtest constructs a new one for each
    // test, so a comparison with it covers the current test alone.
    const MemoryStatistics oPixels_ = memoryStatistics(MEMORY_TYPE_PIXEL);
};

// Every value from 0 to 20: -1 stands for "throws" with the message given.
TEST(PixelFormatFacts, TableOfEveryValue)
{
    const struct {
        int value;
        const char* name;
        // Signed, so that they can hold the -1 marker; the real figures are cast to std::size_t
        // for the comparison.
        int channels, bits, bytes;
        bool isInteger;
        // Dereferenced only when `bytes` is negative, so a row with -1 bytes must name a message.
        // The three figures fail independently: value 15 has 16 bits and 6 bytes but no channel
        // count, and value 17 has a channel size but no pixel size.
        const std::string* bytesMessage;
    } kCases[] = {
        { 0, "UNKNOWN", -1, -1, -1, false, &kNoPixelSize },
        { 1, "PIXEL_FORMAT_BGR8", 3, 8, 3, true, nullptr },
        { 2, "PIXEL_FORMAT_BGRA8", 4, 8, 4, true, nullptr },
        { 3, "PIXEL_FORMAT_RGB8", 3, 8, 3, true, nullptr },
        { 4, "PIXEL_FORMAT_RGBA8", 4, 8, 4, true, nullptr },
        { 5, "PIXEL_FORMAT_RGB16", 3, 16, 6, true, nullptr },
        { 6, "PIXEL_FORMAT_RGBA16", 4, 16, 8, true, nullptr },
        { 7, "PIXEL_FORMAT_RGB32F", 3, 32, 12, false, nullptr },
        { 8, "PIXEL_FORMAT_RGBA32F", 4, 32, 16, false, nullptr },
        { 9, "PIXEL_FORMAT_LUMINANCE8", 1, 8, 1, true, nullptr },
        { 10, "PIXEL_FORMAT_LUMINANCE16", 1, 16, 2, true, nullptr },
        { 11, "PIXEL_FORMAT_LUMINANCE32F", 1, 32, 4, false, nullptr },
        { 12, "PIXEL_FORMAT_LUMINANCE_ALPHA8", 2, 8, 2, true, nullptr },
        { 13, "PIXEL_FORMAT_LUMINANCE_ALPHA16", 2, 16, 4, true, nullptr },
        { 14, "PIXEL_FORMAT_LUMINANCE_ALPHA32F", 2, 32, 8, false, nullptr },
        { 15, "PIXEL_FORMAT_RGB16F", -1, 16, 6, false, nullptr },
        { 16, "PIXEL_FORMAT_RGBA16F", -1, 16, 8, false, nullptr },
        { 17, "PIXEL_FORMAT_LUMINANCE16F", -1, 16, -1, false, &kNoPixelSize },
        { 18, "PIXEL_FORMAT_LUMINANCE_ALPHA16F", -1, 16, -1, false, &kNoPixelSize },
        { 19, "PIXEL_FORMAT_UNDEFINED", -1, -1, -1, false, &kUndefinedPixelSize },
        { 20, "UNKNOWN", -1, -1, -1, false, &kNoPixelSize },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        // The table runs one past each end of the named formats: 0 and 20 have no name and print
        // as UNKNOWN, yet must still get a defined answer or exception from each function.
        const F format = static_cast<F>(c.value);
        if (c.channels < 0)
            EXPECT_EQ(internalMessage([&] { nChannels(format); }), kNotSupported);
        else
            EXPECT_EQ(nChannels(format), std::size_t(c.channels));
        if (c.bits < 0)
            EXPECT_EQ(internalMessage([&] { channelSizeBits(format); }), kNoChannelSize);
        else
            EXPECT_EQ(channelSizeBits(format), std::size_t(c.bits));
        if (c.bytes < 0)
            EXPECT_EQ(internalMessage([&] { pixelSizeBytes(format); }), *c.bytesMessage);
        else
            EXPECT_EQ(pixelSizeBytes(format), std::size_t(c.bytes));
        EXPECT_EQ(isInt(format), c.isInteger);
        // isFloat is the plain opposite of isInt, so it also answers true for 0, 19 and 20, which
        // have no channels at all. It can't be used to tell whether a format is valid.
        EXPECT_EQ(isFloat(format), !c.isInteger);
        std::ostringstream name;
        name << format;
        EXPECT_EQ(name.str(), c.name);
    }
}

TEST_F(ImageCPUTest, PhysicalSizeRuleAndByteLength)
{
    // A physical width of 0 means "no spare pixels" and discards the physical height too: 10 x 5
    // with 0 x 99 gives 10 x 5, or 10 * 5 * 4 = 200 bytes. With a width given, the height is taken
    // as it stands, so 16 x 0 stays 16 x 0 and holds 0 bytes.
    const struct {
        F format;
        std::size_t width, height, physicalWidth, physicalHeight;
        std::size_t expectedWidth, expectedHeight, expectedBytes;
    } kCases[] = {
        { F::PIXEL_FORMAT_RGBA8, 10, 5, 0, 99, 10, 5, 200 },
        { F::PIXEL_FORMAT_RGBA8, 10, 5, 16, 0, 16, 0, 0 },
        { F::PIXEL_FORMAT_RGBA32F, 3, 2, 4, 2, 4, 2, 128 },
        { F::PIXEL_FORMAT_RGB16F, 2, 2, 0, 0, 2, 2, 24 },
        { F::PIXEL_FORMAT_LUMINANCE16, 7, 3, 8, 4, 8, 4, 64 },
    };
    for (const auto& c : kCases) {
        ImageCPU owned(c.format, c.width, c.height, kUnitExtent, 0, 0, c.physicalWidth, c.physicalHeight);
        EXPECT_EQ(owned.physicalSize(), size2(c.expectedWidth, c.expectedHeight));
        EXPECT_EQ(owned.sizeInBytes(), c.expectedBytes);
        // Counts logical pixels, not the buffer's: the second row has 50 pixels although its
        // physical size is 16 x 0.
        EXPECT_EQ(owned.numberOfPixels(), std::uint64_t(c.width) * c.height);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(owned.pixels()) % 64, 0u);
        EXPECT_EQ(owned.targetPlatform(), TARGET_PLATFORM_CPU);
        EXPECT_TRUE(owned.ownsPixels());

        // Far shorter than most of these geometries need (the first takes 200 bytes). This
        // constructor gets no length to compare with, so only the pointer and the geometry may be
        // looked at here, never the pixels.
        unsigned char caller[8] = {};
        ImageCPU wrapped(c.format, caller, c.width, c.height, kUnitExtent, 3, -4, c.physicalWidth, c.physicalHeight);
        EXPECT_EQ(wrapped.physicalSize(), owned.physicalSize());
        EXPECT_EQ(wrapped.pixels(), caller);
        EXPECT_FALSE(wrapped.ownsPixels());
        // The domain is the offset with the logical size; spare physical pixels are not part of
        // it.
        EXPECT_EQ(wrapped.domainOfDefinition(), IntegerRect(int2(3, -4), size2(c.width, c.height)));
    }
}

TEST_F(ImageCPUTest, FormatsWithoutPixelSizeAllocateNothing)
{
    // The channel size of this format is known but its pixel size is not, so no byte length can be
    // worked out for a buffer.
    EXPECT_EQ(internalMessage([] { ImageCPU image(F::PIXEL_FORMAT_LUMINANCE16F, 4, 4, kUnitExtent, 0, 0, 0, 0); }),
        kNoPixelSize);
    // The pointer is null as well, but the missing pixel size is what gets reported: the format is
    // looked at before the pointer.
    EXPECT_EQ(
        internalMessage([] { ImageCPU image(F::PIXEL_FORMAT_UNDEFINED, nullptr, 4, 4, kUnitExtent, 0, 0, 0, 0); }),
        kUndefinedPixelSize);
}

TEST_F(ImageCPUTest, ByteLengthOverflowIsRejectedBeforeAllocating)
{
    // With a 64-bit size_t this is 2^61 - 1. Times 2 rows and 16 bytes per pixel it comes to about
    // 2^66, which no longer fits.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 8;
    EXPECT_THROW(ImageCPU(F::PIXEL_FORMAT_RGBA32F, huge, 2, kUnitExtent, 0, 0, 0, 0), ParameterException);
    // The logical size is a harmless 1 x 1, so a check that multiplied only the logical size would
    // miss this one.
    EXPECT_THROW(ImageCPU(F::PIXEL_FORMAT_RGBA8, nullptr, 1, 1, kUnitExtent, 0, 0, huge, huge), ParameterException);
}

TEST_F(ImageCPUTest, ByteLengthBeyondThirtyTwoBitsIsKept)
{
    // 2^32 + 16 bytes: a 32-bit product would wrap to 16. Wrapping allocates nothing.
    unsigned char caller[16] = {};
    // (2^30 + 4) * 1 * 4 bytes = 2^32 + 16. The buffer really has only 16 bytes, so nothing may
    // read the image's pixels. The shift by 32 below needs a 64-bit size_t.
    const ImageCPU image(F::PIXEL_FORMAT_RGBA8, caller, 1, 1, kUnitExtent, 0, 0, (std::size_t(1) << 30) + 4, 1);
    EXPECT_EQ(image.sizeInBytes(), (std::size_t(1) << 32) + 16);
}

TEST_F(ImageCPUTest, PixelExtentMustBePositiveInEveryCheckingConstructor)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PixelExtentInWorldSpace kBad[] = { { 1.0f, 0.0f }, { nan, 1.0f }, { -1.0f, 2.0f } };
    const char* kBaseUnit = "image_runtime/images/ImageBase";
    for (const auto& extent : kBad) {
        EXPECT_EQ(internalMessage([&] { ImageCPU image(F::PIXEL_FORMAT_RGBA8, 2, 2, extent, 0, 0, 0, 0); }, kBaseUnit),
            kExtentMessage);
        EXPECT_EQ(internalMessage(
                      [&] { ImageCPU image(F::PIXEL_FORMAT_RGBA8, nullptr, 2, 2, extent, 0, 0, 0, 0); }, kBaseUnit),
            kExtentMessage);
        // setPixelExtent takes the bad extent without complaint; it is refused only when the image
        // is copied, because the copy constructor runs the base class check again.
        ImageCPU valid(F::PIXEL_FORMAT_RGBA8, 2, 2, kUnitExtent, 0, 0, 0, 0);
        valid.setPixelExtent(extent);
        EXPECT_EQ(internalMessage([&] { ImageCPU copy(valid); }, kBaseUnit), kExtentMessage);
    }
}

// The smallest concrete image, to reach the base's own constructors.
class PlainImage : public ImageBase {
public:
    using ImageBase::ImageBase;
    // This image has no spare pixels, so its physical size is its logical size.
    std::size_t physicalWidth() const override { return width(); }
    std::size_t physicalHeight() const override { return height(); }
    size2 physicalSize() const override { return size(); }
};

TEST(ImageBaseConstruction, EachCheckingConstructorHasItsOwnExtentMessage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const char* kBaseUnit = "image_runtime/images/ImageBase";
    // A negative offset is valid; only the extent is checked for its sign.
    const IntegerRect rect(int2(-2, 5), size2(7, 3));
    for (const PixelExtentInWorldSpace& extent :
        { PixelExtentInWorldSpace(0.0f, 1.0f), PixelExtentInWorldSpace(1.0f, nan) }) {
        EXPECT_EQ(internalMessage([&] { PlainImage image(rect, extent); }, kBaseUnit), kRectExtentMessage);
        EXPECT_EQ(
            internalMessage([&] { PlainImage image(rect.offset(), rect.size(), extent); }, kBaseUnit), kExtentMessage);
    }
    const PlainImage image(rect, PixelExtentInWorldSpace(0.5f, 2.0f));
    EXPECT_EQ(image.offset(), int2(-2, 5));
    EXPECT_EQ(image.size(), size2(7, 3));
    EXPECT_EQ(image.pixelExtent(), PixelExtentInWorldSpace(0.5f, 2.0f));
    EXPECT_EQ(image.domainOfDefinition(), rect);
}

TEST_F(ImageCPUTest, CopyResetsTheOffsetWhileAssignmentKeepsIt)
{
    // 3 x 2 physical pixels of 4 bytes, of which 2 x 2 are the image. The fill runs from 1 to 162
    // without wrapping, so all 24 bytes differ and a misplaced one shows.
    std::vector<unsigned char> caller(4 * 3 * 2);
    for (std::size_t n = 0; n < caller.size(); ++n)
        caller[n] = static_cast<unsigned char>(n * 7 + 1);
    const ImageCPU wrapped(F::PIXEL_FORMAT_RGBA8, caller.data(), 2, 2, PixelExtentInWorldSpace(0.5f, 2.0f), 5, 7, 3, 2);

    const ImageCPU copy(wrapped);
    ImageCPU assigned;
    assigned = wrapped;

    // The cast gives both pointers the same type, which the braced list needs for its element type
    // to be deduced.
    for (const ImageCPU* image : { &copy, static_cast<const ImageCPU*>(&assigned) }) {
        EXPECT_TRUE(image->ownsPixels());
        EXPECT_NE(image->pixels(), caller.data());
        // Copies are held to 16 bytes here, while newly made images are held to 64 in
        // PhysicalSizeRuleAndByteLength.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image->pixels()) % 16, 0u);
        EXPECT_EQ(image->physicalSize(), size2(3, 2));
        EXPECT_EQ(image->size(), size2(2, 2));
        EXPECT_EQ(image->pixelFormat(), F::PIXEL_FORMAT_RGBA8);
        EXPECT_EQ(image->pixelExtent(), PixelExtentInWorldSpace(0.5f, 2.0f));
        EXPECT_EQ(image->targetPlatform(), TARGET_PLATFORM_CPU);
        // Compares the whole physical buffer, so the spare third pixel of each row must be copied
        // too.
        EXPECT_EQ(std::vector<unsigned char>(image->pixels(), image->pixels() + image->sizeInBytes()), caller);
    }
    // Code that needs a copy at the same place in pixel space must set the offset again or use
    // assignment, which carries 5, 7 over.
    EXPECT_EQ(copy.offset(), int2(0, 0));
    EXPECT_EQ(assigned.offset(), int2(5, 7));

    // Self-assignment must not give up the old buffer before it has been read. Byte 5 is still 5 *
    // 7 + 1 = 36.
    assigned = assigned;
    EXPECT_EQ(assigned.pixels()[5], caller[5]);
}

TEST_F(ImageCPUTest, FailedAssignmentLeavesTheImageAsItWas)
{
    ImageCPU source(F::PIXEL_FORMAT_RGB8, 4, 4, kUnitExtent, 1, 1, 0, 0);
    source.initializeToTransparentBlack();
    // Format, size and offset all differ from the source, so a field taken over before the failure
    // would show below.
    ImageCPU target(F::PIXEL_FORMAT_LUMINANCE8, 2, 2, kUnitExtent, 9, 9, 0, 0);
    target.pixels()[3] = 42;
    unsigned char* const before = target.pixels();

    // Armed right before the assignment, so that its allocation is the one that fails, and
    // switched off again before anything else allocates.
    VLK_private::injectAllocationFailure(1);
    EXPECT_THROW(target = source, MemoryException);
    VLK_private::injectAllocationFailure(0);

    // The same pointer, not just equal bytes: the new buffer has to be obtained before the old one
    // is released or any field changes.
    EXPECT_EQ(target.pixels(), before);
    EXPECT_EQ(target.pixels()[3], 42);
    EXPECT_EQ(target.pixelFormat(), F::PIXEL_FORMAT_LUMINANCE8);
    EXPECT_EQ(target.offset(), int2(9, 9));
    EXPECT_EQ(target.sizeInBytes(), 4u);
}

TEST_F(ImageCPUTest, WrappingImageNeverCopiesOrFreesTheCallersBuffer)
{
    std::vector<unsigned char> caller(6 * 5 * 3, 0xAB);
    {
        // The image is 4 x 3 inside a buffer of 6 x 5 pixels, 90 bytes. The inner scope destroys
        // it before the buffer is read again, so a wrapper that freed memory it does not own would
        // be caught.
        ImageCPU wrapped(F::PIXEL_FORMAT_RGB8, caller.data(), 4, 3, kUnitExtent, 0, 0, 6, 5);
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_PIXEL).liveBlocks, oPixels_.liveBlocks);
        EXPECT_EQ(caller[0], 0xAB);
        wrapped.initializeToTransparentBlack();
    }
    // Cleared over the whole physical buffer, spare pixels and rows included.
    EXPECT_EQ(caller, std::vector<unsigned char>(caller.size(), 0));
}

// A wrapped null buffer used to crash the first reader (a conversion, the
// copy constructor, writeFull); with nothing to hold it is fine.
TEST_F(ImageCPUTest, WrappingANullBufferIsRefusedUnlessItHoldsNothing)
{
    EXPECT_EQ(VLKTest::thrownMessage<ParameterException>(
                  [] { ImageCPU(F::PIXEL_FORMAT_RGBA8, nullptr, 4, 3, kUnitExtent, 0, 0, 0, 0); },
                  "image_runtime/images/ImageCPU"),
        "ImageCPU: null pixel pointer for a buffer of 48 bytes (4 x 3 pixels of PIXEL_FORMAT_RGBA8)");
    // The message reports the physical size, 16 * 2 * 12 = 384 bytes, and not the 1 x 1 image.
    EXPECT_EQ(VLKTest::thrownMessage<ParameterException>(
                  [] { ImageCPU(F::PIXEL_FORMAT_RGB32F, nullptr, 1, 1, kUnitExtent, 5, 5, 16, 2); }),
        "ImageCPU: null pixel pointer for a buffer of 384 bytes (16 x 2 pixels of PIXEL_FORMAT_RGB32F)");

    // Zero rows make zero bytes, so null is accepted. Copying and writing out such an image must
    // then cope with the null pointer.
    const ImageCPU empty(F::PIXEL_FORMAT_RGBA8, nullptr, 4, 0, kUnitExtent, 0, 0, 0, 0);
    EXPECT_EQ(empty.sizeInBytes(), 0u);
    const ImageCPU copy(empty);
    EXPECT_EQ(copy.sizeInBytes(), 0u);
    std::ostringstream text;
    copy.writeFull(text);
    EXPECT_FALSE(text.str().empty());
}

// A wrapped buffer that says how long it is: a geometry it cannot hold is
// refused before any reader can run past its end; one that fits wraps it as
// the plain wrapping constructor does.
TEST_F(ImageCPUTest, WrappingABufferOfKnownLengthRefusesAGeometryThatDoesNotFit)
{
    const struct {
        const char* name;
        F format;
        // The length is compared with the physical size: 10 x 5 RGB32F pixels would take 600
        // bytes, but 16 x 5 take 960, so 959 is refused. A buffer that is long enough does not
        // help if the physical size is smaller than the image: 16 x 4 RGBA8 needs just 256 of the
        // 1024 bytes, yet lacks 12 of the 16 rows.
        std::size_t bufferBytes, width, height, physicalWidth, physicalHeight;
        const char* message;
    } kRefused[] = {
        { "64 bytes as 16 x 16 RGBA8", F::PIXEL_FORMAT_RGBA8, 64, 16, 16, 0, 0,
            "ImageCPU: a buffer of 64 bytes cannot hold 16 x 16 pixels of PIXEL_FORMAT_RGBA8, which take 1024 "
            "bytes" },
        { "one byte short", F::PIXEL_FORMAT_RGBA8, 1023, 16, 16, 0, 0,
            "ImageCPU: a buffer of 1023 bytes cannot hold 16 x 16 pixels of PIXEL_FORMAT_RGBA8, which take 1024 "
            "bytes" },
        { "spare pixels count", F::PIXEL_FORMAT_RGB32F, 959, 10, 5, 16, 5,
            "ImageCPU: a buffer of 959 bytes cannot hold 16 x 5 pixels of PIXEL_FORMAT_RGB32F, which take 960 "
            "bytes" },
        { "fewer physical rows than the image has", F::PIXEL_FORMAT_RGBA8, 1024, 16, 16, 16, 4,
            "ImageCPU: the physical size 16 x 4 does not cover the image's 16 x 16 pixels" },
        { "rows shorter than the image is wide", F::PIXEL_FORMAT_RGBA8, 1024, 16, 16, 4, 16,
            "ImageCPU: the physical size 4 x 16 does not cover the image's 16 x 16 pixels" },
    };
    // Longer than any length claimed in the table, so the refusals must come from the length
    // passed in. The fill value is compared at the end to show that no call wrote to the buffer.
    std::vector<unsigned char> buffer(2048, 0x5A);
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VLKTest::thrownMessage<ParameterException>(
                      [&] {
                          ImageCPU(c.format, buffer.data(), c.bufferBytes, c.width, c.height, kUnitExtent, 0, 0,
                              c.physicalWidth, c.physicalHeight);
                      },
                      "image_runtime/images/ImageCPU"),
            c.message);
    }
    // 48 bytes is exactly what 4 x 3 RGBA8 pixels take, so the length passes and the null pointer
    // is the only reason left to refuse.
    EXPECT_EQ(VLKTest::thrownMessage<ParameterException>(
                  [] { ImageCPU(F::PIXEL_FORMAT_RGBA8, nullptr, 48, 4, 3, kUnitExtent, 0, 0, 0, 0); }),
        "ImageCPU: null pixel pointer for a buffer of 48 bytes (4 x 3 pixels of PIXEL_FORMAT_RGBA8)");

    // An exact fit and a buffer twice as long. The surplus is ignored: sizeInBytes follows the
    // geometry and stays 1024.
    for (std::size_t bufferBytes : { std::size_t(1024), buffer.size() }) {
        const ImageCPU wrapped(F::PIXEL_FORMAT_RGBA8, buffer.data(), bufferBytes, 16, 16, kUnitExtent, 3, 4, 0, 0);
        EXPECT_EQ(wrapped.pixels(), buffer.data());
        EXPECT_FALSE(wrapped.ownsPixels());
        EXPECT_EQ(wrapped.physicalSize(), size2(16, 16));
        EXPECT_EQ(wrapped.sizeInBytes(), 1024u);
        EXPECT_EQ(wrapped.offset(), int2(3, 4));
    }
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_PIXEL).liveBlocks, oPixels_.liveBlocks);
    EXPECT_EQ(buffer, std::vector<unsigned char>(buffer.size(), 0x5A));
}

TEST_F(ImageCPUTest, DefaultImage)
{
    ImageCPU image;
    EXPECT_EQ(image.pixelFormat(), F::PIXEL_FORMAT_UNDEFINED);
    EXPECT_EQ(image.pixels(), nullptr);
    EXPECT_EQ(image.physicalSize(), size2(0, 0));
    EXPECT_EQ(image.sizeInBytes(), 0u);
    EXPECT_EQ(image.pixelExtent(), PixelExtentInWorldSpace(1.0f, 1.0f));
    EXPECT_EQ(image.targetPlatform(), TARGET_PLATFORM_CPU);
    // Must do nothing on a null buffer of zero bytes.
    image.initializeToTransparentBlack();
    // The layout question needs the channel size, which an undefined format does not have, so it
    // throws instead of answering false.
    EXPECT_EQ(internalMessage([&] { image.isInSIMDOptimizedFormat(); }), kNoChannelSize);
}

TEST_F(ImageCPUTest, LayoutTest)
{
    // A row of 16 pixels takes 16 * 12 = 192 bytes, a multiple of 64; one of 15 takes 180, which
    // is not even a multiple of 16.
    EXPECT_TRUE(ImageCPU(F::PIXEL_FORMAT_RGB32F, 16, 2, kUnitExtent, 0, 0, 0, 0).isInSIMDOptimizedFormat());
    EXPECT_FALSE(ImageCPU(F::PIXEL_FORMAT_RGB32F, 15, 2, kUnitExtent, 0, 0, 0, 0).isInSIMDOptimizedFormat());
    // The physical width decides: 3 pixels would make a row of 12 bytes, the 16 physical ones make
    // 64.
    EXPECT_TRUE(ImageCPU(F::PIXEL_FORMAT_LUMINANCE32F, 3, 2, kUnitExtent, 0, 0, 16, 2).isInSIMDOptimizedFormat());
    EXPECT_TRUE(ImageCPU(F::PIXEL_FORMAT_RGBA32F, 4, 1, kUnitExtent, 0, 0, 0, 0).isInSIMDOptimizedFormat());
    // This row and the RGBA16F row below are 64 bytes long, just like the RGBA32F row accepted
    // above, so it is the channel type that rules them out: 8-bit integers and halves do not
    // count.
    EXPECT_FALSE(ImageCPU(F::PIXEL_FORMAT_RGBA8, 16, 2, kUnitExtent, 0, 0, 0, 0).isInSIMDOptimizedFormat());
    EXPECT_FALSE(ImageCPU(F::PIXEL_FORMAT_RGBA16F, 8, 2, kUnitExtent, 0, 0, 0, 0).isInSIMDOptimizedFormat());

    alignas(64) float storage[32];
    // Four floats past a 64-byte boundary, so the address is a multiple of 16 but not of 64. The
    // geometry is the RGBA32F one accepted above, which leaves the alignment as the reason for the
    // refusal.
    const auto* misaligned = reinterpret_cast<const unsigned char*>(storage + 4);
    EXPECT_FALSE(
        ImageCPU(F::PIXEL_FORMAT_RGBA32F, misaligned, 4, 1, kUnitExtent, 0, 0, 0, 0).isInSIMDOptimizedFormat());
}

TEST(PixelArithmetic, ScalingInPlaceVersusCopy)
{
    PixelRGBA32F p { 1, 2, 3, 4 };
    // The order of the operands matters. Pixel times number returns a new pixel and leaves p
    // alone; number times pixel, below, scales p itself and returns a reference to it.
    const PixelRGBA32F scaled = p * 2.0f;
    EXPECT_EQ(p.r, 1.0f);
    EXPECT_EQ(scaled.a, 8.0f);
    PixelRGBA32F& self = 2.0f * p;
    EXPECT_EQ(&self, &p);
    EXPECT_EQ(p.g, 4.0f);
    EXPECT_EQ(p.a, 8.0f);
    // From here p goes from 2, 4, 6, 8 back to 1, 2, 3, 4, and adding it to itself makes 2, 4, 6,
    // 8 again, so sum.b is 6 + 1 = 7.
    p *= 0.5f;
    EXPECT_EQ(p.b, 3.0f);
    p += p;
    EXPECT_EQ(p.r, 2.0f);
    EXPECT_EQ(p.a, 8.0f);
    const PixelRGBA32F sum = p + PixelRGBA32F { 1, 1, 1, 1 };
    EXPECT_EQ(sum.b, 7.0f);

    PixelLuminanceAlpha32F la { 3, 5 };
    PixelLuminanceAlpha32F other { 1, 1 };
    EXPECT_EQ((la * 3.0f).a, 15.0f);
    EXPECT_EQ(la.l, 3.0f);
    // This check also changes la, from 3, 5 to 6, 10, and the values below build on it: adding 1,
    // 1 gives 7, 11, doubling gives 14, 22, and the last sum has a = 23.
    EXPECT_EQ(&(2.0f * la), &la);
    la += other;
    EXPECT_EQ(la.l, 7.0f);
    EXPECT_EQ(la.a, 11.0f);
    EXPECT_EQ(other.l, 1.0f);
    la *= 2.0f;
    EXPECT_EQ((la + other).a, 23.0f);
}

} // namespace
} // namespace VLK
