/*
 * Splits the threads left under the user's process limit between oneTBB and the driver's
 * rasterizer, then runs the work under that split. The constructor only does the arithmetic and
 * may refuse the run; run() is what changes the process, by capping oneTBB and setting the
 * environment.
 */
#include "ThreadBudget.h"

#include "PipelineError.h"
#include "platform/Platform.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

namespace VLK::Pipeline {

std::optional<ThreadBudget::Limit> ThreadBudget::currentLimit()
{
    const std::optional<Platform::ThreadLimit> limit = Platform::threadLimit();
    if (!limit)
        return std::nullopt;
    return Limit { limit->nLimit, limit->nInUse };
}

ThreadBudget::ThreadBudget(const std::optional<Limit>& limit, int hardwareThreads)
    : bLimited_(limit.has_value())
{
    if (!limit)
        return;
    // Usage can be at or above the limit, where the unsigned subtraction would wrap to a huge
    // number.
    const std::uint64_t left = limit->nLimit > limit->nInUse ? limit->nLimit - limit->nInUse : 0;
    if (left < std::uint64_t(kDriverThreads)) {
        std::ostringstream message;
        message << "this user already runs " << limit->nInUse << " of the " << limit->nLimit
                << " threads the process limit (ulimit -u) allows; the run needs " << kDriverThreads << " more";
        throw ThreadsUnavailable(message.str());
    }
    const std::uint64_t spare = left - std::uint64_t(kDriverThreads);
    // hardware_concurrency() may report 0 when the count is unknown; at least 1 keeps hardware - 1
    // below from wrapping.
    const std::uint64_t hardware = std::uint64_t(std::max(hardwareThreads, 1));
    // With 21 threads left and 8 hardware threads, spare is 20 and the rasterizer gets min(8, 20 /
    // 2 / 2) = 5. Those cost 10 threads, so concurrency is 1 + min(7, 10) = 8.
    nRasterizerThreads_ = int(std::min(hardware, spare / 2 / kThreadsPerRasterizerThread));
    const std::uint64_t driver = std::uint64_t(nRasterizerThreads_) * kThreadsPerRasterizerThread;
    nConcurrency_ = 1 + int(std::min(hardware - 1, spare - driver));
}

namespace {

// A cap on oneTBB that is never lifted: the union keeps the control's
// destructor from running at exit.
class PermanentCap {
public:
    explicit PermanentCap(std::size_t concurrency)
        : oControl_(tbb::global_control::max_allowed_parallelism, concurrency)
    {
    }
    // Must be written out: the union member has a non-trivial destructor, which would leave the
    // implicit one deleted.
    ~PermanentCap() { }

private:
    union {
        tbb::global_control oControl_;
    };
};

} // namespace

void ThreadBudget::run(const std::function<void()>& work) const
{
    if (!bLimited_) {
        work();
        return;
    }
    // Being static, it takes the concurrency of the first limited call; later calls do not change
    // it.
    static const PermanentCap sCap { std::size_t(nConcurrency_) };
    // A value the driver would not read as a number gives its default.
    const char* chosen = std::getenv("LP_NUM_THREADS");
    char* end = nullptr;
    const long given = chosen != nullptr ? std::strtol(chosen, &end, 10) : -1;
    // With a share of 5, a user's value of 2 is kept, while 8, "4x" or an unset variable becomes
    // 5.
    if (chosen == nullptr || end == chosen || *end != '\0' || given < 0 || given > nRasterizerThreads_)
        Platform::setEnvironment("LP_NUM_THREADS", std::to_string(nRasterizerThreads_));
    tbb::task_arena arena(nConcurrency_);
    arena.execute(work);
}

} // namespace VLK::Pipeline
