#include "ThreadBudget.h"

#include "PipelineError.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace VLK::Pipeline {

namespace {

// Capability bits of /proc/self/status "CapEff" that lift the process limit.
constexpr int kCapSysAdmin = 21;
constexpr int kCapSysResource = 24;

// The value of the line "Key:\t..." of a /proc status file; empty when absent.
std::string statusField(const std::string& path, const std::string& key)
{
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':')
            return line.substr(key.size() + 1);
    return std::string();
}

bool isExemptFromLimit()
{
    if (getuid() == 0)
        return true;
    const unsigned long long effective = std::strtoull(statusField("/proc/self/status", "CapEff").c_str(), nullptr, 16);
    return (effective >> kCapSysAdmin & 1) != 0 || (effective >> kCapSysResource & 1) != 0;
}

// Threads of all processes whose real user is `uid`, as the kernel counts
// them against the limit; processes that end while they are counted are
// skipped.
std::uint64_t threadsOfUser(uid_t uid)
{
    std::uint64_t threads = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return 1;
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/status";
        std::istringstream uids(statusField(path, "Uid"));
        unsigned long realUid = 0;
        if (!(uids >> realUid) || realUid != uid)
            continue;
        threads += std::strtoull(statusField(path, "Threads").c_str(), nullptr, 10);
    }
    closedir(proc);
    return std::max<std::uint64_t>(threads, 1);
}

} // namespace

std::optional<ThreadBudget::Limit> ThreadBudget::currentLimit()
{
    rlimit limit = {};
    if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || isExemptFromLimit())
        return std::nullopt;
    return Limit { std::uint64_t(limit.rlim_cur), threadsOfUser(getuid()) };
}

ThreadBudget::ThreadBudget(const std::optional<Limit>& limit, int hardwareThreads)
    : bLimited_(limit.has_value())
{
    if (!limit)
        return;
    const std::uint64_t left = limit->nLimit > limit->nInUse ? limit->nLimit - limit->nInUse : 0;
    if (left < std::uint64_t(kDriverThreads)) {
        std::ostringstream message;
        message << "this user already runs " << limit->nInUse << " of the " << limit->nLimit
                << " threads the process limit (ulimit -u) allows; the run needs " << kDriverThreads << " more";
        throw ThreadsUnavailable(message.str());
    }
    const std::uint64_t spare = left - std::uint64_t(kDriverThreads);
    const std::uint64_t hardware = std::uint64_t(std::max(hardwareThreads, 1));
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
    static const PermanentCap sCap { std::size_t(nConcurrency_) };
    // A value the driver would not read as a number gives its default.
    const char* chosen = std::getenv("LP_NUM_THREADS");
    char* end = nullptr;
    const long given = chosen != nullptr ? std::strtol(chosen, &end, 10) : -1;
    if (chosen == nullptr || end == chosen || *end != '\0' || given < 0 || given > nRasterizerThreads_)
        setenv("LP_NUM_THREADS", std::to_string(nRasterizerThreads_).c_str(), 1);
    tbb::task_arena arena(nConcurrency_);
    arena.execute(work);
}

} // namespace VLK::Pipeline
