/*
 * Checks the generated test picture by its properties and not against a stored image: number of
 * colours, sharp edges, opacity and repeatability. For sequences it compares a later frame with
 * the first one, shifted by whole columns with wrap-around.
 */
#include "examples/pipeline/TestPicture.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>

namespace {

using VLK::ImageCPU;
using TestPictureTest = VLKTest::MemoryAccountingFixture;

TEST_F(TestPictureTest, SharpAndSmoothContentAtAnySize)
{
    VLK::Pipeline::ImageCPUPtr picture = VLK::Pipeline::makeTestPicture(192, 108);
    ASSERT_EQ(picture->pixelFormat(), ImageCPU::PIXEL_FORMAT_RGBA8);
    ASSERT_EQ(picture->width(), 192u);
    ASSERT_EQ(picture->height(), 108u);
    const VLK::PixelRGBA8* p = picture->pixels_RGBA8();
    std::set<std::tuple<int, int, int>> colours;
    int sharpSteps = 0;
    // One index runs over the whole picture, as its rows follow each other without spare pixels.
    for (std::size_t i = 0; i < 192 * 108; ++i) {
        ASSERT_EQ(p[i].a, 255);
        colours.insert({ p[i].r, p[i].g, p[i].b });
        // The first column is left out, because its predecessor in memory is the last pixel of the
        // row above. The subtraction is done in int, so a step down counts like a step up.
        if (i % 192 != 0 && std::abs(p[i].g - p[i - 1].g) > 128)
            ++sharpSteps;
    }
    EXPECT_GT(colours.size(), 200u); // gradients
    EXPECT_GT(sharpSteps, 100); // bars, checkerboard and circle edges
    const VLK::PixelRGBA8 topLeft = p[0];
    EXPECT_EQ(std::tie(topLeft.r, topLeft.g, topLeft.b), std::make_tuple(255, 255, 255)); // white bar

    // Deterministic, and every size from 1 x 1 works.
    VLK::Pipeline::ImageCPUPtr again = VLK::Pipeline::makeTestPicture(192, 108);
    EXPECT_EQ(std::memcmp(picture->pixels(), again->pixels(), picture->sizeInBytes()), 0);
    for (auto [w, h] : { std::pair { 1, 1 }, std::pair { 1, 7 }, std::pair { 5, 1 }, std::pair { 3, 2 } })
        EXPECT_EQ(VLK::Pipeline::makeTestPicture(std::size_t(w), std::size_t(h))->numberOfPixels(), std::size_t(w * h));
}

TEST_F(TestPictureTest, FramesOfASequenceMoveThePatternLeft)
{
    // A step is a 32nd of the width: 6 columns at 192, 1 column when narrower than 32.
    const struct {
        // `shift` is frame * max(1, width / 32), modulo the width. At 192 columns frame 5 gives
        // 30, and frame 32 gives 192, a full turn, so 0. At 20 columns the step is 1 and frame 3
        // gives 3.
        std::size_t width, height, frame, shift;
    } kCases[] = { { 192, 108, 1, 6 }, { 192, 108, 5, 30 }, { 192, 108, 32, 0 }, { 20, 9, 3, 3 }, { 1, 1, 7, 0 } };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", frame " << c.frame);
        VLK::Pipeline::ImageCPUPtr first = VLK::Pipeline::makeTestPicture(c.width, c.height);
        VLK::Pipeline::ImageCPUPtr moved = VLK::Pipeline::makeTestPicture(c.width, c.height, c.frame);
        std::size_t mismatches = 0;
        for (std::size_t y = 0; y < c.height; ++y)
            for (std::size_t x = 0; x < c.width; ++x) {
                const VLK::PixelRGBA8 a = moved->pixels_RGBA8()[y * c.width + x];
                // Column x of the later frame shows column x + shift of the first, wrapping at the
                // edge: with shift 6, column 190 takes column 4.
                const VLK::PixelRGBA8 b = first->pixels_RGBA8()[y * c.width + (x + c.shift) % c.width];
                mismatches += std::tie(a.r, a.g, a.b, a.a) != std::tie(b.r, b.g, b.b, b.a);
            }
        EXPECT_EQ(mismatches, 0u);
    }
    // A frame that moved differs from the first.
    VLK::Pipeline::ImageCPUPtr first = VLK::Pipeline::makeTestPicture(192, 108);
    // The loop would also pass for a pattern that looks the same after the shift, so this shows
    // that one step really changes the picture.
    EXPECT_NE(
        std::memcmp(first->pixels(), VLK::Pipeline::makeTestPicture(192, 108, 1)->pixels(), first->sizeInBytes()), 0);
}

} // namespace
