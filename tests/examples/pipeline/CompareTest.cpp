/*
 * Feeds compareImages pairs of pictures that differ by known amounts and checks the largest
 * difference, the PSNR and the amplified difference picture. The 8-bit tests copy a generated
 * picture with copyOf() and, where needed, alter single samples of the copy. Mismatched formats
 * and a set interrupt flag must end the comparison with an exception.
 */
#include "examples/pipeline/Compare.h"
#include "core/Exceptions.h"
#include "examples/pipeline/InterruptFlag.h"
#include "examples/pipeline/PipelineError.h"
#include "examples/pipeline/TestPicture.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using VLK::ImageCPU;
using VLK::Pipeline::compareImages;
using VLK::Pipeline::ImageCPUPtr;

using CompareTest = VLKTest::MemoryAccountingFixture;

ImageCPUPtr copyOf(const ImageCPU& image)
{
    // The tests depend on the copy owning its pixels: they alter it and expect the source to stay
    // unchanged.
    return ImageCPUPtr(new (VLK::MEMORY_TYPE_OBJECT, __FILE__, __LINE__) ImageCPU(image));
}

TEST_F(CompareTest, EqualPicturesHaveNoDifference)
{
    ImageCPUPtr a = VLK::Pipeline::makeTestPicture(32, 24);
    ImageCPUPtr b = copyOf(*a);
    const VLK::Pipeline::Comparison result = compareImages(*a, *b);
    EXPECT_EQ(result.dMaxAbsDiff, 0.0);
    // Equal pictures have a mean squared error of 0, so the PSNR is infinite rather than a large
    // number.
    EXPECT_TRUE(std::isinf(result.dPsnr));
    ASSERT_EQ(result.pDiff->pixelFormat(), ImageCPU::PIXEL_FORMAT_RGB8);
    for (std::size_t i = 0; i < 32 * 24 * 3; ++i)
        ASSERT_EQ(result.pDiff->pixels()[i], 0);
}

TEST_F(CompareTest, DifferencesAreMeasuredAndAmplified)
{
    ImageCPUPtr a = VLK::Pipeline::makeTestPicture(10, 10);
    ImageCPUPtr b = copyOf(*a);
    VLK::PixelRGBA8& p = b->pixels_RGBA8()[12];
    // Pixel 12 of a picture 10 wide is (2, 1). Stepping down from 255 avoids a wrap to 0, which
    // would be a difference of 255 steps.
    p.g = static_cast<unsigned char>(p.g == 255 ? 254 : p.g + 1); // one step in green at (2, 1)
    b->pixels_RGBA8()[55].a = 250; // five steps in alpha at (5, 5)
    const VLK::Pipeline::Comparison result = compareImages(*a, *b);
    EXPECT_NEAR(result.dMaxAbsDiff, 5.0 / 255.0, 1e-12);
    // The squared steps 1 and 25 are averaged over 10 * 10 * 4 = 400 samples, alpha included,
    // which gives about 60 dB.
    const double mse = (1.0 + 25.0) / (255.0 * 255.0) / 400.0;
    EXPECT_NEAR(result.dPsnr, 10.0 * std::log10(1.0 / mse), 1e-9);
    const unsigned char* d = result.pDiff->pixels();
    // Pixel 12 starts at byte 36 of the RGB8 picture, and one step is shown as 32.
    EXPECT_EQ((std::vector<int> { d[36], d[37], d[38] }), (std::vector<int> { 0, 32, 0 }));
    // RGB8 has no place for alpha, so its five steps appear as grey: 5 * 32 = 160 in all three
    // channels.
    EXPECT_EQ((std::vector<int> { d[165], d[166], d[167] }), (std::vector<int> { 160, 160, 160 }));
    EXPECT_EQ(d[0], 0);
}

TEST_F(CompareTest, SixteenBitGreyAndMismatches)
{
    ImageCPU a(ImageCPU::PIXEL_FORMAT_LUMINANCE16, 2, 1, VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
    const std::uint16_t va[2] = { 0, 32768 };
    std::memcpy(a.pixels(), va, 4);
    ImageCPU b(a);
    // Full scale is 32768 here: 128 / 32768 * 255 is 0.996 of an 8-bit step, and times 32 that is
    // 31.9, shown as 32.
    const std::uint16_t vb[2] = { 128, 32768 };
    std::memcpy(b.pixels(), vb, 4);
    const VLK::Pipeline::Comparison result = compareImages(a, b);
    EXPECT_NEAR(result.dMaxAbsDiff, 128.0 / 32768.0, 1e-12);
    ASSERT_EQ(result.pDiff->pixelFormat(), ImageCPU::PIXEL_FORMAT_LUMINANCE8);
    EXPECT_EQ(result.pDiff->pixels()[0], 32); // 128/32768 of full scale is about one 8-bit step
    EXPECT_EQ(result.pDiff->pixels()[1], 0);

    // The size matches a, so the format alone causes the exception.
    ImageCPUPtr rgba = VLK::Pipeline::makeTestPicture(2, 1);
    EXPECT_THROW(compareImages(a, *rgba), VLK::InternalException);
}

TEST_F(CompareTest, AnInterruptStopsTheComparison)
{
    ImageCPUPtr a = VLK::Pipeline::makeTestPicture(16, 16);
    ImageCPUPtr b = copyOf(*a);
    VLK::Pipeline::InterruptFlag::set();
    EXPECT_THROW(compareImages(*a, *b), VLK::Pipeline::Cancelled);
    // The flag outlives the call that saw it and would cancel the next comparison too.
    // EXPECT_THROW does not leave the test when it fails, so this line is still reached.
    VLK::Pipeline::InterruptFlag::clear();
    EXPECT_EQ(compareImages(*a, *b).dMaxAbsDiff, 0.0);
}

} // namespace
