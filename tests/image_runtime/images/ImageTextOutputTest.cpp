// Text dumps of images: the header lines of ImageBase and ImageCPU, and the
// pixel-value dump of CPU images.
#include "image_runtime/images/ImageCPU.h"

#include "core/Exceptions.h"
#include "tests/support/MemoryAccountingFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

using namespace VLK;

namespace {

using ImageTextOutputTest = VLKTest::MemoryAccountingFixture;

// The first line of a dump holds the object's address, which changes from run to run, so the
// expected line is built from the image under test.
std::string addressLine(const ImageBase& image)
{
    std::ostringstream os;
    os << "Image address : " << static_cast<const void*>(&image) << "\n";
    return os.str();
}

// Byte b gets first + b modulo 256, over the whole buffer, spare pixels included. The largest
// buffer filled here has 8 * 3 * 4 = 96 bytes, so no value wraps and each number in a dump tells
// which byte it came from.
void fillBytes(ImageCPU& image, unsigned char first)
{
    for (std::size_t b = 0; b < image.sizeInBytes(); ++b)
        image.pixels()[b] = static_cast<unsigned char>(first + b);
}

// The whole text is compared, so the order of the lines counts as much as their values. Passing 0,
// 0 as the physical size gives a buffer of the image's own size here, 16 x 2.
TEST_F(ImageTextOutputTest, CPUImageWritesTheBaseLinesThenFormatPhysicalSizeAndLayout)
{
    const ImageCPU inLayout(ImageCPU::PIXEL_FORMAT_RGBA32F, 16, 2, PixelExtentInWorldSpace(0.5f, 0.25f), 3, -4, 0, 0);
    std::ostringstream os;
    EXPECT_EQ(&(os << inLayout), &os);
    EXPECT_EQ(os.str(),
        addressLine(inLayout)
            + "Image size : 16 x 2\n"
              "Image offset : 3 , -4\n"
              "Image # pixels : 32\n"
              "Image physical size : 16 x 2\n"
              "Image DOD : [offset (3, -4), size (16, 2)]\n"
              "Image pixel extent : (0.5, 0.25)\n"
              "Pixel format : PIXEL_FORMAT_RGBA32F\n"
              "Physical size 16 x 2\n"
              "isInSIMDOptimizedFormat 1\n");

    // The physical size comes from the subclass; booleans follow the stream's flags.
    const ImageCPU spare(ImageCPU::PIXEL_FORMAT_RGB8, 3, 2, PixelExtentInWorldSpace(2.0f, 1.0f), 0, 0, 5, 4);
    // With boolalpha set, the last line ends in false where the default flags would give 0.
    std::ostringstream alpha;
    alpha << std::boolalpha << spare;
    EXPECT_EQ(alpha.str(),
        addressLine(spare)
            + "Image size : 3 x 2\n"
              "Image offset : 0 , 0\n"
              "Image # pixels : 6\n"
              "Image physical size : 5 x 4\n"
              "Image DOD : [offset (0, 0), size (3, 2)]\n"
              "Image pixel extent : (2, 1)\n"
              "Pixel format : PIXEL_FORMAT_RGB8\n"
              "Physical size 5 x 4\n"
              "isInSIMDOptimizedFormat false\n");
}

// An undefined format makes channelSizeBits() throw, so the dump stops before the
// isInSIMDOptimizedFormat line. The lines already written stay in the stream, and the expected
// text lists just those.
TEST_F(ImageTextOutputTest, DefaultImageThrowsAfterThePhysicalSizeLine)
{
    const std::string expected = "Image size : 0 x 0\n"
                                 "Image offset : 0 , 0\n"
                                 "Image # pixels : 0\n"
                                 "Image physical size : 0 x 0\n"
                                 "Image DOD : [offset (0, 0), size (0, 0)]\n"
                                 "Image pixel extent : (1, 1)\n"
                                 "Pixel format : PIXEL_FORMAT_UNDEFINED\n"
                                 "Physical size 0 x 0\n";
    const ImageCPU image;
    // Both entry points are tried since writeFull starts with the same header: it must fail at the
    // same point and write no pixel values.
    for (const bool full : { false, true }) {
        SCOPED_TRACE(full ? "writeFull" : "operator<<");
        std::ostringstream os;
        EXPECT_EQ(VLKTest::thrownMessage<InternalException>([&] {
            if (full)
                image.writeFull(os);
            else
                os << image;
        }),
            "Not implemented: ePixelFormat in channelSizeBits().");
        EXPECT_EQ(os.str(), addressLine(image) + expected);
    }
}

// The separators differ by format: RGB8 puts one space after each value, while RGBA8 and both
// float formats add a second space after each pixel. Every row ends in a newline.
TEST_F(ImageTextOutputTest, DumpsEachHandledFormatWithItsSeparators)
{
    unsigned char rgb8[6];
    unsigned char rgba8[8];
    for (int b = 0; b < 8; ++b)
        rgba8[b] = static_cast<unsigned char>(b + 1);
    std::memcpy(rgb8, rgba8, sizeof(rgb8));
    const float rgba32f[4] = { 0.5f, 1.0f, 0.25f, 2.0f };
    // -3.125 is exact in binary and lies halfway between -3.12 and -3.13; the expected text takes
    // the even digit, -3.12. 0.004 rounds to 0.00.
    const float rgb32f[6] = { 0.5f, 1.0f, 0.25f, -3.125f, 10.0f, 0.004f };
    const PixelExtentInWorldSpace unit(1.0f, 1.0f);

    const struct {
        const char* name;
        ImageCPU image;
        const char* expected;
    } kCases[] = {
        { "RGB8", ImageCPU(ImageCPU::PIXEL_FORMAT_RGB8, rgb8, 2, 1, unit, 0, 0, 0, 0), "1 2 3 4 5 6 \n" },
        { "RGBA8", ImageCPU(ImageCPU::PIXEL_FORMAT_RGBA8, rgba8, 2, 1, unit, 0, 0, 0, 0), "1 2 3 4  5 6 7 8  \n" },
        { "RGBA32F",
            ImageCPU(ImageCPU::PIXEL_FORMAT_RGBA32F, reinterpret_cast<const unsigned char*>(rgba32f), 1, 1, unit, 0, 0,
                0, 0),
            "0.50 1.00 0.25 2.00  \n" },
        { "RGB32F",
            ImageCPU(
                ImageCPU::PIXEL_FORMAT_RGB32F, reinterpret_cast<const unsigned char*>(rgb32f), 1, 2, unit, 0, 0, 0, 0),
            "0.50 1.00 0.25  \n-3.12 10.00 0.00  \n" },
    };
    for (const auto& tc : kCases) {
        SCOPED_TRACE(tc.name);
        std::ostringstream os;
        tc.image.writeImageData(os);
        EXPECT_EQ(os.str(), tc.expected);
        // The stream is left in fixed notation with two decimals.
        EXPECT_EQ(os.flags() & std::ios::floatfield, std::ios::fixed);
        EXPECT_EQ(os.precision(), 2);
    }
    // Bytes are written as integers even when the stream was in fixed notation.
    std::ostringstream again;
    // The first call leaves the stream in fixed notation and the second starts from there; the
    // same text twice shows that the bytes do not depend on it.
    kCases[1].image.writeImageData(again);
    kCases[1].image.writeImageData(again);
    EXPECT_EQ(again.str(), "1 2 3 4  5 6 7 8  \n1 2 3 4  5 6 7 8  \n");
}

TEST_F(ImageTextOutputTest, DumpsBufferRowsAndColumnsIncludingSparePixels)
{
    // 2 x 2 pixels in a buffer of 3 x 2: the third pixel of each row is spare.
    ImageCPU image(ImageCPU::PIXEL_FORMAT_RGB8, 2, 2, PixelExtentInWorldSpace(1.0f, 1.0f), 40, 50, 3, 2);
    fillBytes(image, 0);
    // Limits beyond the buffer are cut to its 3 x 2 pixels, and a limit of 0 rows writes nothing,
    // not even a newline. A buffer row has 3 * 3 = 9 bytes, so the second row starts at 9 whatever
    // the column limit.
    const struct {
        int columns, rows;
        const char* expected;
    } kCases[] = {
        { 100, 100, "0 1 2 3 4 5 6 7 8 \n9 10 11 12 13 14 15 16 17 \n" },
        { 2, 1, "0 1 2 3 4 5 \n" },
        { 1, 2, "0 1 2 \n9 10 11 \n" },
        { 3, 0, "" },
    };
    for (const auto& tc : kCases) {
        SCOPED_TRACE(testing::Message() << tc.columns << " x " << tc.rows);
        std::ostringstream os;
        image.writeImageData(os, tc.columns, tc.rows);
        EXPECT_EQ(os.str(), tc.expected);
    }
    std::ostringstream whole;
    image.writeImageData(whole);
    EXPECT_EQ(whole.str(), kCases[0].expected);

    // A 4 x 3 image in rows of 8 pixels: 3 rows of 8 pixels of 4 values each.
    ImageCPU wide(ImageCPU::PIXEL_FORMAT_RGBA8, 4, 3, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 8, 3);
    fillBytes(wide, 0);
    std::ostringstream os;
    wide.writeImageData(os, 100, 100);
    std::istringstream lines(os.str());
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        std::istringstream values(line);
        // At the end of the line the extraction fails while skipping white space, before a number
        // is parsed, so value keeps the last number read.
        int value = 0;
        int count = 0;
        while (values >> value)
            ++count;
        // 8 pixels of 4 values make 32 per row, and as byte b holds b, the rows end in 31, 63 and
        // 95.
        EXPECT_EQ(count, 32) << "row " << rows;
        EXPECT_EQ(value, 32 * rows + 31) << "last value of row " << rows;
        ++rows;
    }
    EXPECT_EQ(rows, 3);
}

TEST_F(ImageTextOutputTest, UnhandledFormatsWriteOneLineAndKeepTheStreamFormatting)
{
    const ImageCPU::tePixelFormat kUnhandled[] = { ImageCPU::PIXEL_FORMAT_LUMINANCE8, ImageCPU::PIXEL_FORMAT_BGRA8,
        ImageCPU::PIXEL_FORMAT_RGBA16, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F, ImageCPU::PIXEL_FORMAT_RGBA16F };
    for (const auto format : kUnhandled) {
        SCOPED_TRACE(format);
        ImageCPU image(format, 2, 2, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
        image.initializeToTransparentBlack();
        std::ostringstream os;
        // The flags are taken before the call, and 6 is the default precision of a new stream; an
        // unhandled format must leave both alone.
        const std::ios::fmtflags flags = os.flags();
        image.writeImageData(os);
        EXPECT_EQ(os.str(), "Image format not handled\n");
        EXPECT_EQ(os.flags(), flags);
        EXPECT_EQ(os.precision(), 6);
    }
}

TEST_F(ImageTextOutputTest, WriteFullIsTheHeaderFollowedByTheWholeBuffer)
{
    // One pixel in a buffer of two: the values 4 to 6 belong to the spare pixel, and writeFull
    // prints them too.
    ImageCPU image(ImageCPU::PIXEL_FORMAT_RGB8, 1, 1, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 2, 1);
    fillBytes(image, 1);
    std::ostringstream header;
    header << image;
    std::ostringstream os;
    image.writeFull(os);
    EXPECT_EQ(os.str(), header.str() + "1 2 3 4 5 6 \n");
    // The comparison above takes the header from the code under test, so this checks part of the
    // header against fixed text.
    EXPECT_NE(header.str().find("Physical size 2 x 1\nisInSIMDOptimizedFormat 0\n"), std::string::npos);
}

} // namespace
