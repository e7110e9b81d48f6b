/*
 * Tests the conversions between ordinary images and a padded 32-bit float layout, in both
 * directions. A typical test fills a Buffer, wraps it as an ImageCPU without copying, converts a
 * whole image or a region and compares bytes, or compares the text of the exception and shows that
 * nothing was written. The active row path is state shared by the tests: several switch it between
 * scalar, SSE2 and AVX2, and the fixture puts it back. Images returned by the allocating overloads
 * belong to the caller and go into an ImagePtr, since the fixture checks that tagged memory is
 * released. The last tests compare runs on one thread with parallel ones.
 */
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "core/internal/AllocationFailure.h"

#include "core/Exceptions.h"
#include "core/Memory.h"
#include "core/ThreadAnnotations.h"
#include "image_runtime/internal/conversion/RowConversion.h"

#include "tests/support/MemoryAccountingFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using VLK::ImageCPU;
using VLK::PixelExtentInWorldSpace;
using namespace VLK::ImageRuntime;
using ImagePtr = VLK::TaggedPtr<ImageCPU>;

const PixelExtentInWorldSpace kExtent(1.0f, 1.0f);

// For failures reported as InternalException. Refused sizes and offsets are ParameterException and
// are checked with thrownMessage directly, so the helper a test picks also states the expected
// exception class.
std::string messageOf(const std::function<void()>& call)
{
    return VLKTest::thrownMessage<VLK::InternalException>(call);
}

// Caller-owned pixel storage, 64-byte aligned plus `offset` bytes, filled
// with a canary pattern so a test can prove which bytes were written.
class Buffer {
public:
    // The 64 spare bytes cover the alignment step in data(), which moves the start up by at most
    // 63, so the requested bytes fit behind the offset wherever the vector's storage lies.
    explicit Buffer(std::size_t bytes, std::size_t offset = 0)
        : oStorage_(bytes + offset + 64)
        , nOffset_(offset)
    {
        // Neighbouring bytes differ and the pattern repeats after 256 bytes, so a stray write or a
        // copy shifted by a few bytes shows up in a comparison.
        for (std::size_t i = 0; i < oStorage_.size(); ++i)
            oStorage_[i] = static_cast<unsigned char>(0xC3 ^ i);
    }
    unsigned char* data()
    {
        // Distance to the next 64-byte boundary: a base 16 past one moves up 48. The outer % 64
        // turns the 64 that an aligned base would give into 0. The offset is added last, so an
        // offset of 4 is certain to break 16-byte alignment.
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(oStorage_.data());
        return oStorage_.data() + ((64 - base % 64) % 64) + nOffset_;
    }
    // Returns the whole storage, including the slack around the pixels, so comparing it before and
    // after a call also catches writes just outside the image.
    const std::vector<unsigned char>& all() const { return oStorage_; }

private:
    std::vector<unsigned char> oStorage_;
    std::size_t nOffset_;
};

// The image refers to the buffer's bytes, so the buffer must outlive it. A physical size of 0
// stands for the logical one, which makes the rows follow each other without a gap.
ImageCPU wrap(ImageCPU::tePixelFormat format, Buffer& buffer, std::size_t width, std::size_t height, int offsetX = 0,
    int offsetY = 0, std::size_t physicalWidth = 0, std::size_t physicalHeight = 0)
{
    return ImageCPU(format, buffer.data(), width, height, kExtent, offsetX, offsetY, physicalWidth, physicalHeight);
}

// Every test leaves the tagged memory as it found it and restores the row path.
class ConvertSIMDOptimizedImageCPUTest : public VLKTest::MemoryAccountingFixture {
protected:
    void TearDown() override
    {
        // Done before the base class finishes, and also when an assertion ended the test early, so
        // a forced path does not leak into the next test.
        RowConversion::setActiveRowPath(ePath_);
        MemoryAccountingFixture::TearDown();
    }

    // Read when the fixture object is built, which GoogleTest does anew for each test before its
    // body runs, so it holds the path from before any switch.
    const RowConversion::teRowPath ePath_ = RowConversion::activeRowPath();
};

TEST_F(ConvertSIMDOptimizedImageCPUTest, BlankImagesHaveTheLayoutsPhysicalWidth)
{
    // The expected widths make a row a whole number of 64-byte blocks. 17 luminance floats take 68
    // bytes and grow to 128, or 32 pixels; 12-byte RGB pixels first meet a multiple of 64 at 192
    // bytes, hence 16 pixels even for a width of 1. A width that already fits, such as 8 RGBA
    // pixels, stays, and 0 stays 0.
    const struct {
        int channels;
        int width;
        ImageCPU::tePixelFormat format;
        std::size_t physicalWidth;
    } kCases[] = {
        { 1, 17, ImageCPU::PIXEL_FORMAT_LUMINANCE32F, 32 },
        { 3, 1, ImageCPU::PIXEL_FORMAT_RGB32F, 16 },
        { 2, 9, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F, 16 },
        { 4, 5, ImageCPU::PIXEL_FORMAT_RGBA32F, 8 },
        { 4, 8, ImageCPU::PIXEL_FORMAT_RGBA32F, 8 },
        { 3, 0, ImageCPU::PIXEL_FORMAT_RGB32F, 0 },
    };
    for (const auto& c : kCases) {
        ImagePtr image(
            getBlankSIMDOptimized32FFormat(c.channels, c.width, 3, PixelExtentInWorldSpace(2.0f, 0.5f), -4, 7));
        EXPECT_EQ(image->pixelFormat(), c.format) << c.channels << " channels";
        EXPECT_EQ(image->physicalWidth(), c.physicalWidth) << c.channels << " channels, width " << c.width;
        EXPECT_EQ(image->physicalHeight(), 3u);
        EXPECT_EQ(image->width(), std::size_t(c.width));
        EXPECT_EQ(image->offsetX(), -4);
        EXPECT_EQ(image->offsetY(), 7);
        EXPECT_EQ(image->pixelExtent().pixelExtent().extent().x, 2.0f);
        EXPECT_TRUE(image->isInSIMDOptimizedFormat());
    }

    Buffer buffer(6 * 5 * 2);
    const ImageCPU source = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16, buffer, 6, 5, 3, 1);
    // These overloads derive the float format from the channel count alone: 16-bit luminance-alpha
    // becomes its 32-bit float form, and BGR8 becomes RGB32F because the layout has no format of
    // its own for the swapped order.
    ImagePtr fromImage(getBlankSIMDOptimized32FFormat(source));
    ImagePtr fromFormat(getBlankSIMDOptimized32FFormat(ImageCPU::PIXEL_FORMAT_BGR8, 6, 5, kExtent, 3, 1));
    EXPECT_EQ(fromImage->pixelFormat(), ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F);
    EXPECT_EQ(fromImage->physicalWidth(), 8u);
    EXPECT_EQ(fromImage->offsetX(), 3);
    EXPECT_EQ(fromFormat->pixelFormat(), ImageCPU::PIXEL_FORMAT_RGB32F);
    EXPECT_EQ(fromFormat->physicalWidth(), 16u);
}

TEST_F(ConvertSIMDOptimizedImageCPUTest, BlankImageRejectsChannelCountsOutsideOneToFour)
{
    for (int channels : { 0, 5, -1 }) {
        VLK::VLK_private::injectAllocationFailure(0); // restarts the allocation count
        EXPECT_EQ(messageOf([&] { getBlankSIMDOptimized32FFormat(channels, 4, 4, kExtent, 0, 0); }), "false");
        // The call returns the allocations counted since the restart above; 0 means the channel
        // count is refused before memory is taken, so the failure has nothing to release.
        EXPECT_EQ(VLK::VLK_private::injectAllocationFailure(0), 0u) << channels << " channels allocated";
    }
    // RGBA16F has a valid channel count of four, so this refusal comes from the format itself.
    EXPECT_EQ(messageOf([] { getBlankSIMDOptimized32FFormat(ImageCPU::PIXEL_FORMAT_RGBA16F, 4, 4, kExtent, 0, 0); }),
        "Pixel format not supported by VLK in CPU mode");
}

TEST_F(ConvertSIMDOptimizedImageCPUTest, EveryIntegerValueRoundTrips)
{
    Buffer bytes(256);
    for (int v = 0; v < 256; ++v)
        bytes.data()[v] = std::uint8_t(v);
    const ImageCPU image8 = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE8, bytes, 16, 16);
    ImagePtr layout8(convertImageToSIMDOptimized32FFormat(image8));
    ImagePtr back8(convertImageFromSIMDOptimized32FFormat(*layout8, ImageCPU::PIXEL_FORMAT_LUMINANCE8));
    EXPECT_EQ(std::memcmp(back8->pixels(), bytes.data(), 256), 0);

    Buffer words(65536 * 2);
    for (int v = 0; v < 65536; ++v)
        VLK::ImageRuntime::RowConversion::storeElement<std::uint16_t>(words.data(), v, std::uint16_t(v));
    // 128 x 256 pixels with two channels hold the 65536 values once each, value v at element v.
    // The width is already a multiple of eight, so the layout adds no padding and pixels can be
    // indexed straight through.
    const ImageCPU image16 = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16, words, 128, 256);
    ImagePtr layout16(convertImageToSIMDOptimized32FFormat(image16));
    // 16-bit channels are divided by 32768, not 65535. Alpha of the first pixel is element 1, and
    // alpha of pixel 255 * 128 + 127 = 32767 is element 65535, which lands just below 2.0.
    EXPECT_EQ(layout16->pixels_LuminanceAlpha32F()[0].a, 1.0f / 32768.0f);
    EXPECT_EQ(layout16->pixels_LuminanceAlpha32F()[255 * 128 + 127].a, 65535.0f / 32768.0f);
    ImagePtr back16(convertImageFromSIMDOptimized32FFormat(*layout16, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16));
    // An assertion rather than an expectation, because the loop below addresses the pixels as one
    // run and would read the wrong elements if rows had padding.
    ASSERT_EQ(back16->physicalWidth(), 128u);
    for (int v = 0; v < 65536; ++v) {
        const auto got = VLK::ImageRuntime::RowConversion::loadElement<std::uint16_t>(back16->pixels(), v);
        // Values up to 32768 come back exactly. Larger ones lie above 1.0 in the layout and
        // saturate on the way out: 40000 becomes about 1.22 and returns as 32768.
        ASSERT_EQ(got, std::min(v, 32768)) << "value " << v;
    }
}

TEST_F(ConvertSIMDOptimizedImageCPUTest, ValuesOutOfTheLayoutRoundAndSaturate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 8-bit output scales by 255 and 16-bit output by 32768, both to the nearest integer: 0.5
    // gives 127.5, stored as 128, and exactly 16384; 1/255 gives 1 and 128.502, stored as 129.
    // Values as large as 1e10 do not fit an int after scaling, yet have to end at the limit of
    // their own sign. NaN becomes 0 whatever its sign bit.
    const struct {
        float value;
        int as8;
        int as16;
    } kCases[] = {
        { 1.2f, 255, 32768 },
        { -0.3f, 0, 0 },
        { 0.5f, 128, 16384 },
        { 1.0f / 255.0f, 1, 129 },
        { 2.0f, 255, 32768 },
        { -1.0f, 0, 0 },
        { 1e10f, 255, 32768 },
        { -1e10f, 0, 0 },
        { nan, 0, 0 },
        { -nan, 0, 0 },
        { std::numeric_limits<float>::infinity(), 255, 32768 },
    };
    const std::size_t n = sizeof(kCases) / sizeof(kCases[0]);
    for (RowConversion::teRowPath path :
        { RowConversion::ROW_PATH_SCALAR, RowConversion::ROW_PATH_SSE2, RowConversion::ROW_PATH_AVX2 }) {
        // A false return means the path was not selected; the loop moves on, so the test does not
        // depend on what the processor offers.
        if (!RowConversion::setActiveRowPath(path))
            continue;
        // Whole rows put the cases in the vector body and the tail; a region
        // from x = 1 moves the float side by one element and adds a head.
        const int width = int(2 * n + 3);
        // With 11 cases the row is 25 pixels long, so the values recur 11 positions apart. As 11
        // is odd, a value meets different vector lanes at its repetitions.
        ImagePtr layout(getBlankSIMDOptimized32FFormat(1, width, 1, kExtent, 0, 0));
        for (int i = 0; i < width; ++i)
            layout->pixels_Luminance32F()[i].l = kCases[i % n].value;
        for (int beginX : { 0, 1 }) {
            Buffer bytes { std::size_t(width) };
            Buffer words(std::size_t(width) * 2);
            ImageCPU to8 = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE8, bytes, width, 1);
            ImageCPU to16 = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE16, words, width, 1);
            convertImageFromSIMDOptimized32FFormat(*layout, &to8, beginX, width, 0, 1);
            convertImageFromSIMDOptimized32FFormat(*layout, &to16, beginX, width, 0, 1);
            // Starts at beginX because pixel 0 lies outside the second region and still holds its
            // canary.
            for (int i = beginX; i < width; ++i) {
                EXPECT_EQ(to8.pixels()[i], kCases[i % n].as8) << "path " << path << ", value " << kCases[i % n].value;
                EXPECT_EQ(RowConversion::loadElement<std::uint16_t>(to16.pixels(), i), kCases[i % n].as16)
                    << "path " << path << ", value " << kCases[i % n].value;
            }
        }
    }
}

// Rows of more than 2^31 bytes: the row length is no int product. Height 0
// keeps the buffers empty.
TEST_F(ConvertSIMDOptimizedImageCPUTest, BlankRowsLongerThanTheIntRange)
{
    // 2^27 RGBA pixels of 16 bytes make 2^31 bytes, one more than an int holds, and the RGB row
    // takes about 2.4e9. INT_MAX luminance pixels round up to 2^31, where even the physical width
    // leaves the int range and has to be a std::size_t.
    const struct {
        int channels;
        int width;
        std::size_t physicalWidth;
    } kCases[] = {
        { 4, 1 << 27, std::size_t(1) << 27 },
        { 3, 200000001, 200000016 },
        { 1, std::numeric_limits<int>::max(), std::size_t(1) << 31 },
    };
    for (const auto& c : kCases) {
        ImagePtr image(getBlankSIMDOptimized32FFormat(c.channels, c.width, 0, kExtent, 0, 0));
        EXPECT_EQ(image->physicalWidth(), c.physicalWidth) << c.channels << " channels, width " << c.width;
        EXPECT_EQ(image->sizeInBytes(), 0u);
        EXPECT_TRUE(image->isInSIMDOptimizedFormat());
    }
    EXPECT_THROW(getBlankSIMDOptimized32FFormat(4, -100, 1, kExtent, 0, 0), VLK::ParameterException);
}

// Near the int limits the region ends used to wrap: an image at offset
// (INT_MAX - 8, 0) converted without writing a pixel and the allocating
// overloads returned uninitialised memory; a width of 2^32 + 1 became 1. Such
// geometry is refused with its values, and a region inside it still converts.
TEST_F(ConvertSIMDOptimizedImageCPUTest, GeometryNearTheIntLimitsIsConvertedOrRefused)
{
    using VLK::ParameterException;
    const int kMax = std::numeric_limits<int>::max();
    Buffer bytes(16 * 16 * 4);
    for (std::size_t n = 0; n < 16 * 16 * 4; ++n)
        bytes.data()[n] = static_cast<unsigned char>(n * 13);
    // Columns start at 2147483639, so 16 of them end at 2147483655, eight past INT_MAX: the left
    // half of the image can be named by int coordinates, the right half cannot.
    const ImageCPU nearLimit = wrap(ImageCPU::PIXEL_FORMAT_RGBA8, bytes, 16, 16, kMax - 8, 0);

    // The message names getBlankSIMDOptimized32FFormat because the allocating overload creates its
    // output first, with the input's size and offset, and the refusal arises there.
    EXPECT_EQ(
        VLKTest::thrownMessage<ParameterException>([&] { ImagePtr(convertImageToSIMDOptimized32FFormat(nearLimit)); },
            "image_runtime/ConvertSIMDOptimizedImageCPU"),
        "getBlankSIMDOptimized32FFormat: an image of 16 x 16 pixels at offset (2147483639, 0) ends beyond the int "
        "range of a region");
    EXPECT_EQ(VLKTest::thrownMessage<ParameterException>(
                  [&] { getBlankSIMDOptimized32FFormat(4, 4, 16, kExtent, 0, kMax - 2); }),
        "getBlankSIMDOptimized32FFormat: an image of 4 x 16 pixels at offset (0, 2147483645) ends beyond the int "
        "range of a region");

    // The whole-image overloads between images placed there by the caller.
    Buffer floats(16 * 16 * 16);
    // Placed at the input's offset, so both images overrun the range. The expected text names the
    // output image, which shows that its geometry is examined before the input's.
    ImageCPU layout = wrap(ImageCPU::PIXEL_FORMAT_RGBA32F, floats, 16, 16, kMax - 8, 0);
    const std::vector<unsigned char> floatsBefore = floats.all();
    EXPECT_EQ(
        VLKTest::thrownMessage<ParameterException>([&] { convertImageToSIMDOptimized32FFormat(nearLimit, &layout); }),
        "convertImageToSIMDOptimized32FFormat: the output image's columns end at 2147483639 + 16, beyond the int "
        "range of a region");
    EXPECT_EQ(floats.all(), floatsBefore);
    Buffer out(16 * 16 * 4);
    // The offset is 2147483633, and 16 rows end at 2147483649, two past INT_MAX. The input's
    // columns overrun as well, but the output's rows are the ones reported.
    ImageCPU back = wrap(ImageCPU::PIXEL_FORMAT_RGBA8, out, 16, 16, 0, kMax - 15 + 1);
    EXPECT_EQ(
        VLKTest::thrownMessage<ParameterException>([&] { convertImageFromSIMDOptimized32FFormat(layout, &back); }),
        "convertImageFromSIMDOptimized32FFormat: the output image's rows end at 2147483633 + 16, beyond the int "
        "range of a region");
    // No output image exists yet; the text describes the one about to be made at the input's
    // offset, so its columns are the ones that overrun.
    EXPECT_EQ(VLKTest::thrownMessage<ParameterException>(
                  [&] { ImagePtr(convertImageFromSIMDOptimized32FFormat(layout, ImageCPU::PIXEL_FORMAT_RGBA8)); }),
        "convertImageFromSIMDOptimized32FFormat: the output image's columns end at 2147483639 + 16, beyond the int "
        "range of a region");

    // A region that ends at INT_MAX inside that image converts every pixel.
    convertImageToSIMDOptimized32FFormat(nearLimit, &layout, kMax - 8, kMax, 0, 16);
    // Both images are 16 pixels of four channels wide, so a row is 64 elements on either side, and
    // the eight converted pixels are its first 32. Float equality within a few units is needed
    // because 8-bit values are divided in some positions of a row and multiplied by a reciprocal
    // in others.
    const float* converted = reinterpret_cast<const float*>(layout.pixels());
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t x = 0; x < 8 * 4; ++x)
            ASSERT_FLOAT_EQ(converted[y * 64 + x], float(bytes.data()[y * 64 + x]) / 255.0f) << x << ", " << y;

    // A width that an int argument cannot carry, and a negative one.
    const ImageCPU huge(ImageCPU::PIXEL_FORMAT_RGBA8, nullptr, (std::size_t(1) << 32) + 1, 0, kExtent, 0, 0, 0, 0);
    EXPECT_EQ(VLKTest::thrownMessage<ParameterException>([&] { ImagePtr(getBlankSIMDOptimized32FFormat(huge)); }),
        "getBlankSIMDOptimized32FFormat: an image of 4294967297 x 0 pixels is larger than the int range of the "
        "layout's sizes");
    EXPECT_EQ(VLKTest::thrownMessage<ParameterException>(
                  [&] { ImagePtr(getBlankSIMDOptimized32FFormat(4, -1, 4, kExtent, 0, 0)); }),
        "getBlankSIMDOptimized32FFormat: a negative size of -1 x 4 pixels");
    EXPECT_EQ(VLKTest::thrownMessage<ParameterException>(
                  [&] { ImagePtr(getBlankSIMDOptimized32FFormat(1, 4, -7, kExtent, 0, 0)); }),
        "getBlankSIMDOptimized32FFormat: a negative size of 4 x -7 pixels");
}

// The eight bound checks run in a fixed order: each region passes the checks
// before the one it fails and fails most of those after it. In the "to"
// direction the output is misaligned as well, so the bounds come first.
TEST_F(ConvertSIMDOptimizedImageCPUTest, RegionBoundsAreCheckedInOrderBeforeWriting)
{
    // Input: 8 x 8 at (0, 0); output: 4 x 4 at (2, 2).
    const struct {
        // Columns come before rows, the input before the output, and begin before end. The output
        // covers 2 to 6 on both axes, so { 2, 6, 2, 8 } passes seven checks and fails the last, as
        // 8 is beyond 2 + 4.
        int beginX, endX, beginY, endY;
        const char* message;
    } kCases[] = {
        { -1, 9, -1, 9, "beginX >= inputImage.offsetX()" },
        { 0, 9, -1, 9, "endX <= int( inputImage.offsetX() + inputImage.width() )" },
        { 0, 8, -1, 9, "beginX >= pOutputImage->offsetX()" },
        { 2, 8, -1, 9, "endX <= int( pOutputImage->offsetX() + pOutputImage->width() )" },
        { 2, 6, -1, 9, "beginY >= inputImage.offsetY()" },
        { 2, 6, 0, 9, "endY <= int( inputImage.offsetY() + inputImage.height() )" },
        { 2, 6, 0, 8, "beginY >= pOutputImage->offsetY()" },
        { 2, 6, 2, 8, "endY <= int( pOutputImage->offsetY() + pOutputImage->height() )" },
    };
    Buffer bytesIn(8 * 8);
    // The extra 4 bytes take the float output off its 16-byte boundary; if alignment were checked
    // ahead of the bounds, its message would appear instead.
    Buffer floatsOut(4 * 4 * 4, 4);
    Buffer floatsIn(8 * 8 * 4);
    Buffer bytesOut(4 * 4);
    const ImageCPU toInput = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE8, bytesIn, 8, 8);
    ImageCPU toOutput = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE32F, floatsOut, 4, 4, 2, 2);
    const ImageCPU fromInput = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE32F, floatsIn, 8, 8);
    ImageCPU fromOutput = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE8, bytesOut, 4, 4, 2, 2);
    // Taken once, before the loop: the comparisons after it then cover the eight refused calls in
    // each direction together.
    const std::vector<unsigned char> floatsBefore = floatsOut.all();
    const std::vector<unsigned char> bytesBefore = bytesOut.all();
    for (const auto& c : kCases) {
        EXPECT_EQ(messageOf([&] {
            convertImageToSIMDOptimized32FFormat(toInput, &toOutput, c.beginX, c.endX, c.beginY, c.endY);
        }),
            c.message);
        EXPECT_EQ(messageOf([&] {
            convertImageFromSIMDOptimized32FFormat(fromInput, &fromOutput, c.beginX, c.endX, c.beginY, c.endY);
        }),
            c.message);
    }
    EXPECT_EQ(floatsOut.all(), floatsBefore);
    EXPECT_EQ(bytesOut.all(), bytesBefore);
}

TEST_F(ConvertSIMDOptimizedImageCPUTest, FormatAndStorageChecksRejectBeforeWriting)
{
    using F = ImageCPU::tePixelFormat;
    const struct {
        const char* name;
        // Direction of the call: true converts into the float layout, false out of it.
        bool into;
        F inputFormat;
        std::size_t inputPhysicalWidth;
        F outputFormat;
        // The image is six pixels wide. Into the layout the physical width must reach 6 rounded up
        // to a multiple of four, which is 8, so 5 is refused although it is not the only
        // shortfall: it is also less than the width itself.
        std::size_t outputPhysicalWidth;
        // An offset of 4 misaligns the output. The first case sets it too and still expects the
        // width message, which fixes the order of those two checks.
        std::size_t outputByteOffset;
        const char* message;
    } kCases[] = {
        { "output narrower than width rounded to four", true, F::PIXEL_FORMAT_RGBA8, 0, F::PIXEL_FORMAT_RGBA32F, 5, 4,
            "int( pOutputImage->physicalWidth() ) >= incrementToBoundary( int( pOutputImage->width() ), 4 )" },
        { "output pixels not 16-byte aligned", true, F::PIXEL_FORMAT_RGBA8, 0, F::PIXEL_FORMAT_LUMINANCE32F, 8, 4,
            "isAligned( pOutputImage->pixels(), 16 )" },
        { "half-float input", true, F::PIXEL_FORMAT_RGBA16F, 0, F::PIXEL_FORMAT_RGB32F, 8, 0,
            "Pixel format not supported by VLK in CPU mode" },
        { "half-float output", true, F::PIXEL_FORMAT_RGBA8, 0, F::PIXEL_FORMAT_RGBA16F, 8, 0,
            "Pixel format not supported by VLK in CPU mode" },
        { "undefined output out of the layout", false, F::PIXEL_FORMAT_RGBA32F, 0, F::PIXEL_FORMAT_UNDEFINED, 8, 0,
            "Not implemented: ePixelFormat in channelSizeBits()." },
        { "channel counts differ", true, F::PIXEL_FORMAT_RGBA8, 0, F::PIXEL_FORMAT_RGB32F, 8, 0,
            "convertImageToSIMDOptimized32FFormat: the input image has 4 channels, the output image 3" },
        { "channel counts differ out of the layout", false, F::PIXEL_FORMAT_RGB32F, 0, F::PIXEL_FORMAT_LUMINANCE8, 8, 0,
            "convertImageFromSIMDOptimized32FFormat: the input image has 3 channels, the output image 1" },
        { "integer output into the layout", true, F::PIXEL_FORMAT_RGBA8, 0, F::PIXEL_FORMAT_RGBA16, 8, 0,
            "convertImageToSIMDOptimized32FFormat: the output image's pixel format PIXEL_FORMAT_RGBA16 is not a 32-bit "
            "float format" },
        { "integer input out of the layout", false, F::PIXEL_FORMAT_RGBA16, 0, F::PIXEL_FORMAT_RGBA8, 8, 0,
            "convertImageFromSIMDOptimized32FFormat: the input image's pixel format PIXEL_FORMAT_RGBA16 is not a "
            "32-bit float format" },
        { "input rows shorter than its width", true, F::PIXEL_FORMAT_RGBA8, 4, F::PIXEL_FORMAT_RGBA32F, 8, 0,
            "convertImageToSIMDOptimized32FFormat: region ends at x 6, beyond the input image's buffer (x offset 0, "
            "physical width 4)" },
        { "output rows shorter than its width", false, F::PIXEL_FORMAT_RGBA32F, 0, F::PIXEL_FORMAT_RGBA8, 4, 0,
            "convertImageFromSIMDOptimized32FFormat: region ends at x 6, beyond the output image's buffer (x offset 0, "
            "physical width 4)" },
    };
    for (const auto& c : kCases) {
        // Fresh buffers for each case, sized for three rows of eight 16-byte pixels, the largest
        // combination in the table, so one case cannot disturb the next.
        Buffer inputBuffer(8 * 3 * 16);
        Buffer outputBuffer(8 * 3 * 16, c.outputByteOffset);
        const ImageCPU input(c.inputFormat, inputBuffer.data(), 6, 3, kExtent, 0, 0, c.inputPhysicalWidth, 3);
        const std::vector<unsigned char> inputBefore = inputBuffer.all();
        const std::vector<unsigned char> outputBefore = outputBuffer.all();
        const std::string message = messageOf([&] {
            // Undefined and luminance half formats have no pixel size, so the
            // output is built here, inside the checked call, only when it can be.
            ImageCPU output(c.outputFormat == F::PIXEL_FORMAT_UNDEFINED ? F::PIXEL_FORMAT_RGBA32F : c.outputFormat,
                outputBuffer.data(), 6, 3, kExtent, 0, 0, c.outputPhysicalWidth, 3);
            if (c.outputFormat == F::PIXEL_FORMAT_UNDEFINED)
                output = ImageCPU(); // default image: undefined format, no pixels
            // The default image is empty, so only an empty region passes its bounds.
            const int end = c.outputFormat == F::PIXEL_FORMAT_UNDEFINED ? 0 : 6;
            // A region of 6 columns and 6 / 2 = 3 rows covers the whole image. For the undefined
            // output both ends are 0 and the call must still throw, so formats are checked before
            // an empty region returns.
            if (c.into)
                convertImageToSIMDOptimized32FFormat(input, &output, 0, end, 0, end / 2);
            else
                convertImageFromSIMDOptimized32FFormat(input, &output, 0, end, 0, end / 2);
        });
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(inputBuffer.all(), inputBefore) << c.name;
        EXPECT_EQ(outputBuffer.all(), outputBefore) << c.name;
    }
}

TEST_F(ConvertSIMDOptimizedImageCPUTest, RowsBeyondThePhysicalHeightAreRejected)
{
    Buffer inputBuffer(4 * 4 * 4);
    Buffer outputBuffer(4 * 4 * 16);
    // Four rows by its logical height, but storage for two. The whole-image calls below ask for
    // rows 0 to 4 and are stopped at the buffer's end, whichever side of the conversion this image
    // is on.
    ImageCPU input = wrap(ImageCPU::PIXEL_FORMAT_RGBA8, inputBuffer, 4, 4, 0, 0, 4, 2);
    ImageCPU output = wrap(ImageCPU::PIXEL_FORMAT_RGBA32F, outputBuffer, 4, 4, 0, 0, 4, 4);
    const std::vector<unsigned char> before = outputBuffer.all();
    EXPECT_EQ(messageOf([&] { convertImageToSIMDOptimized32FFormat(input, &output); }),
        "convertImageToSIMDOptimized32FFormat: region ends at y 4, beyond the input image's buffer (y offset 0, "
        "physical height 2)");
    EXPECT_EQ(messageOf([&] { convertImageFromSIMDOptimized32FFormat(output, &input); }),
        "convertImageFromSIMDOptimized32FFormat: region ends at y 4, beyond the output image's buffer (y offset 0, "
        "physical height 2)");
    EXPECT_EQ(outputBuffer.all(), before);
    // Rows inside the physical height still convert: rows 0 and 1 are written, rows 2 and 3 not.
    EXPECT_NO_THROW(convertImageToSIMDOptimized32FFormat(input, &output, 0, 4, 0, 2));
    // Index of the first pixel within the whole storage. It varies with the address the vector
    // got, so it is computed rather than assumed.
    const std::size_t first = std::size_t(outputBuffer.data() - outputBuffer.all().data());
    const std::size_t rowBytes = 4 * 16;
    const std::vector<unsigned char>& after = outputBuffer.all();
    EXPECT_FALSE(std::equal(after.begin() + first, after.begin() + first + 2 * rowBytes, before.begin() + first));
    // Runs to the end of the storage, so it covers rows 2 and 3 and the slack behind them.
    EXPECT_TRUE(std::equal(after.begin() + first + 2 * rowBytes, after.end(), before.begin() + first + 2 * rowBytes));
}

TEST_F(ConvertSIMDOptimizedImageCPUTest, EmptyRegionsConvertNothing)
{
    Buffer inputBuffer(8 * 8);
    Buffer outputBuffer(8 * 8 * 4);
    ImageCPU input = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE8, inputBuffer, 8, 8);
    ImageCPU output = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE32F, outputBuffer, 8, 8);
    const std::vector<unsigned char> before = outputBuffer.all();
    const std::vector<unsigned char> inputBefore = inputBuffer.all();
    EXPECT_NO_THROW(convertImageToSIMDOptimized32FFormat(input, &output, 5, 5, 0, 8));
    // An end before its begin counts as empty and is not an error: columns 6 to 2 here, rows 7 to
    // 3 in the next call. The values still lie within both images.
    EXPECT_NO_THROW(convertImageToSIMDOptimized32FFormat(input, &output, 6, 2, 0, 8));
    EXPECT_NO_THROW(convertImageToSIMDOptimized32FFormat(input, &output, 0, 8, 7, 3));
    EXPECT_NO_THROW(convertImageFromSIMDOptimized32FFormat(output, &input, 0, 8, 4, 4));
    EXPECT_EQ(outputBuffer.all(), before);
    EXPECT_EQ(inputBuffer.all(), inputBefore);
}

// Bands of whole rows give the bytes of one whole conversion (each row keeps
// its split). Column blocks move the split, which changes the last bit of
// 8-bit values only, so they are checked with 16-bit channels, exact in every run.
TEST_F(ConvertSIMDOptimizedImageCPUTest, RegionsPieceTogetherTheWholeImage)
{
    const int width = 37, height = 11, offsetX = -3, offsetY = 5;
    const std::vector<int> wholeRows = { offsetX, offsetX + width };
    // Blocks of 5, 1, 17 and 14 columns, 37 in total: a single pixel and odd lengths make the
    // blocks start at different distances from a 16-byte boundary.
    const std::vector<int> columnBlocks = { offsetX, offsetX + 5, offsetX + 6, offsetX + 23, offsetX + width };
    const struct {
        ImageCPU::tePixelFormat format;
        std::size_t channelBytes;
        const std::vector<int>& xCuts;
    } kCases[] = { { ImageCPU::PIXEL_FORMAT_RGB8, 1, wholeRows }, { ImageCPU::PIXEL_FORMAT_RGB16, 2, columnBlocks } };
    for (const auto& c : kCases) {
        const std::size_t bytes = std::size_t(width) * height * 3 * c.channelBytes;
        Buffer sourceBuffer(bytes);
        // 16-bit values stay below 32768 so that they survive the round trip.
        for (std::size_t i = 0; i < bytes; ++i)
            sourceBuffer.data()[i] = std::uint8_t((i * 29 + 7) & (c.channelBytes == 2 && i % 2 ? 0x7F : 0xFF));
        const ImageCPU source = wrap(c.format, sourceBuffer, width, height, offsetX, offsetY);

        ImagePtr whole(convertImageToSIMDOptimized32FFormat(source));
        ImagePtr pieces(getBlankSIMDOptimized32FFormat(source));
        // The second image is filled with a value of its own, so a pixel that no piece wrote
        // cannot match the whole conversion by chance of fresh memory.
        std::memset(pieces->pixels(), 0xEE, pieces->sizeInBytes());
        // Eleven rows in steps of three give bands of 3, 3, 3 and 2; the std::min below keeps the
        // last one from running past the image.
        for (int y = offsetY; y < offsetY + height; y += 3)
            for (std::size_t k = 0; k + 1 < c.xCuts.size(); ++k)
                convertImageToSIMDOptimized32FFormat(
                    source, pieces.get(), c.xCuts[k], c.xCuts[k + 1], y, std::min(y + 3, offsetY + height));
        // Compares 37 pixels of 12 bytes per row and skips the padding up to the physical width,
        // which still holds 0xEE in the pieced image.
        for (int row = 0; row < height; ++row)
            EXPECT_EQ(std::memcmp(whole->pixels() + row * whole->physicalWidth() * 12,
                          pieces->pixels() + row * pieces->physicalWidth() * 12, std::size_t(width) * 12),
                0)
                << "format " << c.format << ", row " << row;

        // Out of the layout, one inner region: the pixels around it keep their canaries.
        Buffer outBuffer(bytes);
        ImageCPU out = wrap(c.format, outBuffer, width, height, offsetX, offsetY);
        const std::vector<unsigned char> canaries(outBuffer.data(), outBuffer.data() + bytes);
        convertImageFromSIMDOptimized32FFormat(*whole, &out, offsetX + 2, offsetX + 30, offsetY + 1, offsetY + 9);
        const std::size_t pixelBytes = 3 * c.channelBytes;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t at = (std::size_t(y) * width + x) * pixelBytes;
                // The region from the call above with the image offset taken off: columns 2 to 30
                // and rows 1 to 9, ends excluded.
                const bool inside = x >= 2 && x < 30 && y >= 1 && y < 9;
                const unsigned char* expected = inside ? sourceBuffer.data() + at : canaries.data() + at;
                ASSERT_EQ(std::memcmp(out.pixels() + at, expected, pixelBytes), 0)
                    << "format " << c.format << ", x " << x << ", y " << y;
            }
    }
}

// Images whose rows follow each other without a gap are converted as one long
// row; that must give the bytes of converting them one row at a time, on
// every path, in both directions, whether or not the float side is on a
// 16-byte boundary (the 8-bit head and tail divide, the body multiplies).
TEST_F(ConvertSIMDOptimizedImageCPUTest, GaplessRowsGiveTheBytesOfSingleRows)
{
    const struct {
        ImageCPU::tePixelFormat format;
        ImageCPU::tePixelFormat floatFormat;
        // The width decides where later rows start. 50 luminance floats take 200 bytes, 8 more
        // than a multiple of 16, so every second row begins off the boundary and splits
        // differently from the first; 52 take 208, and all rows split alike. A long run has to
        // reproduce the split of the single rows in both situations.
        int width;
        std::size_t floatOffset;
    } kCases[] = {
        { ImageCPU::PIXEL_FORMAT_RGBA8, ImageCPU::PIXEL_FORMAT_RGBA32F, 68, 0 },
        { ImageCPU::PIXEL_FORMAT_RGBA8, ImageCPU::PIXEL_FORMAT_RGBA32F, 67, 4 },
        { ImageCPU::PIXEL_FORMAT_LUMINANCE8, ImageCPU::PIXEL_FORMAT_LUMINANCE32F, 52, 0 },
        { ImageCPU::PIXEL_FORMAT_LUMINANCE8, ImageCPU::PIXEL_FORMAT_LUMINANCE32F, 50, 0 },
        { ImageCPU::PIXEL_FORMAT_LUMINANCE8, ImageCPU::PIXEL_FORMAT_LUMINANCE32F, 52, 8 },
        { ImageCPU::PIXEL_FORMAT_RGBA16, ImageCPU::PIXEL_FORMAT_RGBA32F, 44, 0 },
        { ImageCPU::PIXEL_FORMAT_RGBA16, ImageCPU::PIXEL_FORMAT_RGBA32F, 45, 4 },
        { ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F, 38, 12 },
    };
    const int height = 9;
    for (RowConversion::teRowPath path :
        { RowConversion::ROW_PATH_SCALAR, RowConversion::ROW_PATH_SSE2, RowConversion::ROW_PATH_AVX2 }) {
        if (!RowConversion::setActiveRowPath(path))
            continue;
        for (const auto& c : kCases) {
            const std::size_t elements = std::size_t(c.width) * height * VLK::nChannels(c.format);
            const std::size_t channelBytes = VLK::pixelSizeBytes(c.format) / VLK::nChannels(c.format);
            Buffer integerBuffer(elements * channelBytes);
            for (std::size_t i = 0; i < elements * channelBytes; ++i)
                integerBuffer.data()[i] = std::uint8_t((i * 167 + 11) >> (channelBytes == 2 && i % 2 ? 1 : 0));
            const ImageCPU integers = wrap(c.format, integerBuffer, c.width, height);
            const std::string where = "format " + std::to_string(c.format) + ", width " + std::to_string(c.width)
                + ", offset " + std::to_string(c.floatOffset) + ", path " + std::to_string(path);

            // Into the layout the float side must start on a 16-byte boundary,
            // its rows a whole number of four pixels long.
            if (c.floatOffset % 16 == 0 && c.width % 4 == 0) {
                // The same pixels are converted twice into separate buffers, once as a whole and
                // once in calls of one row, where no neighbouring row can be joined on.
                Buffer wholeBuffer(elements * 4, c.floatOffset), rowsBuffer(elements * 4, c.floatOffset);
                ImageCPU whole = wrap(c.floatFormat, wholeBuffer, c.width, height);
                ImageCPU rows = wrap(c.floatFormat, rowsBuffer, c.width, height);
                convertImageToSIMDOptimized32FFormat(integers, &whole);
                for (int y = 0; y < height; ++y)
                    convertImageToSIMDOptimized32FFormat(integers, &rows, 0, c.width, y, y + 1);
                EXPECT_EQ(std::memcmp(wholeBuffer.data(), rowsBuffer.data(), elements * 4), 0) << "into, " << where;
            }

            // Out of the layout, from floats below 0, above 1, between and on
            // 16-bit rounding ties (where the head and tail round up, the body
            // to even).
            Buffer floatBuffer(elements * 4, c.floatOffset);
            for (std::size_t i = 0; i < elements; ++i) {
                // The first kind of value sits on a 16-bit tie: for i = 3 it is 384.5 / 32768,
                // which rounds up to 385 in the head and tail and to the even 384 in the body, so
                // an element handled by the wrong part changes the output. The second kind runs
                // from about -0.02 to 1.03, and the third lies close to 8-bit ties.
                const float value = i % 3 == 0 ? float(i % 300) / 256.0f + 0.5f / 32768.0f
                    : i % 3 == 1               ? float(std::int64_t(i % 1031) - 20) / 977.0f
                                               : (float(i % 256) + 0.5f) / 255.0f;
                std::memcpy(floatBuffer.data() + 4 * i, &value, 4);
            }
            const ImageCPU floats = wrap(c.floatFormat, floatBuffer, c.width, height);
            Buffer wholeOut(elements * channelBytes), rowsOut(elements * channelBytes);
            ImageCPU wholeImage = wrap(c.format, wholeOut, c.width, height);
            ImageCPU rowsImage = wrap(c.format, rowsOut, c.width, height);
            convertImageFromSIMDOptimized32FFormat(floats, &wholeImage);
            for (int y = 0; y < height; ++y)
                convertImageFromSIMDOptimized32FFormat(floats, &rowsImage, 0, c.width, y, y + 1);
            EXPECT_EQ(std::memcmp(wholeOut.data(), rowsOut.data(), elements * channelBytes), 0) << "out, " << where;
        }
    }
}

TEST_F(ConvertSIMDOptimizedImageCPUTest, ChannelOrderIsKept)
{
    Buffer bgr(3 * 2);
    const unsigned char pixels[] = { 10, 20, 30, 255, 0, 51 };
    std::memcpy(bgr.data(), pixels, sizeof(pixels));
    // The layout has only an RGB form for three channels. Channels are carried over by position,
    // so the member called r receives the first byte of a BGR pixel.
    const ImageCPU image = wrap(ImageCPU::PIXEL_FORMAT_BGR8, bgr, 2, 1);
    ImagePtr layout(convertImageToSIMDOptimized32FFormat(image));
    ASSERT_EQ(layout->pixelFormat(), ImageCPU::PIXEL_FORMAT_RGB32F);
    const VLK::PixelRGB32F* p = layout->pixels_RGB32F();
    EXPECT_FLOAT_EQ(p[0].r, 10 / 255.0f); // blue stays in channel 0
    EXPECT_FLOAT_EQ(p[0].g, 20 / 255.0f);
    EXPECT_FLOAT_EQ(p[0].b, 30 / 255.0f);
    EXPECT_FLOAT_EQ(p[1].r, 1.0f);
    EXPECT_FLOAT_EQ(p[1].b, 51 / 255.0f);

    Buffer bgra(4 * 3);
    for (int i = 0; i < 12; ++i)
        bgra.data()[i] = std::uint8_t(i * 21);
    const ImageCPU imageBGRA = wrap(ImageCPU::PIXEL_FORMAT_BGRA8, bgra, 3, 1);
    ImagePtr layoutBGRA(convertImageToSIMDOptimized32FFormat(imageBGRA));
    // Asking for BGRA8 again returns the original bytes, because positions are kept in both
    // directions and there is no swap to undo.
    ImagePtr back(convertImageFromSIMDOptimized32FFormat(*layoutBGRA, ImageCPU::PIXEL_FORMAT_BGRA8));
    EXPECT_EQ(std::memcmp(back->pixels(), bgra.data(), 12), 0);
}

// Out of the layout, any float image with the right channel count is read,
// at any address; 32-bit floats go both ways bit for bit.
TEST_F(ConvertSIMDOptimizedImageCPUTest, FloatImagesAtAnyAddressCopyBitForBit)
{
    // Offsets 0 to 15 cover each position within a 16-byte block, including addresses that are not
    // a multiple of four, so the reading side cannot count on float alignment.
    for (std::size_t offset = 0; offset < 16; ++offset) {
        Buffer floats(7 * 3 * 8, offset);
        for (std::size_t i = 0; i < 7 * 3 * 2; ++i) {
            // The patterns start among the NaNs and run past 0x80000000 into negative zero and
            // tiny negative numbers. Arithmetic could alter such values, so only a plain copy
            // keeps their bits; memcmp is used because NaN does not equal itself.
            const std::uint32_t bits = 0x7fa00000u + std::uint32_t(i * 2654435761u % 0x2000000u);
            std::memcpy(floats.data() + 4 * i, &bits, 4);
        }
        const ImageCPU input = wrap(ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F, floats, 7, 3, 0, 0, 7, 3);
        ImagePtr copy(convertImageFromSIMDOptimized32FFormat(input, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F));
        EXPECT_EQ(std::memcmp(copy->pixels(), floats.data(), 7 * 3 * 8), 0) << "offset " << offset;
        ImagePtr layout(convertImageToSIMDOptimized32FFormat(*copy));
        // Seven pixels of 8 bytes fill 56 bytes, while the layout pads its rows to eight pixels,
        // so the two sides advance by different strides and are compared row by row.
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(
                std::memcmp(layout->pixels() + row * layout->physicalWidth() * 8, floats.data() + row * 56, 56), 0);
    }
}

} // namespace

namespace {

// Large regions run in bands of rows on oneTBB. With one thread and with every
// core, each path gives the same bytes, and a region leaves everything around
// it untouched. The images are large enough to be split; the 2048 x 2048 one
// also takes the streaming-store route into the layout.
TEST_F(ConvertSIMDOptimizedImageCPUTest, BandsGiveTheSerialBytesOnEveryPath)
{
    const struct {
        ImageCPU::tePixelFormat format;
        int width;
        int height;
    } kCases[] = {
        { ImageCPU::PIXEL_FORMAT_RGBA8, 2048, 2048 },
        { ImageCPU::PIXEL_FORMAT_RGB8, 1023, 517 },
        { ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16, 999, 700 },
        { ImageCPU::PIXEL_FORMAT_RGBA32F, 600, 500 },
    };
    // hardware_concurrency may return 0 when the count is unknown, and one thread would repeat the
    // serial run; the floor of 2 keeps the second run parallel.
    const std::size_t allCores = std::max(2u, std::thread::hardware_concurrency());
    for (const auto& c : kCases) {
        const std::size_t bytes = std::size_t(c.width) * c.height * VLK::pixelSizeBytes(c.format);
        Buffer sourceBuffer(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            sourceBuffer.data()[i] = std::uint8_t((i * 2654435761u) >> 13);
        const ImageCPU source = wrap(c.format, sourceBuffer, c.width, c.height, 4, -2);
        for (RowConversion::teRowPath path :
            { RowConversion::ROW_PATH_SCALAR, RowConversion::ROW_PATH_SSE2, RowConversion::ROW_PATH_AVX2 }) {
            if (!RowConversion::setActiveRowPath(path))
                continue;
            ImagePtr serialLayout, parallelLayout, serialBack, parallelBack;
            {
                // The limit lasts as long as this object. Its scope has to close before the
                // parallel run, because oneTBB applies the smallest of the limits in force at the
                // same time.
                tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
                serialLayout.reset(convertImageToSIMDOptimized32FFormat(source));
                serialBack.reset(convertImageFromSIMDOptimized32FFormat(*serialLayout, c.format));
            }
            {
                // Sets the limit explicitly, even above the number of cores on a small machine,
                // and ends with the scope like the serial one.
                tbb::global_control all(tbb::global_control::max_allowed_parallelism, allCores);
                parallelLayout.reset(convertImageToSIMDOptimized32FFormat(source));
                parallelBack.reset(convertImageFromSIMDOptimized32FFormat(*parallelLayout, c.format));
            }
            const std::size_t floatPixel = VLK::pixelSizeBytes(serialLayout->pixelFormat());
            const std::size_t stride = serialLayout->physicalWidth() * floatPixel;
            // Limited to the logical width: 1023 RGB pixels are padded to 1024, and what the
            // padding holds is not part of the result.
            for (int row = 0; row < c.height; ++row)
                ASSERT_EQ(std::memcmp(serialLayout->pixels() + row * stride, parallelLayout->pixels() + row * stride,
                              std::size_t(c.width) * floatPixel),
                    0)
                    << c.format << ", path " << path << ", row " << row;
            EXPECT_EQ(std::memcmp(serialBack->pixels(), parallelBack->pixels(), bytes), 0)
                << c.format << ", path " << path;

            // A region under parallelism writes exactly its own pixels.
            Buffer outBuffer(bytes);
            ImageCPU out = wrap(c.format, outBuffer, c.width, c.height, 4, -2);
            const std::vector<unsigned char> canaries(outBuffer.data(), outBuffer.data() + bytes);
            // In image coordinates, with the offset (4, -2) included. The region leaves out 3
            // columns on the left, 5 on the right, 1 row on top and 2 at the bottom, so its four
            // margins differ and a mixed-up edge would be noticed.
            const int x0 = 4 + 3, x1 = 4 + c.width - 5, y0 = -2 + 1, y1 = -2 + c.height - 2;
            {
                tbb::global_control all(tbb::global_control::max_allowed_parallelism, allCores);
                convertImageFromSIMDOptimized32FFormat(*parallelLayout, &out, x0, x1, y0, y1);
            }
            const std::size_t pixelBytes = VLK::pixelSizeBytes(c.format);
            for (int y = 0; y < c.height; ++y) {
                const std::size_t at = std::size_t(y) * c.width * pixelBytes;
                const bool rowInside = y >= 1 && y < c.height - 2;
                // Splits a row inside the region into three byte ranges: the left margin, the
                // converted middle and the right margin. The margins must still hold canaries.
                const std::size_t insideBegin = at + 3 * pixelBytes, insideEnd = at + (c.width - 5) * pixelBytes;
                if (!rowInside) {
                    ASSERT_EQ(std::memcmp(out.pixels() + at, canaries.data() + at, c.width * pixelBytes), 0)
                        << "row " << y;
                    continue;
                }
                ASSERT_EQ(std::memcmp(out.pixels() + at, canaries.data() + at, insideBegin - at), 0) << "row " << y;
                // The expected bytes come from the serial result, not from the source, since
                // 16-bit values above 32768 saturate and do not return to what they were.
                ASSERT_EQ(std::memcmp(
                              out.pixels() + insideBegin, serialBack->pixels() + insideBegin, insideEnd - insideBegin),
                    0)
                    << "row " << y;
                ASSERT_EQ(std::memcmp(out.pixels() + insideEnd, canaries.data() + insideEnd,
                              at + c.width * pixelBytes - insideEnd),
                    0)
                    << "row " << y;
            }
        }
    }
}

// Called from inside a caller's own parallel kernel the conversions nest in
// its arena and give the bytes of serial calls.
TEST_F(ConvertSIMDOptimizedImageCPUTest, ConversionsInsideAParallelKernelMatchSerialCalls)
{
    constexpr int kImages = 6;
    const int width = 700, height = 400;
    std::vector<Buffer> sources;
    std::vector<ImageCPU> images;
    for (int k = 0; k < kImages; ++k) {
        sources.emplace_back(std::size_t(width) * height * 4);
        // The factor k + 3 and the added k give the six images different contents, so a result
        // stored under the wrong index would not match.
        for (std::size_t i = 0; i < std::size_t(width) * height * 4; ++i)
            sources.back().data()[i] = std::uint8_t(i * (k + 3) + k);
    }
    // A loop of its own, because wrap takes raw pointers into the buffers: they are collected once
    // sources has stopped growing.
    for (int k = 0; k < kImages; ++k)
        images.push_back(wrap(ImageCPU::PIXEL_FORMAT_BGRA8, sources[k], width, height));

    std::vector<ImagePtr> serial(kImages), nested(kImages);
    {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        for (int k = 0; k < kImages; ++k)
            serial[k].reset(convertImageToSIMDOptimized32FFormat(images[k]));
    }
    tbb::task_arena arena(4);
    // Each index belongs to one range, and nested already has its full size, so the tasks write to
    // separate elements and need no lock.
    const auto convertEach = [&](const tbb::blocked_range<int>& range) {
        for (int k = range.begin(); k != range.end(); ++k)
            nested[k].reset(convertImageToSIMDOptimized32FFormat(images[k]));
    };
    // A grain size of 1 lets each image become a task of its own, so several conversions, with
    // their own inner loops, can run at once in the arena's four slots.
    arena.execute([&] { tbb::parallel_for(tbb::blocked_range<int>(0, kImages, 1), VLK::AnnotatedBody(convertEach)); });
    VLK::joinParallelLoop();
    // Here the whole buffers can be compared: 700 is a multiple of four, so the four-channel rows
    // carry no padding with undefined contents.
    for (int k = 0; k < kImages; ++k)
        EXPECT_EQ(std::memcmp(serial[k]->pixels(), nested[k]->pixels(), serial[k]->sizeInBytes()), 0) << "image " << k;
}

} // namespace
