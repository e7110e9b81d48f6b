/*
 * A signal handler records the first signal's number and raises a flag, and ordinary code polls
 * that flag and turns it into a Cancelled exception. The two test hooks act only at the point
 * named by an environment variable.
 */
#include "InterruptFlag.h"

#include "PipelineError.h"
#include "platform/Platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VLK::Pipeline {

namespace {

// Lock-free, so touching them from a signal handler is safe.
std::atomic<bool> gbInterrupted { false };
std::atomic<int> gnSignal { 0 };
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void onInterrupt(int signalNumber)
{
    int expected = 0;
    // Succeeds only while the number is 0, so the first signal wins: SIGINT (2) followed by
    // SIGTERM (15) leaves 2.
    gnSignal.compare_exchange_strong(expected, signalNumber);
    gbInterrupted.store(true);
}

} // namespace

void InterruptFlag::install()
{
    Platform::installInterruptHandler(onInterrupt);
}

bool InterruptFlag::isSet()
{
    return gbInterrupted.load(std::memory_order_relaxed);
}

int InterruptFlag::signalNumber()
{
    return gnSignal.load();
}

void InterruptFlag::set()
{
    gbInterrupted.store(true);
}

void InterruptFlag::clear()
{
    gbInterrupted.store(false);
    // Back to 0, or the handler's exchange would fail and the next signal would go unrecorded.
    gnSignal.store(0);
}

void InterruptFlag::throwIfSet()
{
    if (isSet())
        throw Cancelled(signalNumber());
}

namespace {

bool isTestPoint(const char* point)
{
    const char* wanted = std::getenv("VLK_PIPELINE_TEST_PAUSE_AT");
    // An unset variable matches no point, and the comparison is exact.
    return wanted != nullptr && std::strcmp(wanted, point) == 0;
}

} // namespace

void InterruptFlag::reachedForTest(const char* point)
{
    if (!isTestPoint(point))
        return;
    std::fprintf(stderr, "reached %s\n", point);
    std::fflush(stderr);
}

void InterruptFlag::pauseForTest(const char* point)
{
    if (!isTestPoint(point))
        return;
    Platform::waitForInterrupt(
        [point] {
            std::fprintf(stderr, "paused at %s\n", point);
            std::fflush(stderr);
        },
        isSet);
}

} // namespace VLK::Pipeline
