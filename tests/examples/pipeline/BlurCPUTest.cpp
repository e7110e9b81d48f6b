/*
 * Exercises the CPU blur against answers worked out separately: kernel weights, the spread of one
 * bright pixel, flat pictures, progress, cancellation and mismatched pictures. The picture tests
 * build float images with blank(), pass an input and an output to blurCPU, and read samples back
 * through at(). Progress and cancellation go through a callback installed with a static setter, so
 * the fixture has to remove it after each test.
 */
#include "examples/pipeline/BlurCPU.h"
#include "core/Exceptions.h"
#include "examples/pipeline/GaussianKernel.h"
#include "examples/pipeline/TestPicture.h"
#include "image_runtime/CPUProgressCallback.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

using VLK::ImageCPU;
using VLK::Pipeline::blurCPU;
using VLK::Pipeline::ImageCPUPtr;
namespace IR = VLK::ImageRuntime;

class BlurCPUTest : public VLKTest::MemoryAccountingFixture {
protected:
    void TearDown() override
    {
        // The callbacks are locals of the test bodies and are already destroyed here. Resetting in
        // TearDown also covers a test that a failed ASSERT left early, so the next test does not
        // inherit a pointer to a dead object.
        VLK::CPUProgressCallback::setCPUProgressCallback(nullptr);
        MemoryAccountingFixture::TearDown();
    }
};

ImageCPUPtr blank(int channels, int width, int height, float value)
{
    ImageCPUPtr image(
        IR::getBlankSIMDOptimized32FFormat(channels, width, height, VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0));
    // The float count comes from sizeInBytes() rather than width * height * channels, so whatever
    // row padding that size includes gets the value too.
    auto* f = reinterpret_cast<float*>(image->pixels());
    std::fill(f, f + image->sizeInBytes() / sizeof(float), value);
    return image;
}

float at(const ImageCPU& image, int x, int y, int c)
{
    // Rows are physicalWidth() pixels apart, which may be more than the visible width. With four
    // channels and a physical width of 40, (4, 4) channel 3 is float (4 * 40 + 4) * 4 + 3 = 659.
    // Nothing checks the bounds.
    const std::size_t n = VLK::nChannels(image.pixelFormat());
    return reinterpret_cast<const float*>(
        image.pixels())[(std::size_t(y) * image.physicalWidth() + std::size_t(x)) * n + std::size_t(c)];
}

TEST_F(BlurCPUTest, KernelIsNormalisedAndSymmetric)
{
    for (int radius : { 0, 1, 8, 64 }) {
        const VLK::Pipeline::FloatVector w = VLK::Pipeline::gaussianWeights(radius);
        ASSERT_EQ(w.size(), std::size_t(2 * radius + 1));
        double sum = 0.0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            sum += w[i];
            // The mirrored weights must be exactly equal, not just close.
            EXPECT_EQ(w[i], w[w.size() - 1 - i]);
            // Checks the rising half up to the centre at index radius; radius 0 has a single
            // weight and nothing to compare.
            if (i > 0 && int(i) <= radius) {
                EXPECT_GT(w[i], w[i - 1]);
            }
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << radius;
    }
}

TEST_F(BlurCPUTest, ImpulseSpreadsAsTheOuterProductOfTheWeights)
{
    const int radius = 3;
    const VLK::Pipeline::FloatVector w = VLK::Pipeline::gaussianWeights(radius);
    for (int channels = 1; channels <= 4; ++channels) {
        SCOPED_TRACE(channels);
        ImageCPUPtr input = blank(channels, 21, 15, 0.0f);
        // Sets channel 0 of pixel (10, 7), the centre of 21 x 15. At least 7 pixels lie on each
        // side, more than the radius of 3, so border handling cannot affect the result.
        reinterpret_cast<float*>(input->pixels())[(7 * input->physicalWidth() + 10) * std::size_t(channels)] = 1.0f;
        // Prefilled with -1, which a blur of this input cannot produce, so a pixel left unwritten
        // fails.
        ImageCPUPtr output = blank(channels, 21, 15, -1.0f);
        ASSERT_TRUE(blurCPU(*input, *output, radius));
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 21; ++x) {
                const int dx = x - 10, dy = y - 7;
                // The blur is separable: the pixel at dx = -3, dy = 2 expects w[0] * w[5], and
                // anything outside the 7 x 7 square expects 0.
                const float expected = (std::abs(dx) <= radius && std::abs(dy) <= radius)
                    ? w[std::size_t(dx + radius)] * w[std::size_t(dy + radius)]
                    : 0.0f;
                ASSERT_NEAR(at(*output, x, y, 0), expected, 1e-7f) << x << "," << y;
                // The other channels started at zero and must stay exactly so, which shows that
                // interleaved channels do not mix.
                for (int c = 1; c < channels; ++c)
                    ASSERT_EQ(at(*output, x, y, c), 0.0f);
            }
    }
}

TEST_F(BlurCPUTest, EdgesRepeatTheBorderPixel)
{
    // A constant picture stays constant up to the border, for pictures
    // smaller than the kernel too, and radius 0 copies.
    const struct {
        int channels, width, height, radius;
    } kCases[] = { { 4, 37, 11, 5 }, { 3, 3, 2, 8 }, { 1, 1, 1, 64 }, { 2, 70, 3, 2 }, { 4, 9, 9, 0 } };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " ch " << c.width << "x" << c.height << " r" << c.radius);
        ImageCPUPtr input = blank(c.channels, c.width, c.height, 0.25f);
        ImageCPUPtr output = blank(c.channels, c.width, c.height, -1.0f);
        // A flat result needs the weights beyond the border to fall on the repeated edge pixel.
        // For the 1 x 1 picture with radius 64, all 129 weights of each pass apply to the one
        // pixel; treating the outside as zero would darken it.
        ASSERT_TRUE(blurCPU(*input, *output, c.radius));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int ch = 0; ch < c.channels; ++ch)
                    ASSERT_NEAR(at(*output, x, y, ch), 0.25f, 1e-6f);
    }
}

// Records what the kernel reports; cancels once progress reaches a threshold.
class RecordingCallback : public VLK::CPUProgressCallback {
public:
    explicit RecordingCallback(float cancelAt)
        : fCancelAt_(cancelAt)
    {
    }
    // Takes the lock because reports may come from several threads. The cancel flag is never
    // reset, so one object cancels for good.
    void setProgress(float fPercent) override
    {
        std::lock_guard<std::mutex> lock(oMutex_);
        vReported_.push_back(fPercent);
        if (fPercent >= fCancelAt_)
            bCancel_ = true;
    }
    bool isCancelled() override
    {
        ++nPolls_;
        return bCancel_.load();
    }
    std::vector<float> reported()
    {
        std::lock_guard<std::mutex> lock(oMutex_);
        return vReported_;
    }
    std::atomic<int> nPolls_ { 0 };

private:
    float fCancelAt_;
    std::mutex oMutex_;
    std::vector<float> vReported_;
    std::atomic<bool> bCancel_ { false };
};

TEST_F(BlurCPUTest, ReportsProgressUpToOneHundredPercent)
{
    // Progress is a percentage, so a threshold of 1000 is never reached and the run is not
    // cancelled.
    RecordingCallback callback(1000.0f);
    VLK::CPUProgressCallback::setCPUProgressCallback(&callback);
    ImageCPUPtr input = blank(4, 64, 300, 0.5f);
    ImageCPUPtr output = blank(4, 64, 300, 0.0f);
    ASSERT_TRUE(blurCPU(*input, *output, 4));
    const std::vector<float> reported = callback.reported();
    ASSERT_FALSE(reported.empty());
    // The two passes cover 600 rows, so this bound rules out a report for each row.
    EXPECT_LE(reported.size(), 101u);
    EXPECT_EQ(*std::max_element(reported.begin(), reported.end()), 100.0f);
    EXPECT_GT(*std::min_element(reported.begin(), reported.end()), 0.0f);
    EXPECT_GE(callback.nPolls_.load(), 600); // asked before every row of both passes
}

TEST_F(BlurCPUTest, CancellationStopsBetweenRows)
{
    // 10 % is about 400 of the 4000 rows in both passes. Rows in flight may push progress a little
    // further, but 50 % is still some 1600 rows away.
    RecordingCallback callback(10.0f);
    VLK::CPUProgressCallback::setCPUProgressCallback(&callback);
    ImageCPUPtr input = blank(4, 256, 2000, 0.5f);
    ImageCPUPtr output = blank(4, 256, 2000, 0.0f);
    EXPECT_FALSE(blurCPU(*input, *output, 8));
    const std::vector<float> reported = callback.reported();
    ASSERT_FALSE(reported.empty());
    // Rows already running finish; no new rows start, so the second pass
    // (which would pass 50 %) never runs.
    EXPECT_LT(*std::max_element(reported.begin(), reported.end()), 50.0f);
}

TEST_F(BlurCPUTest, WorksWithoutAnInstalledCallback)
{
    ImageCPUPtr picture = VLK::Pipeline::makeTestPicture(40, 30);
    ImageCPUPtr layout(IR::convertImageToSIMDOptimized32FFormat(*picture));
    ImageCPUPtr output(IR::getBlankSIMDOptimized32FFormat(*layout));
    ASSERT_TRUE(blurCPU(*layout, *output, 2));
    // Blurring changes the sharp content but keeps the opaque alpha.
    EXPECT_NE(at(*output, 4, 4, 0), at(*layout, 4, 4, 0));
    EXPECT_NEAR(at(*output, 4, 4, 3), 1.0f, 1e-6f);

    // Same size but three channels instead of four: a mismatch throws, while a false return stands
    // for cancellation.
    ImageCPUPtr narrow = blank(3, 40, 30, 0.0f);
    EXPECT_THROW(blurCPU(*layout, *narrow, 2), VLK::InternalException);
}

} // namespace
