#include "InterruptFlag.h"

#include "PipelineError.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>

namespace VLK::Pipeline {

namespace {

// Lock-free, so touching them from a signal handler is safe.
std::atomic<bool> gbInterrupted { false };
std::atomic<int> gnSignal { 0 };
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void onInterrupt(int signalNumber)
{
    int expected = 0;
    gnSignal.compare_exchange_strong(expected, signalNumber);
    gbInterrupted.store(true);
}

} // namespace

void InterruptFlag::install()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // neither SA_RESTART nor SA_RESETHAND
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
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
    // Block the signals before announcing the pause and wait with ppoll,
    // which unblocks them atomically: a signal sent as soon as the line
    // appears cannot slip in before the wait starts. The driver's threads do
    // not block them, so the kernel may run the handler on one of those; the
    // wait therefore wakes every few milliseconds to look at the flag.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    std::fprintf(stderr, "paused at %s\n", point);
    std::fflush(stderr);
    sigset_t waiting = previous;
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    while (!isSet()) {
        const timespec tick { 0, 5 * 1000 * 1000 };
        ppoll(nullptr, 0, &tick, &waiting);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace VLK::Pipeline
