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

namespace VLK::Pipeline {

namespace {

[[noreturn]] void cannotWrite(const std::string& path, int error)
{
    throw UsageError("cannot write " + quoted(path) + ": " + std::strerror(error));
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
    vFiles_.push_back({ std::move(name), &image, {} });
}

void OutputSet::writeNow(std::string name, const ImageCPU& image)
{
    vFiles_.push_back({ std::move(name), nullptr, {} });
    writeChecked(vFiles_.back(), image);
}

void OutputSet::writeAll()
{
    for (File& file : vFiles_)
        if (file.pImage != nullptr) {
            writeChecked(file, *file.pImage);
            file.pImage = nullptr;
        }
    InterruptFlag::pauseForTest("rename");
    InterruptFlag::throwIfSet();
    const DirectoryLock lock(sDirectory_, DirectoryLock::WAIT_UNTIL_FREE);
    checkFinalNames();
    InterruptFlag::throwIfSet();
    // From here on signals only set the flag, which nobody reads any more:
    // the run completes.
    switchAll();
}

void OutputSet::writeChecked(File& file, const ImageCPU& image)
{
    try {
        InterruptFlag::throwIfSet();
        writeIntoFolder(file, image);
        InterruptFlag::pauseForTest("write");
    } catch (const UsageError&) {
        // A write that a signal cut short (EINTR) is the interrupt's doing.
        InterruptFlag::throwIfSet();
        throw;
    }
}

void OutputSet::writeIntoFolder(File& file, const ImageCPU& image)
{
    TemporaryFile written(finalPath(file), pFolder_->incoming(file.sName));
    PngFile::writeTo(written.stream(), finalPath(file), image);
    if (!Platform::identityOf(written.stream(), file.oIdentity))
        cannotWrite(finalPath(file), errno);
    written.keep();
}

void OutputSet::checkFinalNames() const
{
    for (const File& file : vFiles_) {
        const std::string path = finalPath(file);
        Platform::PathStatus status;
        if (!Platform::statusOf(path, status)) {
            if (errno != ENOENT)
                cannotWrite(path, errno);
            continue;
        }
        if (status.eKind == Platform::KIND_DIRECTORY)
            cannotWrite(path, EISDIR);
        if (status.eKind == Platform::KIND_FILE && Platform::isReplaceForbidden(path))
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
    Platform::PathStatus status;
    if (Platform::statusOf(path, status)) {
        // Checked before the switch, but the name may have changed since.
        if (status.eKind == Platform::KIND_DIRECTORY)
            cannotWrite(path, EISDIR);
        // A hard link keeps the previous file without the name ever being
        // empty; without links it is moved aside.
        if (!Platform::hardLink(path, kept) && !Platform::rename(path, kept))
            cannotWrite(path, errno);
    } else if (errno != ENOENT) {
        cannotWrite(path, errno);
    }
    if (!Platform::rename(pFolder_->ready(file.sName), path))
        cannotWrite(path, errno);
}

void OutputSet::putBack(std::size_t count)
{
    for (std::size_t i = std::min(count, vFiles_.size()); i-- > 0;) {
        const File& file = vFiles_[i];
        const std::string path = finalPath(file);
        const std::string kept = pFolder_->previous(file.sName);
        Platform::PathStatus status;
        if (Platform::statusOf(kept, status)) {
            // Over the new picture; a no-op where the link still shares the
            // previous file with the final name.
            Platform::rename(kept, path);
        } else if (Platform::statusOf(path, status) && status.oIdentity == file.oIdentity) {
            // The name was empty before this run.
            Platform::removeFile(path);
        }
    }
}

} // namespace VLK::Pipeline
