/*
 * Manages the life of one output file from creation to its rename or removal. Two members carry
 * the state: a non-null pFile_ means the stream is still to be closed, and bCommitted_ means the
 * destructor must leave the file alone. commit() and keep() both go through close() first, so a
 * write error surfaces before the file is accepted.
 */
#include "TemporaryFile.h"

#include "PipelineError.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>

namespace VLK::Pipeline {

namespace {

[[noreturn]] void cannotWrite(const std::string& destination, int error)
{
    throw UsageError("cannot write " + quoted(destination) + ": " + std::strerror(error));
}

// "dir/name.png" -> "dir/.name.png.XXXXXX": hidden, in the same directory, so
// that the final rename stays within one file system.
std::string temporaryTemplate(const std::string& destination)
{
    // Without a separator the directory is empty, and the temporary file lands in the current
    // directory.
    const std::size_t slash = destination.find_last_of(Platform::pathSeparators());
    const std::string directory = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
    return directory + "." + name + ".XXXXXX";
}

} // namespace

TemporaryFile::TemporaryFile(std::string destination)
    : sDestination_(std::move(destination))
{
    std::string name = temporaryTemplate(sDestination_);
    pFile_ = Platform::createUniqueFile(name);
    if (pFile_ == nullptr)
        cannotWrite(sDestination_, errno);
    sPath_ = name;
}

TemporaryFile::TemporaryFile(std::string destination, std::string path)
    : sDestination_(std::move(destination))
    , sPath_(std::move(path))
{
    // If this fails the constructor throws and the destructor never runs, so a file that already
    // stood at the path is not removed.
    pFile_ = Platform::createFile(sPath_);
    if (pFile_ == nullptr)
        cannotWrite(sDestination_, errno);
}

TemporaryFile::~TemporaryFile()
{
    // Closed before removal, because Windows normally refuses to delete an open file.
    if (pFile_ != nullptr)
        std::fclose(pFile_);
    if (!bCommitted_)
        Platform::removeFile(sPath_);
}

void TemporaryFile::close()
{
    if (pFile_ == nullptr)
        return;
    std::FILE* file = pFile_;
    // Cleared before anything can throw, or the destructor would close the stream a second time.
    pFile_ = nullptr;
    errno = 0;
    const bool flushed = std::fflush(file) == 0;
    // Saved at once, since fclose() may overwrite errno. The stream is closed even when the flush
    // failed.
    const int flushError = errno;
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!flushed)
        cannotWrite(sDestination_, flushError != 0 ? flushError : EIO);
    if (!closed)
        cannotWrite(sDestination_, closeError != 0 ? closeError : EIO);
}

void TemporaryFile::commit()
{
    close();
    if (!Platform::rename(sPath_, sDestination_))
        cannotWrite(sDestination_, errno);
    // Set only after the rename succeeded; on failure the destructor still removes the file.
    bCommitted_ = true;
}

void TemporaryFile::keep()
{
    close();
    bCommitted_ = true;
}

} // namespace VLK::Pipeline
