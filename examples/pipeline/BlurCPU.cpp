/*
 * Blurs a float image in two parallel passes over its rows, first along x into a scratch image and
 * then along y into the output. blurCPU checks the geometry, prepares weights and scratch, and
 * picks the blur instance for the channel count. The second pass reads scratch rows above and
 * below its own, so it may start only after the first has finished. Both passes share one
 * RowProgress, which reports finished rows and remembers a cancellation.
 */
#include "BlurCPU.h"

#include "GaussianKernel.h"
#include "TestPicture.h"
#include "core/Exceptions.h"
#include "image_runtime/CPUProgressCallback.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>

namespace VLK::Pipeline {

namespace {

constexpr const char* kUnit = "examples/pipeline/BlurCPU";

// Counts finished rows of both passes and relays them to the installed
// callback; asks it whether to stop. The callback is fetched and called
// under its mutex, so it cannot be replaced while it runs.
class RowProgress {
public:
    // totalRows must not be 0, because rowDone divides by it; blurCPU returns early for empty
    // images.
    explicit RowProgress(std::size_t totalRows)
        : nTotal_(totalRows)
    {
    }

    // Once the callback has asked to stop, the answer stays true and later calls skip the mutex.
    // Each row therefore sees the same decision, even if the callback is removed meanwhile.
    bool cancelled()
    {
        if (bCancelled_.load(std::memory_order_relaxed))
            return true;
        std::lock_guard<std::recursive_mutex> lock(CPUProgressCallback::getCPUProgressCallbackMutex());
        CPUProgressCallback* callback = CPUProgressCallback::getCPUProgressCallback();
        if (callback != nullptr && callback->isCancelled())
            bCancelled_.store(true);
        return bCancelled_.load();
    }

    void rowDone()
    {
        // With 1000 rows in total, row 10 moves the percentage from 0 to 1 and is reported, while
        // row 11 stays at 1 and returns without taking the mutex.
        const std::size_t done = nDone_.fetch_add(1) + 1;
        // Only rows that move the whole percentage report, so the callback
        // sees at most about a hundred calls.
        if ((done * 100) / nTotal_ == ((done - 1) * 100) / nTotal_ && done != nTotal_)
            return;
        std::lock_guard<std::recursive_mutex> lock(CPUProgressCallback::getCPUProgressCallbackMutex());
        if (CPUProgressCallback* callback = CPUProgressCallback::getCPUProgressCallback())
            callback->setProgress(100.0f * float(done) / float(nTotal_));
    }

private:
    std::size_t nTotal_;
    std::atomic<std::size_t> nDone_ { 0 };
    std::atomic<bool> bCancelled_ { false };
};

// out[x] = sum_k w[k] * in[clamp(x + k - R)] over one row of `width` pixels
// of N floats. The interior, where no tap leaves the row, runs as one
// contiguous multiply-add per tap, which the compiler vectorises.
template <int N> void blurRow(const float* in, float* out, std::size_t width, const FloatVector& weights)
{
    // Recovers R from the 2R + 1 weights. The count must be odd: with 4 weights the radius would
    // be 2 and the last tap would index past the end.
    const int radius = int(weights.size() / 2);
    const std::ptrdiff_t w = std::ptrdiff_t(width);
    auto clampedTap = [&](std::ptrdiff_t x) {
        float sum[N] = {};
        for (int k = -radius; k <= radius; ++k) {
            // The upper bound w - 1 requires at least one pixel, since std::clamp needs its bounds
            // in order.
            const std::ptrdiff_t xx = std::clamp(x + k, std::ptrdiff_t(0), w - 1);
            for (int c = 0; c < N; ++c)
                sum[c] += weights[std::size_t(k + radius)] * in[xx * N + c];
        }
        for (int c = 0; c < N; ++c)
            out[x * N + c] = sum[c];
    };
    // For width 10 and radius 3 the interior is pixels 3 to 6, whose taps span 0 to 9. For width 4
    // and radius 3 both bounds are 3, so the interior is empty and each pixel takes the clamped
    // route exactly once.
    const std::ptrdiff_t interiorBegin = std::min<std::ptrdiff_t>(radius, w);
    const std::ptrdiff_t interiorEnd = std::max<std::ptrdiff_t>(interiorBegin, w - radius);
    for (std::ptrdiff_t x = 0; x < interiorBegin; ++x)
        clampedTap(x);
    for (std::ptrdiff_t x = interiorEnd; x < w; ++x)
        clampedTap(x);
    float* const o = out + interiorBegin * N;
    const std::size_t count = std::size_t(interiorEnd - interiorBegin) * N;
    // The taps below accumulate into the output, so leftovers from earlier contents must be
    // cleared first. For the same reason in and out must not overlap.
    std::fill(o, o + count, 0.0f);
    for (int k = -radius; k <= radius; ++k) {
        const float weight = weights[std::size_t(k + radius)];
        const float* const i = in + (interiorBegin + k) * N;
        for (std::size_t e = 0; e < count; ++e)
            o[e] += weight * i[e];
    }
}

template <int N> bool blur(const ImageCPU& input, ImageCPU& scratch, ImageCPU& output, const FloatVector& weights)
{
    const std::size_t width = input.width(), height = input.height();
    const int radius = int(weights.size() / 2);
    const std::size_t stride = input.physicalWidth() * N; // floats per row; all three images share it
    const float* const src = reinterpret_cast<const float*>(input.pixels());
    float* const tmp = reinterpret_cast<float*>(scratch.pixels());
    float* const dst = reinterpret_cast<float*>(output.pixels());
    RowProgress progress(2 * height);

    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& rows) {
        for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
            // The return ends only this chunk of rows. Other chunks notice the stored flag
            // themselves, and the check after the loop keeps the second pass from reading
            // unfinished scratch rows.
            if (progress.cancelled())
                return;
            blurRow<N>(src + y * stride, tmp + y * stride, width, weights);
            progress.rowDone();
        }
    });
    if (progress.cancelled())
        return false;

    // Covers the visible pixels only; any padding up to the stride is left as it was in the
    // output.
    const std::size_t rowFloats = width * N;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& rows) {
        for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
            if (progress.cancelled())
                return;
            float* const o = dst + y * stride;
            std::fill(o, o + rowFloats, 0.0f);
            // Adds whole weighted rows one after another, which keeps memory access contiguous
            // instead of walking down columns. For height 5, radius 2 and y = 0 the source rows
            // are 0, 0, 0, 1, 2. Each task writes only its own output rows and merely reads tmp,
            // so no lock is needed.
            for (int k = -radius; k <= radius; ++k) {
                const std::ptrdiff_t yy
                    = std::clamp(std::ptrdiff_t(y) + k, std::ptrdiff_t(0), std::ptrdiff_t(height) - 1);
                const float weight = weights[std::size_t(k + radius)];
                const float* const i = tmp + std::size_t(yy) * stride;
                for (std::size_t e = 0; e < rowFloats; ++e)
                    o[e] += weight * i[e];
            }
            progress.rowDone();
        }
    });
    // Asks once more, so a cancellation that arrives after the last row still makes the result
    // false.
    return !progress.cancelled();
}

} // namespace

bool blurCPU(const ImageCPU& input, ImageCPU& output, int radius)
{
    // The physical widths must agree as well as the sizes, because blur steps through the images
    // with a single stride.
    if (!input.isInSIMDOptimizedFormat() || !output.isInSIMDOptimizedFormat()
        || input.pixelFormat() != output.pixelFormat() || input.size() != output.size()
        || input.physicalWidth() != output.physicalWidth())
        raise<InternalException>(kUnit, __LINE__, "input and output must be layout images of one geometry");
    if (input.width() == 0 || input.height() == 0)
        return true;

    const FloatVector weights = gaussianWeights(radius);
    ImageCPUPtr scratch(ImageRuntime::getBlankSIMDOptimized32FFormat(input));
    // The channel count becomes a template argument, giving the per-pixel loops a fixed length.
    // Whatever is not 1, 2 or 3 is handled as four channels.
    switch (nChannels(input.pixelFormat())) {
    case 1:
        return blur<1>(input, *scratch, output, weights);
    case 2:
        return blur<2>(input, *scratch, output, weights);
    case 3:
        return blur<3>(input, *scratch, output, weights);
    default:
        return blur<4>(input, *scratch, output, weights);
    }
}

} // namespace VLK::Pipeline
