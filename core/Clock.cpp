#include "core/Clock.h"

#include <atomic>
#include <chrono>

namespace VLK {

namespace {

std::atomic<Clock::Source> gSource { &Clock::SteadySeconds };

} // namespace

// A monotonic clock that no change of the wall clock moves: on Linux
// CLOCK_MONOTONIC; on Windows (MinGW-w64's libstdc++ and MSVC alike)
// steady_clock reads QueryPerformanceCounter, the performance counter.
double Clock::SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Clock::Seconds()
{
    return gSource.load(std::memory_order_relaxed)();
}

Clock::Source Clock::setSource(Source source)
{
    return gSource.exchange(source != nullptr ? source : &SteadySeconds);
}

} // namespace VLK
