#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace VLK::Pipeline {

// The threads a run may start, and how it shares them. Linux counts every
// thread of every process of a real user against that user's process limit
// (RLIMIT_NPROC, `ulimit -u`), and a thread the limit refuses breaks both
// users of threads here: oneTBB aborts the process from the thread that
// asked for a worker, and llvmpipe waits forever, at its first flush, for a
// rasterizer thread that never started. So a run under the limit starts no
// more threads than the limit leaves: oneTBB's workers are capped (the CPU
// blur, the layout conversions and the upload's row-copy crew all draw on
// them) and so are the driver's rasterizer threads (LP_NUM_THREADS), and a
// run that cannot have even the few threads the driver starts on its own is
// refused before any thread starts. Without a limit that applies (none set,
// or a root or privileged process, which the kernel does not hold to it)
// nothing is capped. Windows has no such limit and nothing is counted
// there: currentLimit() is always empty and the run is never capped.
//
// What remains open: the figure is taken once, at the start. Threads that
// other processes of the same user start later count against the same
// limit; a oneTBB worker refused then ends the run with "cannot start
// threads" (main's terminate handler), but a refused rasterizer thread still
// leaves the driver waiting.
class ThreadBudget {
public:
    // The process limit as it applies to this process now.
    struct Limit {
        std::uint64_t nLimit = 0; // RLIMIT_NPROC, the soft limit
        std::uint64_t nInUse = 0; // threads of the real user alive now, this one included
    };
    // Empty when no limit applies: none is set, or the process is root's or
    // has CAP_SYS_RESOURCE or CAP_SYS_ADMIN; always on Windows.
    static std::optional<Limit> currentLimit();

    // Threads the driver starts of its own accord, whatever it is told:
    // llvmpipe's shader cache queue.
    static constexpr int kDriverThreads = 1;
    // Threads llvmpipe starts per rasterizer thread it is given: the
    // rasterizer thread and one of its compute-shader pool.
    static constexpr int kThreadsPerRasterizerThread = 2;

    // Shares what `limit` leaves, half to oneTBB's workers and half to the
    // driver's rasterizer, at most `hardwareThreads` each. Throws
    // ThreadsUnavailable when fewer than kDriverThreads threads are left.
    ThreadBudget(const std::optional<Limit>& limit, int hardwareThreads);
    ThreadBudget(const ThreadBudget&) = delete;
    ThreadBudget& operator=(const ThreadBudget&) = delete;

    bool isLimited() const { return bLimited_; }
    // oneTBB's concurrency, the calling thread included (1: no workers).
    int concurrency() const { return nConcurrency_; }
    // The driver's rasterizer threads (0: it rasterizes on the calling thread).
    int rasterizerThreads() const { return nRasterizerThreads_; }

    // Runs `work` within a limited share, on the calling thread: oneTBB is
    // capped for the rest of the process (lifting the cap would let it start
    // the workers it was refused, on the way out, where a refused one would
    // abort the exit), LP_NUM_THREADS is set, lowering a larger value a user
    // had set, and `work` runs in a oneTBB arena of the share's concurrency,
    // so that code that sizes its own arenas by the current one (the upload's
    // row-copy crew) asks for no more. Once per process, before any thread
    // starts, since it changes the environment. Without a limit `work` just
    // runs.
    void run(const std::function<void()>& work) const;

private:
    bool bLimited_ = false;
    int nConcurrency_ = 0;
    int nRasterizerThreads_ = 0;
};

} // namespace VLK::Pipeline
