#include "OutputSet.h"

#include "DirectoryLock.h"
#include "InterruptFlag.h"
#include "PipelineError.h"
#include "PngFile.h"
#include "TemporaryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VLK::Pipeline {

namespace {

[[noreturn]] void cannotWrite(const std::string& path, int error)
{
    throw UsageError("cannot write " + quoted(path) + ": " + std::strerror(error));
}

// Whether a regular file carries a flag that forbids renaming over it. A file
// that cannot be opened for reading, or a file system without these flags,
// counts as replaceable; the rename then has the last word.
bool isImmutable(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

} // namespace

OutputSet::OutputSet(std::string directory)
    : sDirectory_(std::move(directory))
{
    // The new folder exists only with its own lock held: no other run's
    // removeAbandoned() can come between (see RunFolder).
    const DirectoryLock lock(sDirectory_, DirectoryLock::WAIT_UNTIL_FREE);
    RunFolder::removeAbandoned(sDirectory_);
    pFolder_.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) RunFolder(sDirectory_));
}

void OutputSet::add(std::string name, const ImageCPU& image)
{
    vFiles_.push_back({ std::move(name), &image });
}

void OutputSet::writeAll()
{
    try {
        for (File& file : vFiles_) {
            InterruptFlag::throwIfSet();
            writeIntoFolder(file);
            InterruptFlag::pauseForTest("write");
        }
        InterruptFlag::pauseForTest("rename");
        InterruptFlag::throwIfSet();
    } catch (const UsageError&) {
        // A write that a signal cut short (EINTR) is the interrupt's doing.
        InterruptFlag::throwIfSet();
        throw;
    }
    const DirectoryLock lock(sDirectory_, DirectoryLock::WAIT_UNTIL_FREE);
    checkFinalNames();
    InterruptFlag::throwIfSet();
    // From here on signals only set the flag, which nobody reads any more:
    // the run completes.
    switchAll();
}

void OutputSet::writeIntoFolder(File& file)
{
    TemporaryFile written(finalPath(file), pFolder_->incoming(file.sName));
    PngFile::writeTo(written.stream(), finalPath(file), *file.pImage);
    struct stat status = {};
    if (fstat(fileno(written.stream()), &status) != 0)
        cannotWrite(finalPath(file), errno);
    file.nDevice = status.st_dev;
    file.nInode = status.st_ino;
    written.keep();
}

void OutputSet::checkFinalNames() const
{
    for (const File& file : vFiles_) {
        const std::string path = finalPath(file);
        struct stat status = {};
        if (lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT)
                cannotWrite(path, errno);
            continue;
        }
        if (S_ISDIR(status.st_mode))
            cannotWrite(path, EISDIR);
        if (S_ISREG(status.st_mode) && isImmutable(path))
            cannotWrite(path, EPERM);
    }
}

void OutputSet::switchAll()
{
    pFolder_->markReady();
    std::size_t switched = 0;
    try {
        for (const File& file : vFiles_) {
            switchOne(file);
            ++switched;
            if (switched == 1)
                InterruptFlag::pauseForTest("switch");
        }
    } catch (const UsageError&) {
        pFolder_->markUndone();
        // The picture whose rename failed may have had its previous file
        // moved aside already: it goes back too.
        putBack(switched + 1);
        throw;
    }
}

void OutputSet::switchOne(const File& file)
{
    const std::string path = finalPath(file);
    const std::string kept = pFolder_->previous(file.sName);
    struct stat status = {};
    if (lstat(path.c_str(), &status) == 0) {
        // Checked before the switch, but the name may have changed since.
        if (S_ISDIR(status.st_mode))
            cannotWrite(path, EISDIR);
        // A hard link keeps the previous file without the name ever being
        // empty; without links it is moved aside.
        if (link(path.c_str(), kept.c_str()) != 0 && std::rename(path.c_str(), kept.c_str()) != 0)
            cannotWrite(path, errno);
    } else if (errno != ENOENT) {
        cannotWrite(path, errno);
    }
    if (std::rename(pFolder_->ready(file.sName).c_str(), path.c_str()) != 0)
        cannotWrite(path, errno);
}

void OutputSet::putBack(std::size_t count)
{
    for (std::size_t i = std::min(count, vFiles_.size()); i-- > 0;) {
        const File& file = vFiles_[i];
        const std::string path = finalPath(file);
        const std::string kept = pFolder_->previous(file.sName);
        struct stat status = {};
        if (lstat(kept.c_str(), &status) == 0) {
            // Over the new picture; a no-op where the link still shares the
            // previous file with the final name.
            std::rename(kept.c_str(), path.c_str());
        } else if (lstat(path.c_str(), &status) == 0 && status.st_dev == file.nDevice && status.st_ino == file.nInode) {
            // The name was empty before this run.
            unlink(path.c_str());
        }
    }
}

} // namespace VLK::Pipeline
