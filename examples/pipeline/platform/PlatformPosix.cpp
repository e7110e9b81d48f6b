// The pipeline program's system calls on Linux (see Platform.h).
#include "Platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <poll.h>
#include <sstream>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

mode_t currentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The stream over a new file's descriptor; on failure the file is removed.
std::FILE* openStream(int fd, const std::string& path)
{
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        unlink(path.c_str());
        errno = error;
    }
    return file;
}

} // namespace

Platform::teLock Platform::tryLockDirectory(const std::string& directory, bool refuseLinks, Handle& handle)
{
    if (handle == kNoHandle) {
        const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (refuseLinks ? O_NOFOLLOW : 0));
        if (fd < 0)
            return LOCK_UNAVAILABLE;
        handle = fd;
    }
    for (;;) {
        if (flock(int(handle), LOCK_EX | LOCK_NB) == 0)
            return LOCK_TAKEN;
        if (errno != EINTR)
            return errno == EWOULDBLOCK ? LOCK_BUSY : LOCK_UNAVAILABLE;
    }
}

void Platform::closeLock(Handle handle)
{
    // Closing the descriptor lets go of the lock.
    if (handle != kNoHandle)
        ::close(int(handle));
}

void Platform::removeUnlockedFolder(const std::string&)
{
}

const char* Platform::pathSeparators()
{
    return "/";
}

bool Platform::statusOf(const std::string& path, PathStatus& status)
{
    struct stat found = {};
    if (lstat(path.c_str(), &found) != 0)
        return false;
    status.eKind = S_ISREG(found.st_mode) ? KIND_FILE : S_ISDIR(found.st_mode) ? KIND_DIRECTORY : KIND_OTHER;
    status.oIdentity = { std::uint64_t(found.st_dev), std::uint64_t(found.st_ino) };
    return true;
}

bool Platform::identityOf(std::FILE* file, FileIdentity& identity)
{
    struct stat found = {};
    if (fstat(fileno(file), &found) != 0)
        return false;
    identity = { std::uint64_t(found.st_dev), std::uint64_t(found.st_ino) };
    return true;
}

bool Platform::isReplaceForbidden(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

bool Platform::canWriteInto(const std::string& directory)
{
    return access(directory.c_str(), W_OK | X_OK) == 0;
}

bool Platform::makeFolder(const std::string& path)
{
    return mkdir(path.c_str(), 0700) == 0;
}

bool Platform::makeUniqueFolder(std::string& pathTemplate)
{
    std::vector<char> buffer(pathTemplate.begin(), pathTemplate.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        return false;
    pathTemplate = buffer.data();
    return true;
}

std::FILE* Platform::createFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return openStream(fd, path);
}

std::FILE* Platform::createUniqueFile(std::string& pathTemplate)
{
    std::vector<char> buffer(pathTemplate.begin(), pathTemplate.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    pathTemplate = buffer.data();
    // mkstemp creates the file private to its owner; the result is an
    // ordinary output file and gets what the umask allows.
    if (fchmod(fd, 0666 & ~currentUmask()) != 0) {
        const int error = errno;
        ::close(fd);
        unlink(pathTemplate.c_str());
        errno = error;
        return nullptr;
    }
    return openStream(fd, pathTemplate);
}

Platform::OpenedFile Platform::openRegularFile(const std::string& path)
{
    OpenedFile opened;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        opened.nError = errno;
        return opened;
    }
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = errno;
        ::close(fd);
        if (S_ISDIR(status.st_mode))
            opened.nError = EISDIR;
        else if (S_ISREG(status.st_mode) || status.st_mode == 0)
            opened.nError = error;
        return opened;
    }
    // Reads block again from here on.
    if (fcntl(fd, F_SETFL, 0) != 0 || (opened.pFile = fdopen(fd, "rb")) == nullptr) {
        opened.nError = errno;
        ::close(fd);
    }
    return opened;
}

bool Platform::rename(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool Platform::hardLink(const std::string& existing, const std::string& path)
{
    return link(existing.c_str(), path.c_str()) == 0;
}

bool Platform::removeFile(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

void Platform::installInterruptHandler(void (*record)(int signalNumber))
{
    struct sigaction action = {};
    action.sa_handler = record;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // neither SA_RESTART nor SA_RESETHAND
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void Platform::waitForInterrupt(const std::function<void()>& announce, bool (*isInterrupted)())
{
    // Block the signals before announcing and wait with ppoll, which
    // unblocks them atomically: a signal sent as soon as the announcement
    // is out cannot slip in before the wait starts. The driver's threads do
    // not block them, so the kernel may run the handler on one of those; the
    // wait therefore wakes every few milliseconds to look at the flag.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    announce();
    sigset_t waiting = previous;
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    while (!isInterrupted()) {
        const timespec tick { 0, 5 * 1000 * 1000 };
        ppoll(nullptr, 0, &tick, &waiting);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

std::optional<Platform::ThreadLimit> Platform::threadLimit()
{
    rlimit limit = {};
    if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || isExemptFromLimit())
        return std::nullopt;
    return ThreadLimit { std::uint64_t(limit.rlim_cur), threadsOfUser(getuid()) };
}

bool Platform::setEnvironment(const std::string& name, const std::string& value)
{
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

const char* Platform::glWindowSystem()
{
    return "EGL";
}

bool Platform::isStandardErrorTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

std::uint64_t Platform::peakResidentBytes()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return std::uint64_t(usage.ru_maxrss) * 1024;
}

} // namespace VLK::Pipeline
