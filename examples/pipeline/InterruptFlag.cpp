#include "InterruptFlag.h"

#include <atomic>
#include <csignal>

namespace VLK::Pipeline {

namespace {

// Lock-free, so touching it from a signal handler is safe.
std::atomic<bool> gbInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int signalNumber)
{
    gbInterrupted.store(true);
    std::signal(signalNumber, SIG_DFL);
}

} // namespace

void InterruptFlag::install()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool InterruptFlag::isSet() { return gbInterrupted.load(std::memory_order_relaxed); }

void InterruptFlag::set() { gbInterrupted.store(true); }

void InterruptFlag::clear() { gbInterrupted.store(false); }

} // namespace VLK::Pipeline
