#include "image_runtime/internal/upload/RowCopyCrew.h"

#include "core/ThreadAnnotations.h"

#include <algorithm>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VLK {

namespace {

// Rows of a chunk handed out at a time, as a share of the chunk per thread.
constexpr std::size_t kBlocksPerThread = 4;

// Idle rounds a helper spins with a pause before it starts yielding its core.
constexpr int kSpinRounds = 2000;

void pauseBriefly(int& rounds)
{
    if (rounds < kSpinRounds) {
        ++rounds;
#if defined(__SSE2__)
        _mm_pause();
#endif
    } else {
        std::this_thread::yield();
    }
}

} // namespace

RowCopyCrew::RowCopyCrew(int helpers)
    : nHelpers_(std::max(helpers, 0))
{
    annotateHappensBefore(&gParallelHandOff);
    for (int i = 0; i < nHelpers_; ++i)
        oGroup_.run([this] { help(); });
}

RowCopyCrew::~RowCopyCrew()
{
    bStop_.store(true, std::memory_order_release);
    oGroup_.wait();
    joinParallelLoop();
}

void RowCopyCrew::copy(const ArrayMemCopy& copy, std::size_t rows)
{
    // An odd generation tells the helpers that the job is being rewritten;
    // none may be reading it then.
    const unsigned generation = nGeneration_.load(std::memory_order_relaxed);
    nGeneration_.store(generation + 1);
    for (int rounds = 0; nBusy_.load() != 0;)
        pauseBriefly(rounds);
    pCopy_ = &copy;
    nRows_ = rows;
    nBlock_ = std::max<std::size_t>(1, rows / (kBlocksPerThread * std::size_t(nHelpers_ + 1)));
    nNextRow_.store(0, std::memory_order_relaxed);
    nRowsDone_.store(0, std::memory_order_relaxed);
    nGeneration_.store(generation + 2);
    copyBlocks();
    for (int rounds = 0; nRowsDone_.load(std::memory_order_acquire) != rows;)
        pauseBriefly(rounds);
}

void RowCopyCrew::help()
{
    annotateHappensAfter(&gParallelHandOff);
    unsigned seen = nGeneration_.load(std::memory_order_acquire);
    int rounds = 0;
    while (!bStop_.load(std::memory_order_acquire)) {
        const unsigned generation = nGeneration_.load(std::memory_order_acquire);
        if ((generation & 1) != 0 || generation == seen) {
            pauseBriefly(rounds);
            continue;
        }
        nBusy_.fetch_add(1);
        if (nGeneration_.load() == generation) {
            copyBlocks();
            seen = generation;
            rounds = 0;
        }
        nBusy_.fetch_sub(1, std::memory_order_release);
    }
    annotateHappensBefore(&gParallelHandOff);
}

void RowCopyCrew::copyBlocks()
{
    const std::size_t rows = nRows_;
    const std::size_t block = nBlock_;
    for (;;) {
        const std::size_t begin = nNextRow_.fetch_add(block, std::memory_order_relaxed);
        if (begin >= rows)
            return;
        const std::size_t end = std::min(rows, begin + block);
        pCopy_->copyRows(begin, end);
        nRowsDone_.fetch_add(end - begin, std::memory_order_release);
    }
}

} // namespace VLK
